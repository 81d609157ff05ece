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

VeskRow statusRow (std::string title, std::string detail)
{
    VeskRow row;
    row.kind = 0;
    row.title = std::move (title);
    row.detail = std::move (detail);
    return row;
}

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
    VeskViewInputs inputs;
    inputs.account.state = VeskAccountState::offline;
    inputs.account.outcome = VeskSignInOutcome::offline;
    inputs.accountsConfigured = true;
    return buildVeskView (inputs).rows;
}

juce::Button* buttonAt (VeskSignInCard& card, int index)
{
    return dynamic_cast<juce::Button*> (card.getChildComponent (index));
}

TEST (VeskSignInCard, HeightAndFocusOrdersFollowTheRows)
{
    const auto signIn = actionRow (VeskActionId::signIn, "Sign in");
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
    ASSERT_EQ (card.setRows (offlineRows(), 0), 2);

    auto* retry = buttonAt (card, 0);
    auto* offline = buttonAt (card, 1);
    ASSERT_NE (retry, nullptr);
    ASSERT_NE (offline, nullptr);
    EXPECT_EQ (retry->getName(), "Try Again");
    EXPECT_EQ (offline->getName(), "Continue Offline");
    EXPECT_EQ (retry->getWidth(), 199);
    EXPECT_EQ (offline->getWidth(), 199);
    EXPECT_EQ (offline->getX() - retry->getX(), 209);
    // Card 26 in, header 34, gap 18, title 26, detail 38, gap 10: the row starts at y 152.
    EXPECT_EQ (retry->getBounds(), juce::Rectangle<int> (26, 152, 199, 38));
    EXPECT_TRUE (retry->getWantsKeyboardFocus());
    EXPECT_FALSE (retry->getTitle().isEmpty());

    // Too narrow for two buttons of 110: they keep 110 and reach past the row.
    card.setSize (200, 218);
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
    card.onAction = [&] (VeskActionId action)
    {
        pressed.push_back (action);
        // As the owner does: act, rebuild (deleting the pressed button) and replace the callback.
        card.setRows ({ statusRow ("Signing in...", "Complete sign-in in your browser."),
                        actionRow (VeskActionId::cancelSignIn, "Cancel Sign-in") },
                      0);
        card.onAction = [&] (VeskActionId next) { pressed.push_back (next); };
    };

    buttonAt (card, 0)->triggerClick();
    test::pumpMessages();
    ASSERT_EQ (pressed, (std::vector<VeskActionId>{ VeskActionId::retrySignIn }));
    ASSERT_EQ (card.getNumChildComponents(), 1);
    EXPECT_EQ (buttonAt (card, 0)->getName(), "Cancel Sign-in");

    buttonAt (card, 0)->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (pressed, (std::vector<VeskActionId>{ VeskActionId::retrySignIn, VeskActionId::cancelSignIn }));
}

TEST (VeskSignInCard, PaintsCardLockupTextsAndButtonFills)
{
    VeskSignInCard card;
    card.setBounds (0, 0, 460, 218);
    card.setRows (offlineRows(), 0);
    buttonAt (card, 1)->setState (juce::Button::buttonOver);
    const auto image = test::renderComponent (card);
    test::keepRenderIfAsked (image, "sign-in-card-offline");

    EXPECT_TRUE (coloursNear (image.getPixelAt (440, 100), palette::card)) << "card";
    EXPECT_TRUE (coloursNear (image.getPixelAt (40, 171), over (palette::card, palette::primary.withAlpha (0.92f))))
        << "primary button at rest, left of its label";
    EXPECT_TRUE (coloursNear (image.getPixelAt (250, 171), palette::hover)) << "secondary button under the mouse";
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 0), palette::ink, 0)) << "rounded corner";

    EXPECT_TRUE (test::areaHasDetail (image, { 26, 26, 408, 34 }, 200)) << "brand lockup";
    EXPECT_TRUE (test::areaHasDetail (image, { 26, 78, 408, 26 })) << "title";
    EXPECT_TRUE (test::areaHasDetail (image, { 26, 104, 408, 38 })) << "detail";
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
    EXPECT_TRUE (coloursNear (image.getPixelAt (40, 171), palette::hover)) << "disabled primary";
    EXPECT_TRUE (coloursNear (image.getPixelAt (250, 171), palette::card)) << "secondary at rest";
}

} // namespace
} // namespace quillfen::vesk
