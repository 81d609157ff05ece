// The catalogue panel on the desktop: a control that has the keyboard focus keeps it when the owner
// sets the content again, and a real press that a rebuild splits still clicks.
#include <gtest/gtest.h>

#include "ui/VeskCatalogPanel.h"
#include "ui/VeskUiChildren.h"
#include "ui/VeskUiFixtures.h"
#include "ui/VeskUiTestSupport.h"

#include <string>
#include <vector>

using namespace quillfen::vesk;

namespace
{

juce::Button* titled (juce::Component& panel, const juce::String& title)
{
    for (auto* button : test::childrenOfType<juce::Button> (panel))
        if (button->getTitle() == title)
            return button;
    return nullptr;
}

/** A catalogue panel in a window of its own, with the sample catalogue set. */
struct PanelOnDesktop
{
    PanelOnDesktop()
    {
        panel.setBounds (40, 40, 900, 900);
        panel.setVisible (true);
        panel.addToDesktop (0);
        setContent();
        test::pumpMessages();
    }

    ~PanelOnDesktop() { panel.removeFromDesktop(); }

    void setContent() { panel.setContent (catalog, rows, 1, true, false); }

    /** The left button pressed over `button`'s centre through the window, as X delivers it. */
    void mouse (juce::Button& button, bool down)
    {
        auto* peer = panel.getPeer();
        const auto at = panel.getLocalPoint (&button, button.getLocalBounds().getCentre()).toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    }

    VeskCatalog catalog = test::sampleCatalog();
    std::vector<VeskProductRow> rows = test::sampleRows();
    VeskCatalogPanel panel;
};

} // namespace

TEST (VeskCatalogPanelDisplay, AFocusedControlKeepsTheFocusAndAPressWhenTheOwnerSetsTheContentAgain)
{
    for (const auto* title : { "Your plugins", "Equalisers category", "View plans for Lumen Equalizer" })
    {
        SCOPED_TRACE (title);
        PanelOnDesktop desktop;
        ASSERT_NE (desktop.panel.getPeer(), nullptr);
        const juce::Component::SafePointer<juce::Button> control (titled (desktop.panel, title));
        ASSERT_NE (control, nullptr);

        control->grabKeyboardFocus();
        test::pumpMessages();
        ASSERT_TRUE (control->hasKeyboardFocus (false));

        // The owner's rebuilds: the same content, then a status line of another product.
        desktop.setContent();
        test::pumpMessages();
        ASSERT_NE (control, nullptr);
        EXPECT_TRUE (control->hasKeyboardFocus (false));
        desktop.rows[0].stateLine = "Downloading 40%";
        desktop.setContent();
        test::pumpMessages();
        ASSERT_NE (control, nullptr);
        EXPECT_TRUE (control->hasKeyboardFocus (false));
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), control.getComponent());

        // A press that a rebuild splits: down, new content, up over the same control.
        int clicks = 0;
        const auto counted = control->onClick;
        control->onClick = [&clicks, counted]
        {
            ++clicks;
            counted();
        };
        desktop.mouse (*control, true);
        desktop.rows[0].stateLine = "Downloading 60%";
        desktop.setContent();
        ASSERT_NE (control, nullptr);
        desktop.mouse (*control, false);
        test::pumpMessages();
        EXPECT_EQ (clicks, 1);
    }
}
