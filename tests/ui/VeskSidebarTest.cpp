/*
 * Checks VeskSidebar, which turns a list of VeskNavItem entries into one button row per top-level
 * item. It numbers the rows' explicit focus orders from a given start and returns the next free
 * one, lays the rows out by its own height, reports clicks through onNavigate with the item's id,
 * and paints panel, divider, rows and pills. The helpers build a five-item shell list whose two
 * level-1 product items the sidebar must drop. The rebuild tests set items again over live rows.
 * They check that a row whose id survives is the same component, keeps a press begun before the
 * rebuild, repaints only where it changed and paints like a freshly built row.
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

using namespace theme::palette;
using test::coloursNear;
using test::over;

// Builds one navigation item; the accessible name is always the label plus " page", which the
// first test reads back as each row's title.
VeskNavItem navItem (VeskNavKind kind, std::string id, std::string label, std::int32_t level = 0, bool selected = false,
                     std::string pill = {})
{
    VeskNavItem item;
    item.kind = kind;
    item.id = id;
    item.label = label;
    item.accessibleName = label + " page";
    item.level = level;
    item.selected = selected;
    item.pill = std::move (pill);
    return item;
}

/** Home (selected), Plugins, two product items of level 1, and Account with a pill. */
std::vector<VeskNavItem> shellItems()
{
    // Only Home, Plugins and Account are level 0, so a sidebar given this list shows three rows in
    // that order, with Home toggled.
    return {
        navItem (VeskNavKind::home, "family", "Home", 0, true),
        navItem (VeskNavKind::plugins, "plugins", "Plugins"),
        navItem (VeskNavKind::product, "product:marrow-comp", "Marrow Compressor", 1, false, "Not installed"),
        navItem (VeskNavKind::product, "product:lumen-eq", "Lumen Equalizer", 1),
        navItem (VeskNavKind::account, "account", "Account", 0, false, "New"),
    };
}

// Rows are the sidebar's direct children in display order. The dynamic_cast yields null for a
// child that is not a button, and getChildComponent yields null for an index out of range, so
// callers that dereference the result rely on that row existing.
juce::Button* rowAt (VeskSidebar& sidebar, int index)
{
    return dynamic_cast<juce::Button*> (sidebar.getChildComponent (index));
}

TEST (VeskSidebar, KeepsOnlyTopLevelItemsAndHandsOnTheNextFocusOrder)
{
    VeskSidebar sidebar;
    sidebar.setBounds (0, 0, 300, 700);

    // setItems returns the focus order after the last row: starting at 7 with three top-level rows
    // gives 7, 8 and 9, and returns 10.
    EXPECT_EQ (sidebar.setItems (shellItems(), 7), 10);
    ASSERT_EQ (sidebar.getNumChildComponents(), 3);
    // preferredHeight grows with the rows: 446 here against 242 with none below, so each of the
    // three rows adds 68.
    EXPECT_EQ (sidebar.preferredHeight(), 446);

    const struct
    {
        const char* label;
        const char* accessibleName;
        int focusOrder;
        bool toggled;
    } expected[] = { { "Home", "Home page", 7, true },
                     { "Plugins", "Plugins page", 8, false },
                     { "Account", "Account page", 9, false } };
    // Rows follow the items' order, and each takes label, accessible name and selection from its
    // item.
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (expected[i].label);
        auto* row = rowAt (sidebar, i);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->getButtonText(), expected[i].label);
        EXPECT_EQ (row->getTitle(), expected[i].accessibleName);
        EXPECT_EQ (row->getExplicitFocusOrder(), expected[i].focusOrder);
        EXPECT_EQ (row->getToggleState(), expected[i].toggled);
        EXPECT_TRUE (row->getWantsKeyboardFocus());
        EXPECT_TRUE (row->isVisible());
    }

    // Only items of level 1: no rows at all.
    auto products = shellItems();
    // Every item is made level 1, so none qualifies as a row.
    for (auto& item : products)
        item.level = 1;
    // With no top-level item no focus order is used, so the start, 4, comes back unchanged, and
    // the earlier rows are removed.
    EXPECT_EQ (sidebar.setItems (products, 4), 4);
    EXPECT_EQ (sidebar.getNumChildComponents(), 0);
    EXPECT_EQ (sidebar.preferredHeight(), 242);
}

TEST (VeskSidebar, ShowsTheModelsNavigationWithoutItsProductItems)
{
    VeskViewInputs inputs;
    // The model's navigation for the plugins page includes product items, so the sidebar must
    // filter by level rather than take the list as it is.
    const auto navigation = buildVeskNavigation (inputs, "plugins");
    ASSERT_GT (navigation.size(), 3u) << "the plug-ins page lists product items";

    VeskSidebar sidebar;
    sidebar.setBounds (0, 0, 300, 700);
    // Three rows from focus order 1 return 4; the model marks Plugins selected, which makes it the
    // toggled row.
    EXPECT_EQ (sidebar.setItems (navigation, 1), 4);
    ASSERT_EQ (sidebar.getNumChildComponents(), 3);
    EXPECT_EQ (rowAt (sidebar, 0)->getButtonText(), "Home");
    EXPECT_EQ (rowAt (sidebar, 1)->getButtonText(), "Plugins");
    EXPECT_TRUE (rowAt (sidebar, 1)->getToggleState());
    EXPECT_EQ (rowAt (sidebar, 2)->getButtonText(), "Account");
}

TEST (VeskSidebar, RowHeightFollowsTheSidebarHeightWithinLimits)
{
    // Each case gives the sidebar height, the expected row height and the three row tops. Rows
    // start at y 162 and step by the row height plus 12: 48 + 12 = 60, 58 + 12 = 70, 52 + 12 = 64.
    const struct
    {
        int height;
        int rowHeight;
        int y[3];
    } cases[] = { { 600, 48, { 162, 222, 282 } },
                  { 870, 58, { 162, 232, 302 } },
                  { 780, 52, { 162, 226, 290 } },
                  { 2000, 58, { 162, 232, 302 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        VeskSidebar sidebar;
        // Items are set before the bounds here, so the layout must also run on resize, not only on
        // setItems.
        sidebar.setItems (shellItems(), 0);
        sidebar.setBounds (0, 0, 280, c.height);
        // Rows span the width less 16 on each side: 280 - 32 = 248. A height of 600 gives the
        // lower limit, 48; 870 and 2000 give the upper limit, 58; 780 gives a value between them.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (rowAt (sidebar, i)->getBounds(), juce::Rectangle<int> (16, c.y[i], 248, c.rowHeight));
    }

    VeskSidebar narrow;
    narrow.setItems (shellItems(), 0);
    narrow.setBounds (0, 0, 20, 600);
    // A 20-wide sidebar would leave 20 - 32 = -12 for a row; the row width is clamped to 0 rather
    // than going negative.
    EXPECT_EQ (rowAt (narrow, 0)->getWidth(), 0);
}

TEST (VeskSidebar, ClickingARowNavigatesToItsId)
{
    VeskSidebar sidebar;
    sidebar.setBounds (0, 0, 300, 700);
    sidebar.setItems (shellItems(), 0);

    std::vector<juce::String> asked;
    // The callback receives the clicked row's item id, not its label: Account reports "account"
    // and Home reports "family".
    sidebar.onNavigate = [&] (juce::String id) { asked.push_back (id); };
    rowAt (sidebar, 2)->triggerClick();
    rowAt (sidebar, 0)->triggerClick();
    // Checking only after pumping messages makes the test hold whether the callback runs inside
    // the click or later from the message queue.
    test::pumpMessages();
    EXPECT_EQ (asked, (std::vector<juce::String>{ "account", "family" }));

    // Without a callback a click does nothing.
    sidebar.onNavigate = nullptr;
    // With onNavigate cleared, a click must call nothing, so the list stays at two.
    rowAt (sidebar, 1)->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (asked.size(), 2u);
}

TEST (VeskSidebar, AClickWhoseCallbackRebuildsTheRowsFinishesCleanly)
{
    VeskSidebar sidebar;
    sidebar.setBounds (0, 0, 300, 700);
    sidebar.setItems (shellItems(), 0);

    std::vector<juce::String> asked;
    // This callback deletes the row whose click is still in progress and reassigns the
    // std::function it is running from. The test checks that the click still ends with one report
    // and a working new callback.
    sidebar.onNavigate = [&] (juce::String id)
    {
        asked.push_back (id);
        // As the owner does: select the page, then rebuild, deleting the clicked row; and replace the
        // callback that is running.
        auto items = shellItems();
        // Moving the selection from Home to Account lets the test see that the rebuilt rows carry
        // the new state.
        items[0].selected = false;
        items[4].selected = true;
        sidebar.setItems (items, 0);
        sidebar.onNavigate = [&] (juce::String next) { asked.push_back ("again " + next); };
    };

    rowAt (sidebar, 2)->triggerClick();
    test::pumpMessages();
    // One report: the click was reported once, even though its row and the callback were replaced
    // during it.
    ASSERT_EQ (asked, (std::vector<juce::String>{ "account" }));
    ASSERT_EQ (sidebar.getNumChildComponents(), 3);
    EXPECT_TRUE (rowAt (sidebar, 2)->getToggleState());

    // The next click must reach the callback installed inside the first one, hence "again
    // account".
    rowAt (sidebar, 2)->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (asked, (std::vector<juce::String>{ "account", "again account" }));
}

//==============================================================================
// Rebuilds: the owner sets the items again on every tick of its work

/** The shell's items with only the index-th selected. */
std::vector<VeskNavItem> selecting (std::size_t index)
{
    // index must be below the five items of shellItems, because operator[] does no bounds check.
    auto items = shellItems();
    for (auto& item : items)
        item.selected = false;
    items[index].selected = true;
    return items;
}

// Removes every item with the given id; an id not in the list leaves the list unchanged.
std::vector<VeskNavItem> without (std::vector<VeskNavItem> items, const std::string& id)
{
    std::erase_if (items, [&] (const VeskNavItem& item) { return item.id == id; });
    return items;
}

TEST (VeskSidebarRebuild, ARowThatStillShowsItsItemStaysWithItsPressAndFocusOrder)
{
    // Two variants that each change one row's visible content only: Account's pill, and Plugins'
    // label under the same id.
    auto accountPill = shellItems();
    accountPill[4].pill = "2 new";
    auto pluginsRenamed = shellItems();
    pluginsRenamed[1].label = "All plug-ins";

    // The Plugins row is pressed before the rebuild and released after it, over the same place.
    using Repaint = test::RepaintWatcher::Expected;
    // The rows, 48 high in a sidebar 700 high: Home, Plugins, Account.
    const juce::Rectangle<int> home (16, 162, 268, 48), plugins (16, 222, 268, 48), account (16, 282, 268, 48);
    // In each case the sidebar is rebuilt while the Plugins row is held down. Each case gives the
    // expected focus orders, where the rebuild may repaint and the label the pressed row shows
    // afterwards.
    const struct
    {
        const char* name;
        std::vector<VeskNavItem> items;
        int firstFocusOrder;
        std::vector<int> focusOrders;
        Repaint repaint;
        const char* pressedLabel;
    } cases[] = {
        { "the same items", shellItems(), 1, { 1, 2, 3 }, Repaint::nothing(), "Plugins" },
        { "the same items, later focus orders", shellItems(), 7, { 7, 8, 9 }, Repaint::nothing(), "Plugins" },
        { "another row selected", selecting (4), 1, { 1, 2, 3 }, Repaint::within ({ home, account }), "Plugins" },
        { "another row's pill changed", accountPill, 1, { 1, 2, 3 }, Repaint::within ({ account }), "Plugins" },
        { "the pressed row selected", selecting (1), 1, { 1, 2, 3 }, Repaint::within ({ home, plugins }), "Plugins" },
        { "the pressed row relabelled", pluginsRenamed, 1, { 1, 2, 3 }, Repaint::within ({ plugins }), "All plug-ins" },
        // Rows come or go: the sidebar lays out and repaints.
        { "another row gone", without (shellItems(), "family"), 1, { 1, 2 }, Repaint::anything(), "Plugins" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VeskSidebar sidebar;
        sidebar.setBounds (0, 0, 300, 700);
        test::RepaintWatcher watcher (sidebar);
        // Every case starts from the full shell list, so Plugins is row 1 and focus orders run 1,
        // 2, 3.
        sidebar.setItems (shellItems(), 1);
        std::vector<juce::String> asked;
        sidebar.onNavigate = [&] (juce::String id) { asked.push_back (id); };

        std::vector<juce::Component::SafePointer<juce::Button>> before;
        for (int i = 0; i < 3; ++i)
            before.emplace_back (rowAt (sidebar, i));
        // A SafePointer becomes null if its row is deleted, which is how the test tells a kept row
        // from a replaced one.
        const juce::Component::SafePointer<juce::Component> pressed (before[1].getComponent());
        test::pressOn (*pressed);
        // Taking the repaints recorded so far, after the press, leaves only those caused by
        // setItems for the check below.
        watcher.take();

        // The return is always the start plus the number of top-level rows, for example 7 + 3 = 10
        // in the second case.
        EXPECT_EQ (sidebar.setItems (c.items, c.firstFocusOrder),
                   c.firstFocusOrder + static_cast<int> (c.focusOrders.size()));
        // Selection changes repaint the old and new selected rows, a pill or label change only its
        // own row, and identical items nothing.
        EXPECT_TRUE (watcher.repainted (c.repaint));

        // The release goes through the same SafePointer, so it reaches the kept row only if the
        // rebuild did not delete it.
        test::releaseOn (pressed);
        test::pumpMessages();
        EXPECT_EQ (asked, std::vector<juce::String>{ "plugins" }) << "the press split by the rebuild is a click";

        ASSERT_NE (before[1].getComponent(), nullptr) << "the pressed row was replaced";
        EXPECT_EQ (before[1]->getButtonText(), c.pressedLabel);
        EXPECT_EQ (test::explicitFocusOrders (sidebar), c.focusOrders);
        // Only the case without Home has two rows; there before[0] must be deleted, and the kept
        // rows shift down one index.
        const auto homeGone = c.focusOrders.size() == 2;
        for (int i = 0; i < 3; ++i)
        {
            if (homeGone && i == 0)
            {
                EXPECT_EQ (before[0].getComponent(), nullptr) << "the row of the item that went";
            }
            else
            {
                // Kept rows must be the very same components, in the same relative order.
                EXPECT_EQ (rowAt (sidebar, homeGone ? i - 1 : i), before[static_cast<std::size_t> (i)].getComponent());
            }
        }
    }
}

TEST (VeskSidebarRebuild, ChangedItemsReplaceOnlyTheirRowsAndFollowTheNewOrder)
{
    VeskSidebar sidebar;
    sidebar.setBounds (0, 0, 300, 700);
    sidebar.setItems (shellItems(), 1);
    juce::Component::SafePointer<juce::Button> home (rowAt (sidebar, 0));
    juce::Component::SafePointer<juce::Button> plugins (rowAt (sidebar, 1));
    juce::Component::SafePointer<juce::Button> account (rowAt (sidebar, 2));

    // Account leaves, a Settings row comes in first, Plugins moves before Home.
    auto items = shellItems();
    // Account is replaced by an item with a new id, even though its kind stays the same, so the
    // Account row must be deleted: rows are matched by id.
    items[4] = navItem (VeskNavKind::account, "settings", "Settings");
    std::swap (items[0], items[1]);
    // After the swap the list is Plugins, Home, two products and Settings; rotating by four puts
    // Settings first, so the top-level order becomes Settings, Plugins, Home.
    std::rotate (items.begin(), items.begin() + 4, items.end());
    // Three rows from focus order 5 return 8.
    ASSERT_EQ (sidebar.setItems (items, 5), 8);

    EXPECT_EQ (account.getComponent(), nullptr);
    ASSERT_EQ (sidebar.getNumChildComponents(), 3);
    EXPECT_EQ (rowAt (sidebar, 0)->getButtonText(), "Settings");
    ASSERT_EQ (rowAt (sidebar, 1), plugins.getComponent());
    ASSERT_EQ (rowAt (sidebar, 2), home.getComponent());
    EXPECT_EQ (test::explicitFocusOrders (sidebar), (std::vector<int>{ 5, 6, 7 }));
    // Laid out in the new order, and the kept rows answer with their own ids.
    EXPECT_EQ (rowAt (sidebar, 0)->getY(), 162);
    // Kept rows move to their new slots: Plugins from 222 stays at 222 as the second row, and Home
    // moves down from 162 to 282.
    EXPECT_EQ (plugins->getY(), 222);
    EXPECT_EQ (home->getY(), 282);
    // Home keeps the selection its item still carries.
    EXPECT_TRUE (home->getToggleState());

    std::vector<juce::String> asked;
    sidebar.onNavigate = [&] (juce::String id) { asked.push_back (id); };
    for (int i = 0; i < 3; ++i)
        rowAt (sidebar, i)->triggerClick();
    test::pumpMessages();
    // Ids follow the items, not the slots, so the moved rows still report their own ids.
    EXPECT_EQ (asked, (std::vector<juce::String>{ "settings", "plugins", "family" }));
}

TEST (VeskSidebarRebuild, RowsUpdatedInPlacePaintAsNewRows)
{
    // Changes kind, label, pill and selection at once, so every in-place update must paint exactly
    // like a row built from scratch.
    auto changed = selecting (4);
    changed[0].kind = VeskNavKind::account;
    changed[1].label = "All plug-ins";
    changed[4].pill = "3 new";

    VeskSidebar updated;
    updated.setBounds (0, 0, 300, 700);
    updated.setItems (shellItems(), 1);
    updated.setItems (changed, 1);
    VeskSidebar fresh;
    fresh.setBounds (0, 0, 300, 700);
    fresh.setItems (changed, 1);
    // Both sidebars share bounds and items, so any leftover from the first items would show as a
    // pixel difference.
    EXPECT_TRUE (test::samePixels (test::renderComponent (updated), test::renderComponent (fresh)));
}

TEST (VeskSidebarRebuild, AClickWhoseCallbackSetsTheItemsAgainFinishesCleanly)
{
    // Released by the mouse, as a user clicks: the owner selects the page and rebuilds at once.
    const struct
    {
        const char* name;
        std::vector<VeskNavItem> items;
        int rows;
    } cases[] = {
        { "the same items", shellItems(), 3 },
        { "the clicked row selected", selecting (1), 3 },
        { "the clicked row gone", without (shellItems(), "plugins"), 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VeskSidebar sidebar;
        sidebar.setBounds (0, 0, 300, 700);
        // The press and release here go through the mouse helpers, as a user's click would, and
        // the callback rebuilds during that click.
        sidebar.setVisible (true);
        sidebar.setItems (shellItems(), 1);

        std::vector<juce::String> asked;
        sidebar.onNavigate = [&] (juce::String id)
        {
            asked.push_back (id);
            // Setting the items again from inside the callback covers rebuilding the clicked row
            // unchanged, changed or gone.
            sidebar.setItems (c.items, 1);
            sidebar.onNavigate = [&] (juce::String next) { asked.push_back ("again " + next); };
        };
        const juce::Component::SafePointer<juce::Component> pressed (rowAt (sidebar, 1));
        test::pressOn (*pressed);
        test::releaseOn (pressed);
        test::pumpMessages();
        ASSERT_EQ (asked, std::vector<juce::String>{ "plugins" });
        // The "gone" case leaves two rows, Home and Account; the others keep three.
        ASSERT_EQ (sidebar.getNumChildComponents(), c.rows);

        // Row 0 is Home in every case, and its click must reach the callback set inside the first
        // one, giving "again family".
        rowAt (sidebar, 0)->triggerClick();
        test::pumpMessages();
        EXPECT_EQ (asked, (std::vector<juce::String>{ "plugins", "again family" }));
    }
}

TEST (VeskSidebar, PaintsPanelDividerAndRowsInTheirColours)
{
    VeskSidebar sidebar;
    sidebar.setBounds (0, 0, 300, 700);
    sidebar.setItems (shellItems(), 0);
    // Forcing the over state on Plugins gives its hover fill without a real mouse.
    rowAt (sidebar, 1)->setState (juce::Button::buttonOver);
    const auto image = test::renderComponent (sidebar);
    test::keepRenderIfAsked (image, "sidebar-300x700");

    // Rows are 48 high at y 162, 222, 282 and 16..284 wide; the labels start at x 64.
    EXPECT_TRUE (coloursNear (image.getPixelAt (8, 400), panel)) << "panel";
    // The divider is the last column, x 299, drawn as the outline colour at 70% over the panel.
    EXPECT_TRUE (coloursNear (image.getPixelAt (299, 400), over (panel, outline.withAlpha (0.7f)))) << "divider";
    // x 250 lies inside the rows, 16..284, and right of labels that start at 64, so only the row
    // fill shows there.
    EXPECT_TRUE (coloursNear (image.getPixelAt (250, 186), primary)) << "selected row, right of its label";
    EXPECT_TRUE (coloursNear (image.getPixelAt (250, 246), hover)) << "row under the mouse";
    // x 150 in the Account row falls between its label and its pill, so the fill is the card
    // colour at 72% over the panel.
    EXPECT_TRUE (coloursNear (image.getPixelAt (150, 306), over (panel, card.withAlpha (0.72f))))
        << "unselected row, right of its label and left of its pill";

    // The logo area is checked with a detail threshold of 200; the text areas use the helper's
    // default.
    EXPECT_TRUE (test::areaHasDetail (image, { 22, 28, 256, 82 }, 200)) << "logo";
    EXPECT_TRUE (test::areaHasDetail (image, { 22, 112, 256, 18 })) << "caption";
    EXPECT_TRUE (test::areaHasDetail (image, { 64, 162, 80, 48 })) << "selected label";
    EXPECT_TRUE (test::areaHasDetail (image, { 64, 282, 80, 48 })) << "unselected label";
    // The Account row's icon sits at x 24..48, left of the label at 64, inside the row's y
    // 282..330.
    EXPECT_TRUE (test::areaHasDetail (image, { 24, 296, 24, 20 })) << "account icon";
}

TEST (VeskSidebar, DrawsAPillOnlyInRowsAtLeast260Wide)
{
    // The pill's fill (the hover colour) appears nowhere else right of an unselected row's label.
    const auto pillPixels = [] (int sidebarWidth)
    {
        // The sidebar width sets the row width, width - 32, so the two calls below land on either
        // side of the pill limit.
        VeskSidebar sidebar;
        sidebar.setBounds (0, 0, sidebarWidth, 700);
        sidebar.setItems (shellItems(), 0);
        const auto image = test::renderComponent (sidebar);
        // Counts hover-coloured pixels, with a tolerance of 1, in a band of the Account row from x
        // 180 to 22 short of the right edge; Account's pill reads "New".
        int count = 0;
        // Inside the Account row, right of its label and clear of its outline.
        for (int y = 298; y < 314; ++y)
            for (int x = 180; x < sidebarWidth - 22; ++x)
                if (coloursNear (image.getPixelAt (x, y), hover, 1))
                    ++count;
        return count;
    };

    EXPECT_EQ (pillPixels (291), 0) << "row 259 wide";
    // 292 - 32 = 260 is the narrowest row that draws the pill, and over 100 matching pixels shows
    // a real fill; at 259 none may appear.
    EXPECT_GT (pillPixels (292), 100) << "row 260 wide";
}

} // namespace
} // namespace quillfen::vesk
