/*
 * Checks VeskSignInCard, which takes VeskRow entries, shows the last status row (kind 0) as a
 * title and a detail, and turns action rows (kind 2) into buttons. It ignores kind 1, numbers the
 * buttons' focus orders from a given start and reports presses through onAction. The first button
 * is drawn as primary and the rest as secondary; all share one row whose place follows the texts
 * shown. The rebuild tests set rows again over live buttons. They check that a button is matched
 * by its action and stays the same component, keeps a pending press, repaints only where it
 * changed and paints like a fresh one.
 */
#include "VeskUiChildren.h"
#include "VeskUiRebuilds.h"
#include "VeskUiTestSupport.h"

#include "ui/VeskShellViews.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillfen::vesk
{
namespace
{

namespace palette = theme::palette;
using test::coloursNear;
using test::over;

// Status rows are kind 0; the card takes its title and detail from them, and an empty string
// leaves that text out and shortens the card.
VeskRow statusRow (std::string title, std::string detail)
{
    VeskRow row;
    row.kind = 0;
    row.title = std::move (title);
    row.detail = std::move (detail);
    return row;
}

// Action rows are kind 2 and focusable; the title also serves as the accessible name, and the
// card's button carries it as its name.
VeskRow actionRow (VeskActionId action, std::string title, bool enabled = true)
{
    VeskRow row;
    row.kind = 2;
    row.action = action;
    row.title = title;
    row.accessibleName = title;
    row.focusable = true;
    row.enabled = enabled;
    return row;
}

/** The rows the model gives an offline user with accounts configured. */
std::vector<VeskRow> offlineRows()
{
    // Offline state with accounts configured makes the model offer Try Again and then Continue
    // Offline, as the next tests read back.
    VeskViewInputs inputs;
    inputs.account.state = VeskAccountState::offline;
    inputs.account.outcome = VeskSignInOutcome::offline;
    inputs.accountsConfigured = true;
    return buildVeskView (inputs).rows;
}

// Buttons are the card's only children, in row order; null for a non-button or an index out of
// range.
juce::Button* buttonAt (VeskSignInCard& card, int index)
{
    return dynamic_cast<juce::Button*> (card.getChildComponent (index));
}

TEST (VeskSignInCard, HeightAndFocusOrdersFollowTheRows)
{
    const auto signIn = actionRow (VeskActionId::signIn, "Sign in");
    // The heights fit a base of 114 with no text, plus 26 for a title, 38 for a detail and 40 for
    // a button row: 114 + 26 + 38 + 40 = 218, and 114 + 26 + 40 = 180.
    const struct
    {
        const char* name;
        std::vector<VeskRow> rows;
        int buttons;
        int height;
    } cases[] = {
        { "signed out: both texts and a button",
          { statusRow ("Not signed in", "Continue in your browser."), signIn },
          1,
          218 },
        { "a title, no detail, a button", { statusRow ("Not signed in", ""), signIn }, 1, 180 },
        { "status only", { statusRow ("Signed in", "pat@example.com") }, 0, 178 },
        { "no title", { statusRow ("", "pat@example.com") }, 0, 152 },
        { "neither text", { statusRow ("", "") }, 0, 114 },
        { "a later status row replaces an earlier one",
          { statusRow ("First", "first detail"), statusRow ("Second", "") },
          0,
          140 },
        { "rows of kind 1 are ignored",
          { statusRow ("Working offline", "Detail"),
            []
            {
                VeskRow r = actionRow (VeskActionId::signOut, "Ignored");
                // Identical to an action row except for its kind, so the kind alone must decide
                // that it is ignored.
                r.kind = 1;
                return r;
            }(),
            actionRow (VeskActionId::retrySignIn, "Try Again"),
            actionRow (VeskActionId::continueOffline, "Continue Offline") },
          2,
          218 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VeskSignInCard card;
        card.setBounds (0, 0, 460, 260);
        // setRows returns the start plus the number of buttons: 5 with none and 7 with two.
        EXPECT_EQ (card.setRows (c.rows, 5), 5 + c.buttons);
        EXPECT_EQ (card.getNumChildComponents(), c.buttons);
        EXPECT_EQ (card.preferredHeight(), c.height);
        for (int i = 0; i < c.buttons; ++i)
            EXPECT_EQ (buttonAt (card, i)->getExplicitFocusOrder(), 5 + i);
    }
}

TEST (VeskSignInCard, OfflineUserGetsTryAgainFirstAndContinueOfflineBesideIt)
{
    VeskSignInCard card;
    card.setBounds (0, 0, 460, 218);
    // The offline rows yield two buttons, with focus orders 0 and 1, so 2 comes back.
    ASSERT_EQ (card.setRows (offlineRows(), 0), 2);

    auto* retry = buttonAt (card, 0);
    auto* offline = buttonAt (card, 1);
    ASSERT_NE (retry, nullptr);
    ASSERT_NE (offline, nullptr);
    EXPECT_EQ (retry->getName(), "Try Again");
    EXPECT_EQ (offline->getName(), "Continue Offline");
    // In a 460-wide card with 26 padding on each side, the row is 408 wide. Two buttons with a gap
    // of 10 each get (408 - 10) / 2 = 199, and the second starts 199 + 10 = 209 further right.
    EXPECT_EQ (retry->getWidth(), 199);
    EXPECT_EQ (offline->getWidth(), 199);
    EXPECT_EQ (offline->getX() - retry->getX(), 209);
    // Card 26 in, header 34, gap 18, title 26, detail 38, gap 10: the row starts at y 152.
    EXPECT_EQ (retry->getBounds(), juce::Rectangle<int> (26, 152, 199, 38));
    EXPECT_TRUE (retry->getWantsKeyboardFocus());
    EXPECT_FALSE (retry->getTitle().isEmpty());

    // Too narrow for two buttons of 110: they keep 110 and reach past the row.
    card.setSize (200, 218);
    // At 200 wide the row is 148, so half would be 69; the minimum of 110 wins. The second button
    // starts at 26 + 110 + 10 = 146 and runs past the row's end at 174.
    EXPECT_EQ (retry->getWidth(), 110);
    EXPECT_EQ (offline->getBounds(), juce::Rectangle<int> (146, 152, 110, 38));
}

TEST (VeskSignInCard, PressingAButtonReportsItsActionUnlessItIsDisabled)
{
    VeskSignInCard card;
    card.setBounds (0, 0, 460, 218);
    std::vector<VeskActionId> pressed;
    card.onAction = [&] (VeskActionId action) { pressed.push_back (action); };

    card.setRows ({ statusRow ("Signing in...", "Complete sign-in in your browser."),
                    actionRow (VeskActionId::cancelSignIn, "Cancel Sign-in", false),
                    actionRow (VeskActionId::continueOffline, "Continue Offline") },
                  0);
    // A disabled button ignores triggerClick, so only Continue Offline is reported.
    ASSERT_FALSE (buttonAt (card, 0)->isEnabled());
    buttonAt (card, 0)->triggerClick();
    buttonAt (card, 1)->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (pressed, (std::vector<VeskActionId>{ VeskActionId::continueOffline }));

    // Without a callback a press does nothing.
    card.onAction = nullptr;
    buttonAt (card, 1)->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (pressed.size(), 1u);
}

TEST (VeskSignInCard, APressWhoseCallbackRebuildsTheButtonsFinishesCleanly)
{
    VeskSignInCard card;
    card.setBounds (0, 0, 460, 218);
    card.setRows (offlineRows(), 0);

    std::vector<VeskActionId> pressed;
    // The callback deletes the pressed button and replaces itself. The test checks for one report,
    // one new button, and that the new callback receives the next press.
    card.onAction = [&] (VeskActionId action)
    {
        pressed.push_back (action);
        // As the owner does: act, rebuild (deleting the pressed button) and replace the callback.
        card.setRows ({ statusRow ("Signing in...", "Complete sign-in in your browser."),
                        actionRow (VeskActionId::cancelSignIn, "Cancel Sign-in") },
                      0);
        card.onAction = [&] (VeskActionId next) { pressed.push_back (next); };
    };

    // Try Again is first in the offline rows, so its action, retrySignIn, is the one reported.
    buttonAt (card, 0)->triggerClick();
    test::pumpMessages();
    ASSERT_EQ (pressed, (std::vector<VeskActionId>{ VeskActionId::retrySignIn }));
    ASSERT_EQ (card.getNumChildComponents(), 1);
    // The button built for the new rows takes its name from the row title.
    EXPECT_EQ (buttonAt (card, 0)->getName(), "Cancel Sign-in");

    buttonAt (card, 0)->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (pressed, (std::vector<VeskActionId>{ VeskActionId::retrySignIn, VeskActionId::cancelSignIn }));
}

//==============================================================================
// Rebuilds: the owner sets the rows again on every tick of its work

/** An offline card: the status, "Try Again" (primary) and "Continue Offline". */
std::vector<VeskRow> offlineCard (std::string detail = "Accounts could not be reached.",
                                  std::string retry = "Try Again", bool retryEnabled = true)
{
    // The defaults reproduce the offline card. Changing the detail, the retry label or its enabled
    // flag gives the variants the rebuild cases compare against.
    return { statusRow ("Working offline", std::move (detail)),
             actionRow (VeskActionId::retrySignIn, retry, retryEnabled),
             actionRow (VeskActionId::continueOffline, "Continue Offline") };
}

TEST (VeskSignInCardRebuild, AButtonThatStillShowsItsActionStaysWithItsPressAndFocusOrder)
{
    using Repaint = test::RepaintWatcher::Expected;
    // The first button's bounds in a 460 by 218 card, the only area a change to that button should
    // repaint.
    const juce::Rectangle<int> firstButton (26, 152, 199, 38);
    // "Continue Offline" is pressed before the rebuild and released after it.
    const struct
    {
        const char* name;
        std::vector<VeskRow> rows;
        int firstFocusOrder;
        std::vector<int> focusOrders;
        Repaint repaint;
        int pressedIndex;
    } cases[] = {
        { "the same rows", offlineCard(), 1, { 1, 2 }, Repaint::nothing(), 1 },
        { "the same rows, later focus orders", offlineCard(), 6, { 6, 7 }, Repaint::nothing(), 1 },
        { "the other button disabled",
          offlineCard ("Accounts could not be reached.", "Try Again", false),
          1,
          { 1, 2 },
          Repaint::within ({ firstButton }),
          1 },
        { "the other button relabelled",
          offlineCard ("Accounts could not be reached.", "Retry"),
          1,
          { 1, 2 },
          Repaint::within ({ firstButton }),
          1 },
        { "another detail", offlineCard ("Still offline."), 1, { 1, 2 }, Repaint::anything(), 1 },
        { "the other button gone: the pressed one is primary now",
          { statusRow ("Working offline", "Detail"), actionRow (VeskActionId::continueOffline, "Continue Offline") },
          1,
          { 1 },
          Repaint::anything(),
          0 },
    };

    // Each case rebuilds while Continue Offline is held down, then checks that the release still
    // counts as exactly one click.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VeskSignInCard card;
        card.setBounds (0, 0, 460, 218);
        test::RepaintWatcher watcher (card);
        card.setRows (offlineCard(), 1);
        std::vector<VeskActionId> pressed;
        card.onAction = [&] (VeskActionId action) { pressed.push_back (action); };

        const juce::Component::SafePointer<juce::Component> retry (buttonAt (card, 0));
        const juce::Component::SafePointer<juce::Component> offline (buttonAt (card, 1));
        // The pressed button is not the one being changed, so most cases show that updating a
        // neighbour leaves the pressed button alone.
        test::pressOn (*offline);
        // Taking the repaints recorded so far leaves only those caused by setRows.
        watcher.take();

        // Returns the start plus the button count, for example 6 + 2 = 8.
        EXPECT_EQ (card.setRows (c.rows, c.firstFocusOrder),
                   c.firstFocusOrder + static_cast<int> (c.focusOrders.size()));
        // A new detail text may repaint anywhere, as may a case that removes a button; a change to
        // the other button must stay within its bounds.
        EXPECT_TRUE (watcher.repainted (c.repaint));

        test::releaseOn (offline);
        test::pumpMessages();
        EXPECT_EQ (pressed, std::vector<VeskActionId>{ VeskActionId::continueOffline })
            << "the press split by the rebuild is a click";

        ASSERT_NE (offline.getComponent(), nullptr) << "the pressed button was replaced";
        // pressedIndex gives where the kept button now sits: 1 beside Try Again, 0 once it is
        // alone.
        EXPECT_EQ (buttonAt (card, c.pressedIndex), offline.getComponent());
        EXPECT_EQ (test::explicitFocusOrders (card), c.focusOrders);
        if (c.focusOrders.size() == 2)
        {
            ASSERT_EQ (buttonAt (card, 0), retry.getComponent());
            // The kept first button takes the new title as its name and follows the new enabled
            // flag.
            EXPECT_EQ (retry->getName(), toJuce (c.rows[1].title));
            EXPECT_EQ (retry->isEnabled(), c.rows[1].enabled);
        }
        else
        {
            EXPECT_EQ (retry.getComponent(), nullptr);
            // Alone, the button spans the whole 408-wide row.
            EXPECT_EQ (offline->getBounds(), juce::Rectangle<int> (26, 152, 408, 38)) << "laid out alone";
        }
    }
}

TEST (VeskSignInCardRebuild, AStateChangeReplacesOnlyTheButtonsWhoseActionChanged)
{
    VeskSignInCard card;
    card.setBounds (0, 0, 460, 218);
    card.setRows (offlineCard(), 3);
    const juce::Component::SafePointer<juce::Component> retry (buttonAt (card, 0));
    const juce::Component::SafePointer<juce::Component> offline (buttonAt (card, 1));

    // "Continue Offline" moves first (and becomes primary), "Try Again" goes, "Sign in" comes.
    ASSERT_EQ (card.setRows ({ statusRow ("Not signed in", "Continue in your browser."),
                               actionRow (VeskActionId::continueOffline, "Continue Offline"),
                               actionRow (VeskActionId::signIn, "Sign in") },
                             3),
               5);
    EXPECT_EQ (retry.getComponent(), nullptr);
    ASSERT_EQ (card.getNumChildComponents(), 2);
    ASSERT_EQ (buttonAt (card, 0), offline.getComponent());
    EXPECT_EQ (buttonAt (card, 1)->getName(), "Sign in");
    EXPECT_EQ (test::explicitFocusOrders (card), (std::vector<int>{ 3, 4 }));
    EXPECT_EQ (offline->getX(), 26);
    // Layout follows the new order: x 26, then 26 + 209.
    EXPECT_EQ (buttonAt (card, 1)->getX(), 26 + 209);

    // Drawn as the primary button now: the light fill left of its label.
    const auto image = test::renderComponent (card);
    // (40, 171) is inside the first button, left of its label and at mid-height, 152 + 19; it must
    // now show the primary fill, the primary colour at 92% over the card.
    EXPECT_TRUE (coloursNear (image.getPixelAt (40, 171), over (palette::card, palette::primary.withAlpha (0.92f))));
    EXPECT_TRUE (coloursNear (image.getPixelAt (250, 171), palette::card)) << "the new button is secondary";

    std::vector<VeskActionId> pressed;
    card.onAction = [&] (VeskActionId action) { pressed.push_back (action); };
    buttonAt (card, 0)->triggerClick();
    buttonAt (card, 1)->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (pressed, (std::vector<VeskActionId>{ VeskActionId::continueOffline, VeskActionId::signIn }));
}

TEST (VeskSignInCardRebuild, ButtonsUpdatedInPlacePaintAsNewButtons)
{
    // Both cases change a kept button's look: one changes its label and enabled flag, the other
    // moves it from secondary to primary.
    const struct
    {
        const char* name;
        std::vector<VeskRow> rows;
    } cases[] = {
        { "relabelled and disabled", offlineCard ("Trying again.", "Trying...", false) },
        { "the secondary button made primary",
          { statusRow ("Not signed in", ""), actionRow (VeskActionId::continueOffline, "Continue Offline"),
            actionRow (VeskActionId::signIn, "Sign in") } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VeskSignInCard updated;
        updated.setBounds (0, 0, 460, 218);
        updated.setRows (offlineCard(), 1);
        updated.setRows (c.rows, 1);
        VeskSignInCard fresh;
        fresh.setBounds (0, 0, 460, 218);
        fresh.setRows (c.rows, 1);
        // Any state left from the first rows would show as a pixel difference from the freshly
        // built card.
        EXPECT_TRUE (test::samePixels (test::renderComponent (updated), test::renderComponent (fresh)));
    }
}

TEST (VeskSignInCardRebuild, APressWhoseCallbackSetsTheRowsAgainFinishesCleanly)
{
    // Released by the mouse, as a user clicks: the owner acts and rebuilds at once.
    const struct
    {
        const char* name;
        std::vector<VeskRow> rows;
        int buttons;
    } cases[] = {
        { "the same rows", offlineCard(), 2 },
        { "the pressed button disabled", offlineCard ("Trying again.", "Try Again", false), 2 },
        { "the pressed button gone",
          { statusRow ("Signing in...", "Complete sign-in in your browser."),
            actionRow (VeskActionId::cancelSignIn, "Cancel Sign-in") },
          1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VeskSignInCard card;
        card.setBounds (0, 0, 460, 218);
        card.setVisible (true);
        card.setRows (offlineCard(), 1);

        std::vector<VeskActionId> pressed;
        // The callback rebuilds with the case's rows, keeping Try Again as it is, disabling it or
        // removing it.
        card.onAction = [&] (VeskActionId action)
        {
            pressed.push_back (action);
            card.setRows (c.rows, 1);
            card.onAction = [&] (VeskActionId next) { pressed.push_back (next); };
        };
        const juce::Component::SafePointer<juce::Component> retry (buttonAt (card, 0));
        // Press and release go through the mouse helpers on Try Again, so its own click runs the
        // rebuild.
        test::pressOn (*retry);
        test::releaseOn (retry);
        test::pumpMessages();
        ASSERT_EQ (pressed, std::vector<VeskActionId>{ VeskActionId::retrySignIn });
        ASSERT_EQ (card.getNumChildComponents(), c.buttons);

        // The last button is Continue Offline or Cancel Sign-in; in either case its click goes to
        // the replacement callback, making two reports.
        buttonAt (card, c.buttons - 1)->triggerClick();
        test::pumpMessages();
        EXPECT_EQ (pressed.size(), 2u);
    }
}

TEST (VeskSignInCard, PaintsCardLockupTextsAndButtonFills)
{
    VeskSignInCard card;
    card.setBounds (0, 0, 460, 218);
    card.setRows (offlineRows(), 0);
    // Forcing the over state on the second button shows its hover fill without a mouse.
    buttonAt (card, 1)->setState (juce::Button::buttonOver);
    const auto image = test::renderComponent (card);
    test::keepRenderIfAsked (image, "sign-in-card-offline");

    EXPECT_TRUE (coloursNear (image.getPixelAt (440, 100), palette::card)) << "card";
    EXPECT_TRUE (coloursNear (image.getPixelAt (40, 171), over (palette::card, palette::primary.withAlpha (0.92f))))
        << "primary button at rest, left of its label";
    EXPECT_TRUE (coloursNear (image.getPixelAt (250, 171), palette::hover)) << "secondary button under the mouse";
    // The corner pixel lies outside the rounded card, so it must match ink with no tolerance.
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 0), palette::ink, 0)) << "rounded corner";

    // The brand lockup is checked with a detail threshold of 200 across the header band, y 26..60.
    EXPECT_TRUE (test::areaHasDetail (image, { 26, 26, 408, 34 }, 200)) << "brand lockup";
    EXPECT_TRUE (test::areaHasDetail (image, { 26, 78, 408, 26 })) << "title";
    EXPECT_TRUE (test::areaHasDetail (image, { 26, 104, 408, 38 })) << "detail";
    // Each label area starts right of x 40 and x 250, where the fill checks above sample, so those
    // samples see fill, not text.
    EXPECT_TRUE (test::areaHasDetail (image, { 60, 152, 130, 38 })) << "primary label";
    EXPECT_TRUE (test::areaHasDetail (image, { 270, 152, 130, 38 })) << "secondary label";
}

TEST (VeskSignInCard, DisabledAndSecondaryButtonsUseTheirQuietColours)
{
    VeskSignInCard card;
    card.setBounds (0, 0, 460, 218);
    card.setRows ({ statusRow ("Signing in...", "Wait."),
                    actionRow (VeskActionId::cancelSignIn, "Cancel Sign-in", false),
                    actionRow (VeskActionId::continueOffline, "Continue Offline") },
                  0);
    const auto image = test::renderComponent (card);
    // A disabled first button is filled with the hover colour instead of the primary fill.
    EXPECT_TRUE (coloursNear (image.getPixelAt (40, 171), palette::hover)) << "disabled primary";
    EXPECT_TRUE (coloursNear (image.getPixelAt (250, 171), palette::card)) << "secondary at rest";
}

} // namespace
} // namespace quillfen::vesk
