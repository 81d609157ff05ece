// The account panel: its layout at a known width, the header, row texts and colours the inbox
// gives, a failed fetch told as a failure, the date part of a message's timestamp, the buttons and
// what is drawn.
#include "VeskKeptControls.h"
#include "VeskUiChildren.h"
#include "VeskUiFixtures.h"
#include "VeskUiTestSupport.h"

#include "ui/VeskAccountPanel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillfen::vesk
{
namespace
{

using namespace theme::palette;

using test::failedInbox;
using test::inboxOf;
using test::message;
using test::twoMessages;

// Collects the direct children of `parent`, not deeper descendants, whose component ID equals `id`
// and that cast to `Type`, in the parent's child order; with the default `Type` every matching
// child counts. Returns an empty vector when nothing matches.
template <typename Type = juce::Component>
std::vector<Type*> childrenWithId (juce::Component& parent, const juce::String& id)
{
    std::vector<Type*> found;
    for (auto* child : parent.getChildren())
        if (child->getComponentID() == id)
            if (auto* typed = dynamic_cast<Type*> (child))
                found.push_back (typed);
    return found;
}

// The count check is not fatal: with several labels it returns the first, and with none `at (0)`
// throws std::out_of_range, which ends the test as a failure.
juce::Label& labelWithId (juce::Component& parent, const juce::String& id)
{
    const auto labels = childrenWithId<juce::Label> (parent, id);
    EXPECT_EQ (labels.size(), 1u) << id;
    return *labels.at (0);
}

// Finds a direct child TextButton by its exact button text, with the same one-match expectation
// and the same first-or-throw outcome as labelWithId.
juce::TextButton& buttonWithText (juce::Component& parent, const juce::String& text)
{
    std::vector<juce::TextButton*> buttons;
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == text)
            buttons.push_back (button);
    EXPECT_EQ (buttons.size(), 1u) << text;
    return *buttons.at (0);
}

/** The rows as their labels show them: title, its colour, body. */
struct ShownRow
{
    juce::String title;
    // Read with findColour on the title label's textColourId, so it is the colour the panel set on
    // that label.
    juce::Colour titleColour;
    juce::String body;
};

// Pairs the i-th title label with the i-th body label, so it relies on the panel adding each row's
// title and body in the same child order. A count mismatch is reported and the extra labels are
// dropped rather than read past the end.
std::vector<ShownRow> shownRows (VeskAccountPanel& panel)
{
    const auto titles = childrenWithId<juce::Label> (panel, "messageTitle");
    const auto bodies = childrenWithId<juce::Label> (panel, "messageBody");
    EXPECT_EQ (titles.size(), bodies.size());
    std::vector<ShownRow> rows;
    for (std::size_t i = 0; i < std::min (titles.size(), bodies.size()); ++i)
        rows.push_back (
            { titles[i]->getText(), titles[i]->findColour (juce::Label::textColourId), bodies[i]->getText() });
    return rows;
}

juce::String inboxHeaderText (VeskAccountPanel& panel)
{
    return labelWithId (panel, "inboxHeader").getText();
}

// Separator placed between the two parts of a message title; built with fromUTF8 so the escaped
// bytes are read as UTF-8 and compare equal to the text the panel sets.
const juce::String kDash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

//==============================================================================
TEST (VeskAccountPanel, LaysOutHeaderButtonsInboxAndRowSlotsAt800Wide)
{
    VeskAccountPanel panel;
    panel.setContent ("name@example.test", false, "Signed in", 1);
    panel.setMessages (twoMessages());
    panel.setBounds (0, 0, 800, panel.preferredHeight());

    const auto titles = childrenWithId (panel, "messageTitle");
    const auto bodies = childrenWithId (panel, "messageBody");
    ASSERT_EQ (titles.size(), 2u);
    ASSERT_EQ (bodies.size(), 2u);

    // Each entry names a control, points at it and gives its expected bounds; every control must
    // also be visible, so a row label left hidden at this size fails here.
    const struct
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { "header", &labelWithId (panel, "accountHeader"), { 0, 0, 800, 38 } },
        { "status", &labelWithId (panel, "accountStatus"), { 0, 38, 800, 54 } },
        { "refresh", &buttonWithText (panel, "Refresh account"), { 0, 92, 145, 36 } },
        { "manage", &buttonWithText (panel, "Manage account online"), { 155, 92, 190, 36 } },
        { "sign out", &buttonWithText (panel, "Sign out of Vesk"), { 355, 92, 145, 36 } },
        { "inbox header", &labelWithId (panel, "inboxHeader"), { 0, 154, 800, 30 } },
        // First slot 184 to 252: labels inset by 18 at the sides, from 10 to 58 below its top.
        { "first title", titles[0], { 18, 194, 764, 24 } },
        { "first body", bodies[0], { 18, 218, 764, 24 } },
        { "second title", titles[1], { 18, 262, 764, 24 } },
        { "second body", bodies[1], { 18, 286, 764, 24 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.component->getBounds(), c.bounds);
        EXPECT_TRUE (c.component->isVisible());
    }
}

TEST (VeskAccountPanel, PreferredHeightCountsEveryRowAndTheOneRowOfAnEmptyOrFailedInbox)
{
    // Heights grow by 68 per row from a base of 354: one row gives 422, two 490, three 558. An
    // empty or failed inbox still takes one slot for its single text row, hence 422 with no
    // messages.
    const struct
    {
        const char* name;
        VeskCustomerInbox inbox;
        int height;
        std::size_t rows;
    } cases[] = {
        { "empty inbox", inboxOf ({}, 0), 422, 1 },
        { "failed fetch", failedInbox ("Messages currently unavailable."), 422, 1 },
        { "one message", inboxOf ({ message ("Support", "Hello", "Hi", true) }, 0), 422, 1 },
        { "two messages", twoMessages(), 490, 2 },
        { "three messages",
          inboxOf ({ message ("A", "1", "x", true), message ("B", "2", "y", true), message ("C", "3", "z", false) }, 1),
          558, 3 },
    };

    VeskAccountPanel panel;
    // A panel that has never been given an inbox has no row slot at all, only the base height.
    EXPECT_EQ (panel.preferredHeight(), 354) << "no rows before the first inbox";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel.setMessages (c.inbox);
        EXPECT_EQ (panel.preferredHeight(), c.height);
        // The same panel takes every case in turn, so this count also shows that each setMessages
        // replaces the earlier rows instead of adding to them.
        EXPECT_EQ (shownRows (panel).size(), c.rows) << "earlier rows are gone";
    }
}

TEST (VeskAccountPanel, ShowsHeaderAndRowTextsWithUnreadAndReadColours)
{
    VeskAccountPanel panel;
    panel.setMessages (twoMessages());

    // Unread messages get a [NEW] prefix and the success colour, read ones stay plain in the text
    // colour; a body with a timestamp gets two spaces and the date in brackets after it.
    EXPECT_EQ (inboxHeaderText (panel), "Support & Customer Inbox (1 unread)");
    const auto rows = shownRows (panel);
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].title, "[NEW] Billing" + kDash + "Your invoice");
    EXPECT_EQ (rows[0].titleColour, success);
    EXPECT_EQ (rows[0].body, "Paid in full.  (2025-03-04)");
    EXPECT_EQ (rows[1].title, "Support" + kDash + "Re: crash on load");
    EXPECT_EQ (rows[1].titleColour, text);
    EXPECT_EQ (rows[1].body, "Fixed in 2.1.") << "no timestamp: the body alone";

    // Fonts and the body colour, for the message rows and the empty-inbox row alike.
    for (const auto& inbox : { twoMessages(), inboxOf ({}, 0) })
    {
        panel.setMessages (inbox);
        for (auto* title : childrenWithId<juce::Label> (panel, "messageTitle"))
        {
            EXPECT_FLOAT_EQ (title->getFont().getHeight(), 14.5f);
            EXPECT_TRUE (title->getFont().isBold());
        }
        for (auto* body : childrenWithId<juce::Label> (panel, "messageBody"))
        {
            EXPECT_FLOAT_EQ (body->getFont().getHeight(), 13.0f);
            EXPECT_FALSE (body->getFont().isBold());
            EXPECT_EQ (body->findColour (juce::Label::textColourId), secondaryText);
        }
    }

    // The empty inbox was the last one set in the loop, so the panel now shows its single
    // placeholder row: secondary colour, fixed title and fixed body.
    const auto empty = shownRows (panel);
    ASSERT_EQ (empty.size(), 1u);
    EXPECT_EQ (empty[0].title, "Inbox  |  All messages read");
    EXPECT_EQ (empty[0].titleColour, secondaryText);
    EXPECT_EQ (empty[0].body, "No new support or billing messages.");
}

TEST (VeskAccountPanel, ShowsTheFirstTenCharactersOfTheTimestamp)
{
    // Bodies keep the first ten characters of createdAt, counted as characters, not bytes: the
    // multi-byte case is nine one-byte characters plus a two-byte one, so ten characters take
    // eleven bytes. The last case feeds eleven copies of one three-byte character and expects ten
    // of them (30 bytes), where a cut at byte 10 would leave three characters and a broken fourth.
    const struct
    {
        const char* name;
        std::string createdAt;
        juce::String body;
    } cases[] = {
        { "ISO timestamp", "2025-03-04T10:00:00Z", "Body  (2025-03-04)" },
        { "exactly ten", "2025-03-04", "Body  (2025-03-04)" },
        { "shorter than ten, shown whole", "2025-03", "Body  (2025-03)" },
        { "empty: the body alone", "", "Body" },
        // A byte cut at 10 would split the two-byte character that starts at byte 9.
        { "multi-byte character across byte 10", "2025-03-0\xc3\xa9T10:00",
          juce::String::fromUTF8 ("Body  (2025-03-0\xc3\xa9)") },
        { "three-byte characters only",
          "\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5"
          "\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5",
          juce::String::fromUTF8 ("Body  (\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5"
                                  "\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5)") },
    };

    VeskAccountPanel panel;
    // One panel serves every case; each single-message inbox replaces the previous row, so index 0
    // is the current case's row.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel.setMessages (inboxOf ({ message ("Support", "Subject", "Body", true, c.createdAt) }, 0));
        const auto rows = shownRows (panel);
        ASSERT_EQ (rows.size(), 1u);
        EXPECT_EQ (rows[0].body, c.body);
    }
}

TEST (VeskAccountPanel, SetContentFillsHeaderStatusAndFocusOrdersAndBusyDisablesOnlyRefresh)
{
    VeskAccountPanel panel;
    auto& refresh = buttonWithText (panel, "Refresh account");
    auto& manage = buttonWithText (panel, "Manage account online");
    auto& signOut = buttonWithText (panel, "Sign out of Vesk");

    // setContent takes the account name, the busy flag, the status line and the first focus
    // number; the three buttons take that number and the next two (7, 8, 9). Running busy before
    // idle also shows that idle enables Refresh again, and busy leaves Manage and Sign out
    // enabled.
    for (const bool busy : { true, false })
    {
        SCOPED_TRACE (busy ? "busy" : "idle");
        panel.setContent ("name@example.test", busy, "Refreshing your account...", 7);

        EXPECT_EQ (labelWithId (panel, "accountHeader").getText(), "Account  |  name@example.test");
        EXPECT_EQ (labelWithId (panel, "accountStatus").getText(), "Refreshing your account...");
        // The status label's accessible title carries the same text as the one drawn.
        EXPECT_EQ (labelWithId (panel, "accountStatus").getTitle(), "Refreshing your account...");
        EXPECT_EQ (refresh.getExplicitFocusOrder(), 7);
        EXPECT_EQ (manage.getExplicitFocusOrder(), 8);
        EXPECT_EQ (signOut.getExplicitFocusOrder(), 9);
        EXPECT_EQ (refresh.isEnabled(), ! busy);
        EXPECT_TRUE (manage.isEnabled());
        EXPECT_TRUE (signOut.isEnabled());
    }

    // Each button's accessible title equals its text and each takes keyboard focus; the colours
    // then set Manage apart (primary fill, ink text) from Refresh (card fill) and Sign out (text
    // colour).
    const struct
    {
        juce::TextButton* button;
        const char* title;
    } buttons[] = { { &refresh, "Refresh account" },
                    { &manage, "Manage account online" },
                    { &signOut, "Sign out of Vesk" } };
    for (const auto& b : buttons)
    {
        SCOPED_TRACE (b.title);
        EXPECT_EQ (b.button->getTitle(), b.title);
        EXPECT_TRUE (b.button->getWantsKeyboardFocus());
    }
    EXPECT_EQ (manage.getTooltip(), "Manage billing and sign out across account sessions on the website.");
    EXPECT_EQ (manage.findColour (juce::TextButton::buttonColourId), primary);
    EXPECT_EQ (manage.findColour (juce::TextButton::textColourOffId), ink);
    EXPECT_EQ (refresh.findColour (juce::TextButton::buttonColourId), card);
    EXPECT_EQ (signOut.findColour (juce::TextButton::textColourOffId), text);
}

TEST (VeskAccountPanel, EachButtonCallsItsOwnCallbackOnlyWhenSetAndEnabled)
{
    VeskAccountPanel panel;
    panel.setContent ("name@example.test", false, {}, 1);
    int refreshes = 0, signOuts = 0, manages = 0;

    // Unset callbacks: clicks do nothing.
    for (const char* text : { "Refresh account", "Manage account online", "Sign out of Vesk" })
        buttonWithText (panel, text).triggerClick();
    // triggerClick only posts the click, so the message loop is pumped for it to run; with no
    // callbacks set the three clicks must simply do nothing.
    test::pumpMessages();

    panel.onRefresh = [&] { ++refreshes; };
    panel.onSignOut = [&] { ++signOuts; };
    panel.onManageAccount = [&] { ++manages; };

    // Counts are cumulative: each row adds one click to its own counter and leaves the other two
    // as the previous row left them.
    const struct
    {
        const char* button;
        int refreshes, signOuts, manages;
    } clicks[] = {
        { "Refresh account", 1, 0, 0 },
        { "Manage account online", 1, 0, 1 },
        { "Sign out of Vesk", 1, 1, 1 },
    };
    for (const auto& c : clicks)
    {
        SCOPED_TRACE (c.button);
        buttonWithText (panel, c.button).triggerClick();
        test::pumpMessages();
        EXPECT_EQ (refreshes, c.refreshes);
        EXPECT_EQ (signOuts, c.signOuts);
        EXPECT_EQ (manages, c.manages);
    }

    // Busy disables Refresh, so its posted click reaches no callback and the count stays at the
    // one from the table.
    panel.setContent ("name@example.test", true, {}, 1);
    buttonWithText (panel, "Refresh account").triggerClick();
    test::pumpMessages();
    EXPECT_EQ (refreshes, 1) << "a busy panel's refresh does nothing";
}

TEST (VeskAccountPanel, AFailedFetchShowsItsErrorInPlaceOfTheMessages)
{
    const struct
    {
        const char* name;
        VeskCustomerInbox inbox;
        juce::String title;
    } cases[] = {
        { "unavailable", failedInbox ("Messages currently unavailable."), "Inbox  |  Messages currently unavailable." },
        { "request failed", failedInbox ("Messages request failed."), "Inbox  |  Messages request failed." },
        { "error beside messages",
          []
          {
              auto inbox = twoMessages();
              inbox.error = "Messages request failed.";
              return inbox;
          }(),
          "Inbox  |  Messages request failed." },
    };

    // Each case uses a new panel that first showed two message rows, so the checks show the error
    // row replaces them: one row, the error after "Inbox  |  ", attention colour, empty body, the
    // one-slot height of 422 and a header without an unread count. The third case shows an error
    // wins even when messages came with it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VeskAccountPanel panel;
        panel.setMessages (twoMessages());
        panel.setMessages (c.inbox);

        const auto rows = shownRows (panel);
        ASSERT_EQ (rows.size(), 1u);
        EXPECT_EQ (rows[0].title, c.title);
        EXPECT_EQ (rows[0].titleColour, attention);
        EXPECT_TRUE (rows[0].body.isEmpty());
        EXPECT_EQ (panel.preferredHeight(), 422);
        EXPECT_EQ (inboxHeaderText (panel), "Support & Customer Inbox");
    }

    // Without an error (a reply without messages, or the inbox cleared at sign-out): the usual row.
    VeskAccountPanel panel;
    // A failure followed by an inbox with neither error nor messages falls back to the normal
    // empty row; the error row does not outlive the inbox that carried it.
    panel.setMessages (failedInbox ("Messages currently unavailable."));
    panel.setMessages (VeskCustomerInbox{});
    const auto rows = shownRows (panel);
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].title, "Inbox  |  All messages read");
    EXPECT_EQ (rows[0].titleColour, secondaryText);
}

TEST (VeskAccountPanel, AnInboxThatBecomesEmptyDropsTheEarlierUnreadCount)
{
    VeskAccountPanel panel;
    EXPECT_EQ (inboxHeaderText (panel), "Support & Customer Inbox");

    const struct
    {
        const char* step;
        VeskCustomerInbox inbox;
        juce::String header;
    } steps[] = {
        { "first account's inbox", twoMessages(), "Support & Customer Inbox (1 unread)" },
        { "cleared at sign-out", VeskCustomerInbox{}, "Support & Customer Inbox" },
        { "next account, three unread",
          inboxOf ({ message ("A", "1", "x", false), message ("B", "2", "y", false), message ("C", "3", "z", false) },
                   3),
          "Support & Customer Inbox (3 unread)" },
        { "a reply without messages", inboxOf ({}, 3), "Support & Customer Inbox" },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.step);
        // Only the inbox set last decides the header: an empty message list drops the count even
        // though inboxOf was given 3, as the last step shows.
        panel.setMessages (s.inbox);
        EXPECT_EQ (inboxHeaderText (panel), s.header);
    }
}

//==============================================================================
TEST (VeskAccountPanel, DrawsACardBehindEachRowAndItsTexts)
{
    VeskAccountPanel panel;
    panel.setContent ("name@example.test", false, "Your account is up to date.", 1);
    panel.setMessages (twoMessages());
    panel.setBounds (0, 0, 800, panel.preferredHeight());
    const auto image = test::renderComponent (panel);
    test::keepRenderIfAsked (image, "account-panel");

    // Cards 60 high in the middle of their 68-pixel slots (184 and 252), over the full width.
    for (const int slotTop : { 184, 252 })
    {
        // Sample points within a slot: +1 and +66 fall in the background gaps, +7 lies on the card
        // above the title label that starts at +10, +34 at x 790 is the card's middle near its
        // right edge; y 330 lies below the second slot, which ends at 320.
        SCOPED_TRACE (slotTop);
        EXPECT_TRUE (test::coloursNear (image.getPixelAt (790, slotTop + 34), card)) << "card fill";
        EXPECT_TRUE (test::coloursNear (image.getPixelAt (400, slotTop + 7), card)) << "card fill above the title";
        EXPECT_TRUE (test::coloursNear (image.getPixelAt (400, slotTop + 1), ink)) << "gap above the card";
        EXPECT_TRUE (test::coloursNear (image.getPixelAt (400, slotTop + 66), ink)) << "gap below the card";
    }
    EXPECT_TRUE (test::coloursNear (image.getPixelAt (400, 330), ink)) << "nothing under the last row";

    const struct
    {
        const char* name;
        juce::Rectangle<int> area;
    } texts[] = {
        { "header", { 0, 0, 400, 38 } },
        { "status", { 0, 38, 400, 54 } },
        { "refresh button text", { 20, 100, 105, 20 } },
        { "manage button text", { 175, 100, 150, 20 } },
        { "inbox header", { 0, 154, 400, 30 } },
        { "first title", { 18, 194, 300, 24 } },
        { "first body", { 18, 218, 300, 24 } },
        { "second title", { 18, 262, 300, 24 } },
        { "second body", { 18, 286, 300, 24 } },
    };
    // Texts are only checked for some detail, so the areas cover the left part of each band where
    // the texts start; the button areas sit inside Refresh (0 to 145) and Manage (155 to 345).
    for (const auto& t : texts)
    {
        SCOPED_TRACE (t.name);
        EXPECT_TRUE (test::areaHasDetail (image, t.area));
    }
}

TEST (VeskAccountPanel, DrawsAFailedFetchInTheAttentionColour)
{
    VeskAccountPanel panel;
    panel.setContent ("name@example.test", false, {}, 1);
    panel.setMessages (failedInbox ("Messages currently unavailable."));
    panel.setBounds (0, 0, 800, panel.preferredHeight());
    const auto image = test::renderComponent (panel);
    test::keepRenderIfAsked (image, "account-panel-failed-inbox");

    // Text pixels close to the attention colour in the title; none in the empty body.
    int attentionPixels = 0;
    // Scans the first title label's band (y 194 to 218, x 18 to 400) for pixels within 24 of the
    // attention colour; more than 20 shows the error text was drawn in that colour, not merely
    // present.
    for (int y = 194; y < 218; ++y)
        for (int x = 18; x < 400; ++x)
            if (test::coloursNear (image.getPixelAt (x, y), attention, 24))
                ++attentionPixels;
    EXPECT_GT (attentionPixels, 20);
    // The empty body's band must be pure card fill: not one pixel may differ, so nothing is drawn
    // where a body would be.
    EXPECT_EQ (test::pixelsDifferentFrom (image, { 18, 220, 700, 20 }, card), 0);
}

//==============================================================================
// Controls kept across the owner's rebuilds

struct AccountContent
{
    juce::String status = "Your account is up to date.";
    bool busy = false;
    VeskCustomerInbox inbox = twoMessages();

    // Applies the account first and the inbox second, with focus numbers from 10; const, so one
    // value can be applied to several panels.
    void setOn (VeskAccountPanel& panel) const
    {
        panel.setContent ("ada@example.com", busy, status, 10);
        panel.setMessages (inbox);
    }
};

TEST (VeskAccountPanelKept, ButtonsAndRowsThatStillShowTheSameAreKeptAndAPressSplitByARebuildClicks)
{
    const struct
    {
        const char* name;
        std::function<void (AccountContent&)> change;
        std::size_t rows;
    } changes[] = {
        { "the same content", [] (AccountContent&) {}, 2 },
        { "the status line", [] (AccountContent& c) { c.status = "Checking your account..."; }, 2 },
        { "the second message read", [] (AccountContent& c) { c.inbox.messages[0].read = true; }, 2 },
        { "a message added at the end",
          [] (AccountContent& c) { c.inbox.messages.push_back (message ("Billing", "Receipt", "Thanks.", false)); },
          3 },
        { "the last message gone", [] (AccountContent& c) { c.inbox.messages.pop_back(); }, 1 },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        // For each change: show `before`, hold SafePointers to Refresh and the first row's labels
        // (they turn null if the component is deleted), then show `after` and check that the same
        // components remain, in the same place, with the new row count.
        const AccountContent before;
        auto after = before;
        change.change (after);

        VeskAccountPanel panel;
        panel.setBounds (0, 0, 800, 700);
        before.setOn (panel);
        const juce::Component::SafePointer<juce::Button> refresh (&buttonWithText (panel, "Refresh account"));
        const juce::Component::SafePointer<juce::Label> firstTitle (
            childrenWithId<juce::Label> (panel, "messageTitle")[0]);
        const juce::Component::SafePointer<juce::Label> firstBody (
            childrenWithId<juce::Label> (panel, "messageBody")[0]);
        const auto firstBounds = firstTitle->getBounds();

        after.setOn (panel);
        ASSERT_NE (firstTitle, nullptr) << "the first row is still there";
        ASSERT_NE (firstBody, nullptr);
        EXPECT_EQ (childrenWithId<juce::Label> (panel, "messageTitle")[0], firstTitle.getComponent());
        EXPECT_EQ (firstTitle->getBounds(), firstBounds);
        EXPECT_EQ (childrenWithId<juce::Label> (panel, "messageTitle").size(), change.rows);
        // Focus numbers stay the ones setContent hands out from 10, so keeping the buttons does
        // not shift them.
        EXPECT_EQ (test::explicitFocusOrders (panel), (std::vector<int>{ 10, 12, 11 }));

        // What shows is what a panel given only the new content shows.
        VeskAccountPanel fresh;
        // Comparing with a panel that only ever saw `after` catches a kept control still drawing
        // something from `before`.
        fresh.setBounds (0, 0, 800, 700);
        after.setOn (fresh);
        const auto expected = test::renderComponent (fresh);
        EXPECT_EQ (test::pixelsDifferentBetween (test::renderComponent (panel), expected), 0);

        // Back to `before`, then press Refresh, switch to `after` between press and release, and
        // release: the kept button must report exactly one click to onRefresh.
        before.setOn (panel);
        int refreshes = 0;
        panel.onRefresh = [&refreshes] { ++refreshes; };
        ASSERT_TRUE (test::pressAcross (*refresh, [&] { after.setOn (panel); }));
        EXPECT_EQ (refreshes, 1);
    }
}

TEST (VeskAccountPanelKept, TheSameContentRepaintsNothingAndANewStatusOnlyItsLine)
{
    VeskAccountPanel panel;
    panel.setBounds (0, 0, 800, 700);
    // Made visible because JUCE drops repaint requests of a hidden component, so the record would
    // see none even when the panel changed.
    panel.setVisible (true);
    AccountContent content;
    content.setOn (panel);

    // The record collects areas repainted from here on; any() tells whether there were any,
    // united() gives their combined bounds.
    test::RepaintRecord record (panel);
    content.setOn (panel);
    EXPECT_FALSE (record.any()) << "nothing changed, nothing to paint";

    content.status = "Checking your account...";
    content.setOn (panel);
    ASSERT_TRUE (record.any());
    // A new status line repaints nothing outside the status label.
    EXPECT_TRUE (labelWithId (panel, "accountStatus").getBounds().contains (record.united()));

    // A message read repaints its own row only.
    record.clear();
    content.inbox.messages[0].read = true;
    content.setOn (panel);
    ASSERT_TRUE (record.any());
    const auto firstTitle = childrenWithId<juce::Label> (panel, "messageTitle")[0]->getBounds();
    // Only the first row may be repainted for its read flag: no repaint reaches below the bottom
    // of its body label.
    EXPECT_TRUE (firstTitle.contains (record.united().getIntersection (firstTitle)));
    EXPECT_LE (record.united().getBottom(), childrenWithId<juce::Label> (panel, "messageBody")[0]->getBottom());
}

TEST (VeskAccountPanelKept, AButtonWhoseOwnCallbackSetsNewContentFinishesCleanly)
{
    for (const bool byMouse : { false, true })
    {
        SCOPED_TRACE (byMouse ? "released by the mouse" : "by triggerClick");
        VeskAccountPanel panel;
        panel.setBounds (0, 0, 800, 700);
        AccountContent content;
        content.setOn (panel);

        // As the owner does: the refresh starts work, which disables the button in its own click
        // and empties the inbox, deleting the labels of the second row.
        int refreshes = 0;
        panel.onRefresh = [&]
        {
            ++refreshes;
            AccountContent working;
            working.busy = true;
            working.inbox = {};
            working.setOn (panel);
        };
        auto& refresh = buttonWithText (panel, "Refresh account");
        if (byMouse)
            ASSERT_TRUE (test::pressAcross (refresh, [] {}));
        else
            refresh.triggerClick();
        test::pumpMessages();
        // Whether the click came posted or from a real mouse press, it must end with one callback,
        // Refresh disabled by its own click and the single empty-inbox row in place of the two
        // message rows.
        EXPECT_EQ (refreshes, 1);
        EXPECT_FALSE (refresh.isEnabled());
        EXPECT_EQ (childrenWithId<juce::Label> (panel, "messageTitle").size(), 1u);
    }
}

} // namespace
} // namespace quillfen::vesk
