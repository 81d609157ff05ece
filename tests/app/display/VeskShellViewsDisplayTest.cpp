// The shell's views in windows of their own: keyboard focus and mouse presses (which need a real
// window) across the rebuilds the main component makes on every tick of its work. This program
// ignores the X errors of a session without a window manager (see the component's display tests).
#include <gtest/gtest.h>

#include "ui/VeskShellViews.h"
#include "ui/VeskUiChildren.h"
#include "ui/VeskUiTestSupport.h"

using namespace quillfen::vesk;
using namespace quillfen::vesk::test;

namespace
{

/** A view alone in a window on the desktop, shown. */
template <typename View>
struct OnDesktop
{
    OnDesktop (int width, int height)
    {
        view.setBounds (80, 60, width, height);
        view.addToDesktop (0);
        view.setVisible (true);
        pumpMessages();
    }

    ~OnDesktop()
    {
        view.removeFromDesktop();
        pumpMessages();
    }

    OnDesktop (const OnDesktop&) = delete;
    OnDesktop& operator= (const OnDesktop&) = delete;

    View view;
};

std::vector<VeskNavItem> navigationFor (std::string_view selection)
{
    return buildVeskNavigation (VeskViewInputs{}, selection);
}

/** Marrow (GET and "More") and Lumen (OPEN and "More"); `stateLine` on Marrow's card. */
std::vector<VeskProductRow> twoProducts (const std::string& stateLine = {})
{
    std::vector<VeskProductRow> rows (2);
    rows[0].product = veskProduct (VeskSku::marrowComp);
    rows[0].verb = VeskProductVerb::get;
    rows[0].stateLine = stateLine;
    rows[1].product = veskProduct (VeskSku::lumenEq);
    rows[1].verb = VeskProductVerb::open;
    for (auto& row : rows)
        row.overflow.push_back ({ "VST3", "/nowhere/A.vst3" });
    return rows;
}

/** The home page's navigation in a sidebar on the desktop, recording the pages asked for. */
struct SidebarWindow : OnDesktop<VeskSidebar>
{
    SidebarWindow()
        : OnDesktop (300, 700)
    {
        view.setItems (navigationFor ("family"), 1);
        view.onNavigate = [this] (juce::String id) { asked.push_back (id); };
    }

    std::vector<juce::String> asked;
};

/** Two products on a product page on the desktop, recording the verbs pressed. */
struct ProductPageWindow : OnDesktop<VeskProductPage>
{
    ProductPageWindow()
        : OnDesktop (1050, 400)
    {
        view.setContent ("Your plug-ins", twoProducts(), "", 1);
        view.onVerb = [this] (const VeskProductRow& row) { chosen.emplace_back (row.product.code); };
    }

    VeskProductPage::VerbButton* lumenVerb() { return childrenOfType<VeskProductPage::VerbButton> (view).at (1); }

    std::vector<std::string> chosen;
};

/** The mouse moves to the centre of `control` and its left button goes down there, through the window. */
void pressThroughWindow (juce::Component& control)
{
    auto* peer = control.getPeer();
    const auto at = peer->getComponent().getLocalPoint (&control, control.getLocalBounds().getCentre()).toFloat();
    const auto now = juce::Time::getCurrentTime().toMilliseconds();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {},
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            now + 5);
}

/** The left button comes up where it went down, 120 ms later, through the window of `view`. */
void releaseThroughWindow (juce::Component& view, juce::Point<int> pressedAt)
{
    const auto now = juce::Time::getCurrentTime().toMilliseconds() + 120;
    view.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pressedAt.toFloat(), {},
                                      juce::MouseInputSource::defaultPressure,
                                      juce::MouseInputSource::defaultOrientation, now);
}

} // namespace

TEST (VeskShellViewsDisplay, AFocusedSidebarRowKeepsTheFocusThroughRebuildsAndReturnOpensIt)
{
    SidebarWindow window;
    const juce::Component::SafePointer<juce::Button> plugins (buttonWithText (window.view, "Plugins"));
    ASSERT_NE (plugins.getComponent(), nullptr);
    plugins->grabKeyboardFocus();
    pumpMessages();
    ASSERT_TRUE (plugins->hasKeyboardFocus (false));

    // The same items, as on every tick, then another selection, as after a click elsewhere.
    for (const auto* selection : { "family", "family", "account", "account" })
    {
        window.view.setItems (navigationFor (selection), 1);
        pumpMessages();
    }
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), plugins.getComponent());

    EXPECT_TRUE (window.view.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)));
    pumpMessages();
    EXPECT_EQ (window.asked, std::vector<juce::String>{ "plugins" });
    ASSERT_NE (plugins.getComponent(), nullptr);
    EXPECT_TRUE (plugins->hasKeyboardFocus (false));
    EXPECT_EQ (plugins->getExplicitFocusOrder(), 2);
}

TEST (VeskShellViewsDisplay, AFocusedProductButtonKeepsTheFocusThroughRebuildsAndReturnPressesIt)
{
    ProductPageWindow window;
    const juce::Component::SafePointer<juce::Button> lumen (window.lumenVerb());
    lumen->grabKeyboardFocus();
    pumpMessages();
    ASSERT_TRUE (lumen->hasKeyboardFocus (false));

    for (const auto* stateLine : { "", "", "Downloading", "Installing" })
    {
        window.view.setContent ("Your plug-ins", twoProducts (stateLine), "", 1);
        pumpMessages();
    }
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), lumen.getComponent());

    EXPECT_TRUE (window.view.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)));
    pumpMessages();
    EXPECT_EQ (window.chosen, std::vector<std::string>{ "lumen-eq" });
}

TEST (VeskShellViewsDisplay, APressHeldThroughRebuildsIsAClickWhenReleased)
{
    // Through the window, as the desktop delivers a press: the release goes to the control pressed.
    {
        SCOPED_TRACE ("sidebar");
        SidebarWindow window;
        const juce::Component::SafePointer<juce::Button> plugins (buttonWithText (window.view, "Plugins"));
        const auto pressedAt = plugins->getBounds().getCentre();
        pressThroughWindow (*plugins);
        ASSERT_EQ (plugins->getState(), juce::Button::buttonDown);
        for (const auto* selection : { "family", "family", "account" })
            window.view.setItems (navigationFor (selection), 1);
        EXPECT_TRUE (plugins != nullptr && plugins->getState() == juce::Button::buttonDown)
            << "the pressed row is still there, drawn pressed";

        releaseThroughWindow (window.view, pressedAt);
        pumpMessages();
        EXPECT_EQ (window.asked, std::vector<juce::String>{ "plugins" });
    }
    {
        SCOPED_TRACE ("product page");
        ProductPageWindow window;
        const juce::Component::SafePointer<juce::Button> lumen (window.lumenVerb());
        const auto pressedAt = lumen->getBounds().getCentre();
        pressThroughWindow (*lumen);
        for (const auto* stateLine : { "", "Downloading" })
            window.view.setContent ("Your plug-ins", twoProducts (stateLine), "", 1);
        EXPECT_TRUE (lumen != nullptr && lumen->getState() == juce::Button::buttonDown)
            << "the pressed button is still there, drawn pressed";

        releaseThroughWindow (window.view, pressedAt);
        pumpMessages();
        EXPECT_EQ (window.chosen, std::vector<std::string>{ "lumen-eq" });
    }
}
