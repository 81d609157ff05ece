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
    return {
        navItem (VeskNavKind::home, "family", "Home", 0, true),
        navItem (VeskNavKind::plugins, "plugins", "Plugins"),
        navItem (VeskNavKind::product, "product:marrow-comp", "Marrow Compressor", 1, false, "Not installed"),
        navItem (VeskNavKind::product, "product:lumen-eq", "Lumen Equalizer", 1),
        navItem (VeskNavKind::account, "account", "Account", 0, false, "New"),
    };
}

juce::Button* rowAt (VeskSidebar& sidebar, int index)
{
    return dynamic_cast<juce::Button*> (sidebar.getChildComponent (index));
}

TEST (VeskSidebar, KeepsOnlyTopLevelItemsAndHandsOnTheNextFocusOrder)
{
    VeskSidebar sidebar;
    sidebar.setBounds (0, 0, 300, 700);

    EXPECT_EQ (sidebar.setItems (shellItems(), 7), 10);
    ASSERT_EQ (sidebar.getNumChildComponents(), 3);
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
    for (auto& item : products)
        item.level = 1;
    EXPECT_EQ (sidebar.setItems (products, 4), 4);
    EXPECT_EQ (sidebar.getNumChildComponents(), 0);
    EXPECT_EQ (sidebar.preferredHeight(), 242);
}

TEST (VeskSidebar, ShowsTheModelsNavigationWithoutItsProductItems)
{
    VeskViewInputs inputs;
    const auto navigation = buildVeskNavigation (inputs, "plugins");
    ASSERT_GT (navigation.size(), 3u) << "the plug-ins page lists product items";

    VeskSidebar sidebar;
    sidebar.setBounds (0, 0, 300, 700);
    EXPECT_EQ (sidebar.setItems (navigation, 1), 4);
    ASSERT_EQ (sidebar.getNumChildComponents(), 3);
    EXPECT_EQ (rowAt (sidebar, 0)->getButtonText(), "Home");
    EXPECT_EQ (rowAt (sidebar, 1)->getButtonText(), "Plugins");
    EXPECT_TRUE (rowAt (sidebar, 1)->getToggleState());
    EXPECT_EQ (rowAt (sidebar, 2)->getButtonText(), "Account");
}

TEST (VeskSidebar, RowHeightFollowsTheSidebarHeightWithinLimits)
{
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
        sidebar.setItems (shellItems(), 0);
        sidebar.setBounds (0, 0, 280, c.height);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (rowAt (sidebar, i)->getBounds(), juce::Rectangle<int> (16, c.y[i], 248, c.rowHeight));
    }

    VeskSidebar narrow;
    narrow.setItems (shellItems(), 0);
    narrow.setBounds (0, 0, 20, 600);
    EXPECT_EQ (rowAt (narrow, 0)->getWidth(), 0);
}

TEST (VeskSidebar, ClickingARowNavigatesToItsId)
{
    VeskSidebar sidebar;
    sidebar.setBounds (0, 0, 300, 700);
    sidebar.setItems (shellItems(), 0);

    std::vector<juce::String> asked;
    sidebar.onNavigate = [&] (juce::String id) { asked.push_back (id); };
    rowAt (sidebar, 2)->triggerClick();
    rowAt (sidebar, 0)->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (asked, (std::vector<juce::String>{ "account", "family" }));

    // Without a callback a click does nothing.
    sidebar.onNavigate = nullptr;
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
    sidebar.onNavigate = [&] (juce::String id)
    {
        asked.push_back (id);
        // As the owner does: select the page, then rebuild, deleting the clicked row; and replace the
        // callback that is running.
        auto items = shellItems();
        items[0].selected = false;
        items[4].selected = true;
        sidebar.setItems (items, 0);
        sidebar.onNavigate = [&] (juce::String next) { asked.push_back ("again " + next); };
    };

    rowAt (sidebar, 2)->triggerClick();
    test::pumpMessages();
    ASSERT_EQ (asked, (std::vector<juce::String>{ "account" }));
    ASSERT_EQ (sidebar.getNumChildComponents(), 3);
    EXPECT_TRUE (rowAt (sidebar, 2)->getToggleState());

    rowAt (sidebar, 2)->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (asked, (std::vector<juce::String>{ "account", "again account" }));
}

TEST (VeskSidebar, PaintsPanelDividerAndRowsInTheirColours)
{
    VeskSidebar sidebar;
    sidebar.setBounds (0, 0, 300, 700);
    sidebar.setItems (shellItems(), 0);
    rowAt (sidebar, 1)->setState (juce::Button::buttonOver);
    const auto image = test::renderComponent (sidebar);
    test::keepRenderIfAsked (image, "sidebar-300x700");

    // Rows are 48 high at y 162, 222, 282 and 16..284 wide; the labels start at x 64.
    EXPECT_TRUE (coloursNear (image.getPixelAt (8, 400), panel)) << "panel";
    EXPECT_TRUE (coloursNear (image.getPixelAt (299, 400), over (panel, outline.withAlpha (0.7f)))) << "divider";
    EXPECT_TRUE (coloursNear (image.getPixelAt (250, 186), primary)) << "selected row, right of its label";
    EXPECT_TRUE (coloursNear (image.getPixelAt (250, 246), hover)) << "row under the mouse";
    EXPECT_TRUE (coloursNear (image.getPixelAt (150, 306), over (panel, card.withAlpha (0.72f))))
        << "unselected row, right of its label and left of its pill";

    EXPECT_TRUE (test::areaHasDetail (image, { 22, 28, 256, 82 }, 200)) << "logo";
    EXPECT_TRUE (test::areaHasDetail (image, { 22, 112, 256, 18 })) << "caption";
    EXPECT_TRUE (test::areaHasDetail (image, { 64, 162, 80, 48 })) << "selected label";
    EXPECT_TRUE (test::areaHasDetail (image, { 64, 282, 80, 48 })) << "unselected label";
    EXPECT_TRUE (test::areaHasDetail (image, { 24, 296, 24, 20 })) << "account icon";
}

TEST (VeskSidebar, DrawsAPillOnlyInRowsAtLeast260Wide)
{
    // The pill's fill (the hover colour) appears nowhere else right of an unselected row's label.
    const auto pillPixels = [] (int sidebarWidth)
    {
        VeskSidebar sidebar;
        sidebar.setBounds (0, 0, sidebarWidth, 700);
        sidebar.setItems (shellItems(), 0);
        const auto image = test::renderComponent (sidebar);
        int count = 0;
        // Inside the Account row, right of its label and clear of its outline.
        for (int y = 298; y < 314; ++y)
            for (int x = 180; x < sidebarWidth - 22; ++x)
                if (coloursNear (image.getPixelAt (x, y), hover, 1))
                    ++count;
        return count;
    };

    EXPECT_EQ (pillPixels (291), 0) << "row 259 wide";
    EXPECT_GT (pillPixels (292), 100) << "row 260 wide";
}

} // namespace
} // namespace quillfen::vesk
