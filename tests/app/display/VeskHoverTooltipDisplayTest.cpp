// Tooltips and the desktop's pointer poll in real windows: the real pointer is moved with the X
// server (as a hand would), because JUCE's tooltip window reads the pointer from the server, not
// from the events a test can post. This program ignores the X errors of a session without a window
// manager (see the component's display tests).
#include <gtest/gtest.h>

#include "QuillfenVeskComponentTestKit.h"
#include "ui/VeskEditorPointerPoll.h"
#include "ui/VeskHoverTooltip.h"
#include "ui/VeskUiChildren.h"
#include "ui/VeskUiTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <string>

using namespace quillfen::vesk;
using namespace quillfen::vesk::test;

namespace
{

/** A spot on the 1920 x 1080 test screen outside every window these tests open. */
const juce::Point<int> kAway{ 1900, 1060 };

/** The real pointer moves to `where` (screen coordinates) in a few steps, as a hand moves it. Moved
    by another X client, as a hand would: JUCE's own warp is not flushed, and the round trip that
    flushes it reads the motion events into Xlib's queue, where nothing wakes JUCE to handle them. */
void movePointerTo (juce::Point<int> where)
{
    const auto from = juce::Desktop::getMousePosition();
    for (int step = 1; step <= 4; ++step)
    {
        const auto at = from + (where - from) * step / 4;
        const auto command = "xdotool mousemove " + std::to_string (at.x) + " " + std::to_string (at.y);
        ASSERT_EQ (std::system (command.c_str()), 0) << command;
        pumpFor (20);
    }
}

juce::Point<int> centreOnScreen (const juce::Component& c)
{
    return c.getScreenBounds().getCentre();
}

/** The tooltip window on the desktop that shows a tip, if any. */
juce::TooltipWindow* shownTip()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* tip = dynamic_cast<juce::TooltipWindow*> (desktop.getComponent (i));
            tip != nullptr && tip->isVisible())
            return tip;
    return nullptr;
}

/** A window with one button that has a tip, and room without one, watched for tooltips. */
struct TipWindow
{
    TipWindow()
    {
        button.setTooltip ("Opens the product page");
        host.addAndMakeVisible (button);
        button.setBounds (20, 20, 120, 40);
        host.setBounds (200, 200, 480, 240);
        host.addToDesktop (0);
        host.setVisible (true);
        activate (host);
    }

    ~TipWindow()
    {
        host.removeFromDesktop();
        pumpMessages();
    }

    juce::Point<int> plainSpot() const { return host.getScreenBounds().getBottomRight() - juce::Point<int> (40, 40); }

    juce::Component host;
    juce::TextButton button{ "Marrow Comp" };
    VeskHoverTooltip tips{ host, 300 };
};

} // namespace

TEST (VeskHoverTooltipDisplay, ATipShowsAfterTheDelayAndTheTooltipWindowLivesOnlyWhileThePointerMovesOrATipShows)
{
    movePointerTo (kAway);
    const auto atRest = desktopPointerListeners();
    ASSERT_GE (atRest, 0) << "the desktop's listeners cannot be read here";
    TipWindow window;
    pumpFor (200);
    EXPECT_EQ (window.tips.window(), nullptr) << "no tooltip window before the pointer comes";
    EXPECT_EQ (desktopPointerListeners(), atRest);

    // Onto the button: the tip shows after the delay, and stays while the pointer rests on it.
    movePointerTo (centreOnScreen (window.button));
    ASSERT_TRUE (pumpUntil ([&] { return window.tips.window() != nullptr && window.tips.window()->isVisible(); }, 5000))
        << "the tip never showed";
    EXPECT_EQ (shownTip(), window.tips.window());
    pumpFor (VeskHoverTooltip::kRestBeforeLetGo + 600);
    ASSERT_NE (window.tips.window(), nullptr) << "a shown tip went while the pointer rested on its control";
    EXPECT_TRUE (window.tips.window()->isVisible());

    // Onto plain room: the tip goes at once; the tooltip window stays for a rest period, then goes
    // with the desktop's pointer poll.
    movePointerTo (window.plainSpot());
    const auto moved = std::chrono::steady_clock::now();
    EXPECT_TRUE (pumpUntil ([] { return shownTip() == nullptr; }, 2000)) << "the tip stayed off its control";
    pumpFor (VeskHoverTooltip::kRestBeforeLetGo / 2);
    if (std::chrono::steady_clock::now() - moved < std::chrono::milliseconds (VeskHoverTooltip::kRestBeforeLetGo - 200))
    {
        EXPECT_NE (window.tips.window(), nullptr) << "the tooltip window went before the pointer had rested";
    }
    EXPECT_TRUE (pumpUntil ([&] { return window.tips.window() == nullptr; }, 3 * VeskHoverTooltip::kRestBeforeLetGo))
        << "the tooltip window outlived the pointer's rest";
    EXPECT_EQ (desktopPointerListeners(), atRest) << "the desktop still polls the pointer";

    // Back onto the button: a new tooltip window shows the tip again; off the window it all goes.
    movePointerTo (centreOnScreen (window.button));
    EXPECT_TRUE (pumpUntil ([] { return shownTip() != nullptr; }, 5000)) << "the tip did not show a second time";
    movePointerTo (kAway);
    EXPECT_TRUE (pumpUntil ([] { return shownTip() == nullptr; }, 2000)) << "the tip stayed after the pointer left";
    EXPECT_TRUE (pumpUntil ([&] { return window.tips.window() == nullptr; }, 3 * VeskHoverTooltip::kRestBeforeLetGo));
    EXPECT_EQ (desktopPointerListeners(), atRest);
}

TEST (VeskHoverTooltipDisplay, GoingWhileATipShowsLeavesNothingBehind)
{
    movePointerTo (kAway);
    const auto atRest = desktopPointerListeners();
    ASSERT_GE (atRest, 0) << "the desktop's listeners cannot be read here";
    {
        TipWindow window;
        movePointerTo (centreOnScreen (window.button));
        ASSERT_TRUE (pumpUntil ([] { return shownTip() != nullptr; }, 5000));
    }
    pumpFor (200);
    EXPECT_EQ (shownTip(), nullptr);
    EXPECT_EQ (desktopPointerListeners(), atRest);
    movePointerTo (kAway);
}

TEST (VeskHoverTooltipDisplay, TheMainWindowAtRestMakesTheDesktopPollNothingAndStillShowsItsTips)
{
    movePointerTo (kAway);
    const auto atRest = desktopPointerListeners();
    ASSERT_GE (atRest, 0) << "the desktop's listeners cannot be read here";
    ComponentWorld world;
    auto& component = *world.component;
    component.setBounds (0, 0, 1280, 800);
    component.addToDesktop (0);
    component.setVisible (true);
    activate (component);
    // Its text fields (search box, sign-up form) and its tooltips must not keep the desktop asking
    // the X server for the pointer ten times a second while nothing moves.
    EXPECT_EQ (desktopPointerListeners(), atRest);

    // A control with a tip still shows it: the footer's links carry theirs.
    juce::Component* tipped = nullptr;
    for (auto* c : descendantsOfType<juce::Component> (component))
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (c);
            tipped == nullptr && client != nullptr && client->getTooltip().isNotEmpty() && c->isShowing())
            tipped = c;
    ASSERT_NE (tipped, nullptr) << "no control with a tip is showing";
    movePointerTo (centreOnScreen (*tipped));
    EXPECT_TRUE (pumpUntil ([] { return shownTip() != nullptr; }, 5000)) << "the tip never showed";

    movePointerTo (kAway);
    EXPECT_TRUE (
        pumpUntil ([&] { return desktopPointerListeners() == atRest; }, 3 * VeskHoverTooltip::kRestBeforeLetGo))
        << "the desktop still polls the pointer after it left and rested";
    component.removeFromDesktop();
    pumpMessages();
}
