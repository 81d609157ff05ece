// The window's geometry at the sizes it can take: the shell's columns, header cells, update row and
// footer strip, the welcome's centred card and form, and the shell page's scrolling size.
#include <gtest/gtest.h>

#include "app/QuillfenVeskLayout.h"

using namespace quillfen::vesk;
using Box = juce::Rectangle<int>;

namespace
{

// Joins each box's text form, each followed by "; ", so a failed footer comparison prints every
// footer rect that the layout actually produced.
std::string describe (const std::vector<Box>& boxes)
{
    std::string text;
    for (const auto& box : boxes)
        text += box.toString().toStdString() + "; ";
    return text;
}

} // namespace

TEST (QuillfenVeskLayout, ShellColumnsHeaderUpdateRowAndFooterAtBothEndsOfTheSizeRange)
{
    // One row per window size holds each expected rect in window coordinates; the footer holds
    // five links because every call passes 5.
    struct Case
    {
        int width, height;
        Box sidebar, featured, viewport;
        Box account, more, updates, search, managePlan;
        Box updateButton, updateStatus;
        std::vector<Box> footer;
        Box title;
    };
    // Traced at 1800x940: featured ends at 1786 (14 from the right edge) and starts 14 past the
    // viewport's right edge at 1496. The update row sits at y 856, 6 below the viewport's bottom
    // (76+774). The header controls run leftwards from the account button with 8-pixel gaps. The
    // title ends 40 short of the manage-plan button.
    const Case cases[] = {
        { 1800,
          940,
          { 0, 0, 236, 940 },
          { 1510, 14, 276, 912 },
          { 236, 76, 1260, 774 },
          { 1316, 20, 176, 36 },
          { 1272, 20, 36, 36 },
          { 1180, 20, 84, 36 },
          { 975, 20, 197, 36 },
          { 829, 20, 138, 36 },
          { 1298, 856, 180, 36 },
          { 254, 856, 1032, 36 },
          { { 1300, 904, 30, 30 },
            { 1337, 904, 30, 30 },
            { 1374, 904, 30, 30 },
            { 1411, 904, 30, 30 },
            { 1448, 904, 30, 30 } },
          { 258, 0, 531, 76 } },
        { 1280,
          668,
          { 0, 0, 182, 668 },
          { 1047, 14, 219, 640 },
          { 182, 76, 851, 502 },
          { 853, 20, 176, 36 },
          { 809, 20, 36, 36 },
          { 717, 20, 84, 36 },
          { 512, 20, 197, 36 },
          { 366, 20, 138, 36 },
          { 835, 584, 180, 36 },
          { 200, 584, 623, 36 },
          { { 837, 632, 30, 30 },
            { 874, 632, 30, 30 },
            { 911, 632, 30, 30 },
            { 948, 632, 30, 30 },
            { 985, 632, 30, 30 } },
          { 204, 0, 122, 76 } },
    };

    // Both ends of the size range are checked, so a constant that only fits one width shows up as
    // a failure at the other.
    for (const auto& c : cases)
    {
        // Labels any failure with the size it came from, because the loop body is shared by both
        // cases.
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        const auto layout = layOutVeskShell (c.width, c.height, 5);
        EXPECT_EQ (layout.sidebar, c.sidebar);
        EXPECT_EQ (layout.featured, c.featured);
        EXPECT_EQ (layout.viewport, c.viewport);
        EXPECT_EQ (layout.accountButton, c.account);
        EXPECT_EQ (layout.moreButton, c.more);
        EXPECT_EQ (layout.updatesButton, c.updates);
        EXPECT_EQ (layout.searchBox, c.search);
        EXPECT_EQ (layout.managePlanButton, c.managePlan);
        EXPECT_EQ (layout.updateButton, c.updateButton);
        EXPECT_EQ (layout.updateStatus, c.updateStatus);
        // Compares the whole vector, so a wrong count of footer links fails here as well as a
        // wrong position.
        EXPECT_EQ (layout.footerButtons, c.footer) << describe (layout.footerButtons);
        EXPECT_EQ (layout.title, c.title);
        // The progress bar keeps a fixed 348x4 size at y 61 and only follows the sidebar's width,
        // 22 pixels past its right edge.
        EXPECT_EQ (layout.progressBar, Box (c.sidebar.getRight() + 22, 61, 348, 4));
    }

    // The footer strip: first link leftmost, the last one ending at the strip's right edge.
    const auto narrow = layOutVeskShell (1280, 668, 5);
    // Five 30-pixel links with four 7-pixel gaps give 5*30 + 4*7 = 178.
    EXPECT_EQ (narrow.footerButtons.back().getRight() - narrow.footerButtons.front().getX(), 178);
    // At 1280 wide the strip ends at 1015, which is 18 short of main's right edge at 1033, the
    // same right edge the viewport has.
    EXPECT_EQ (narrow.footerButtons.back().getRight(), narrow.main.getRight() - 18);
}

TEST (QuillfenVeskLayout, WelcomeCentresTheCardOrTheFormAndPutsTheFirstFooterLinkRightmost)
{
    // The signup flag chooses whether a form is laid out; when it is false the expected form is an
    // empty rect.
    struct Case
    {
        const char* name;
        int width, height, cardHeight;
        bool signup;
        Box viewport;
        int contentHeight;
        Box card, createAccount, form;
        Box firstFooter, lastFooter;
    };
    // The card and the form are centred within the content area, not the window: (1752-460)/2 =
    // 646 and (850-478)/2 = 186. The viewport is inset 24 at the top and sides and 66 at the
    // bottom.
    const Case cases[] = {
        { "largest",
          1800,
          940,
          218,
          false,
          { 24, 24, 1752, 850 },
          850,
          { 646, 286, 460, 218 },
          { 646, 520, 460, 42 },
          {},
          { 1742, 880, 30, 30 },
          { 1594, 880, 30, 30 } },
        { "smallest",
          1280,
          668,
          218,
          false,
          { 24, 24, 1232, 578 },
          578,
          { 386, 150, 460, 218 },
          { 386, 384, 460, 42 },
          {},
          { 1222, 608, 30, 30 },
          { 1074, 608, 30, 30 } },
        { "sign-up form",
          1800,
          940,
          218,
          true,
          { 24, 24, 1752, 850 },
          850,
          { 646, 286, 460, 218 },
          { 646, 520, 460, 42 },
          { 616, 186, 520, 478 },
          { 1742, 880, 30, 30 },
          { 1594, 880, 30, 30 } },
        { "sign-up form, smallest",
          1280,
          668,
          218,
          true,
          { 24, 24, 1232, 578 },
          578,
          { 386, 150, 460, 218 },
          { 386, 384, 460, 42 },
          { 356, 50, 520, 478 },
          { 1222, 608, 30, 30 },
          { 1074, 608, 30, 30 } },
        // A low page: the form keeps its 490-pixel page and scrolls.
        { "sign-up form, low",
          1280,
          560,
          218,
          true,
          { 24, 24, 1232, 470 },
          490,
          { 386, 96, 460, 218 },
          { 386, 330, 460, 42 },
          { 356, 12, 520, 478 },
          { 1222, 500, 30, 30 },
          { 1074, 500, 30, 30 } },
        // A card taller than the viewport makes the page taller, so it scrolls.
        { "tall card",
          1280,
          400,
          300,
          false,
          { 24, 24, 1232, 310 },
          410,
          { 386, 25, 460, 300 },
          { 386, 341, 460, 42 },
          {},
          { 1222, 340, 30, 30 },
          { 1074, 340, 30, 30 } },
    };

    // Footer links run from right to left here. At 1800 the first link ends at 1772 and the last
    // starts at 1594, which again spans 178 pixels.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto layout = layOutVeskWelcome (c.width, c.height, 5, c.cardHeight, c.signup);
        EXPECT_EQ (layout.viewport, c.viewport);
        // The content never scrolls sideways: its width always equals the viewport's width.
        EXPECT_EQ (layout.contentWidth, c.viewport.getWidth());
        EXPECT_EQ (layout.contentHeight, c.contentHeight);
        EXPECT_EQ (layout.signInCard, c.card);
        EXPECT_EQ (layout.createAccountButton, c.createAccount);
        EXPECT_EQ (layout.signupForm, c.form);
        ASSERT_EQ (layout.footerButtons.size(), 5u);
        EXPECT_EQ (layout.footerButtons.front(), c.firstFooter);
        EXPECT_EQ (layout.footerButtons.back(), c.lastFooter);
        // However short the window, the sign-up page stays at least 490 tall. In the low case the
        // form sits at 12, so 12 + 478 = 490.
        if (c.signup)
        {
            EXPECT_GE (layout.contentHeight, 490);
        }
    }
}

TEST (QuillfenVeskLayout, ShellPageScrollsOnlyWhenItsViewIsTallerAndCentresTheSignInCard)
{
    const Box viewport{ 236, 76, 1260, 774 };
    // A view no taller than the viewport fills it exactly. One pixel taller, and the width gives
    // up 8 pixels (the last argument) to the vertical scrollbar.
    EXPECT_EQ (veskPageContentSize (viewport, 520, 8), juce::Point<int> (1260, 774));
    EXPECT_EQ (veskPageContentSize (viewport, 774, 8), juce::Point<int> (1260, 774));
    EXPECT_EQ (veskPageContentSize (viewport, 775, 8), juce::Point<int> (1252, 775));
    // A viewport narrower than that 8-pixel allowance gives a width of 0 rather than a negative
    // one.
    EXPECT_EQ (veskPageContentSize (Box (0, 0, 5, 10), 50, 8), juce::Point<int> (0, 50));

    // The card is centred horizontally, (1260-460)/2 = 400. The create-account button follows 16
    // pixels below it, at 185+218+16 = 419.
    const auto card = veskShellSignInCardBounds (1260, 774, 218);
    EXPECT_EQ (card, Box (400, 185, 460, 218));
    EXPECT_EQ (veskCreateAccountBounds (card), Box (400, 419, 460, 42));
    // A narrow page keeps 22 pixels each side and the top margin.
    EXPECT_EQ (veskShellSignInCardBounds (400, 100, 218), Box (22, 22, 356, 218));
}
