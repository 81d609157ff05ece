/*
 * Computes the shell and welcome geometry as plain rectangle arithmetic, carving boxes off a
 * working rectangle with removeFromTop, removeFromBottom and removeFromRight, so each box gets
 * only what the boxes cut before it leave. layOutVeskShell fixes the sidebar and featured column
 * first, then cuts the header, the footer and the update row from the main column and gives the
 * rest to the viewport. layOutVeskWelcome reserves the footer strip, then places the card and,
 * when asked, the sign-up form in the page through veskSignupFormBounds and
 * veskCreateAccountBounds.
 */
#include "app/QuillfenVeskLayout.h"

#include <algorithm>

namespace quillfen::vesk
{

namespace
{
constexpr int kFooterHeight = 42;
constexpr int kFooterCell = 37;
constexpr int kFooterButton = 30;
constexpr int kFooterGap = 7;
constexpr int kHeaderHeight = 76;
constexpr int kUpdateRowHeight = 48;
constexpr int kUpdateButtonWidth = 180;
constexpr int kSignupWidth = 520;
constexpr int kSignupHeight = 478;
constexpr int kSignupMinimumPage = 490;
constexpr int kCardWidth = 460;
constexpr int kCreateAccountGap = 16;
constexpr int kCreateAccountHeight = 42;
} // namespace

VeskShellLayout layOutVeskShell (int width, int height, int footerCount)
{
    VeskShellLayout layout;
    // At 1800 wide the sidebar is 1800/7 = 257, clamped to 236, and the featured column is
    // (1800-236)/5 = 312, clamped to 276; at 1280 they are 182 and (1280-182)/5 = 219.
    const int sidebarWidth = std::clamp (width / 7, 180, 236);
    const int featuredWidth = std::clamp ((width - sidebarWidth) / 5, 210, 276);

    layout.sidebar = { 0, 0, sidebarWidth, height };
    layout.featured = { width - featuredWidth - 14, 14, featuredWidth, height - 28 };
    const int featuredX = layout.featured.getX();

    // The main column ends 14 pixels before the featured column; max keeps its width from going
    // negative.
    auto main = juce::Rectangle<int> (sidebarWidth, 0, std::max (0, featuredX - sidebarWidth - 14), height);
    layout.main = main;

    auto header = main.removeFromTop (kHeaderHeight);
    // Cells are taken from the header's right edge in call order, so the account button is
    // rightmost, and reduced(4, 20) leaves each control 36 of the header's 76 pixels high.
    const auto cell = [&header] (int cellWidth) { return header.removeFromRight (cellWidth).reduced (4, 20); };
    layout.accountButton = cell (184);
    layout.moreButton = cell (44);
    layout.updatesButton = cell (92);
    layout.searchBox = cell (205);
    layout.managePlanButton = cell (146);

    auto footer = main.removeFromBottom (kFooterHeight).reduced (18, 0);
    // The strip counts one gap fewer than there are links (5 links: 37*5-7 = 178), so the last
    // button ends flush with the footer's right inset and the first is leftmost.
    auto strip = footer.removeFromRight (std::max (0, kFooterCell * footerCount - kFooterGap));
    for (int i = 0; i < footerCount; ++i)
    {
        layout.footerButtons.push_back (
            strip.removeFromLeft (kFooterButton).withSizeKeepingCentre (kFooterButton, kFooterButton));
        strip.removeFromLeft (kFooterGap);
    }

    // Cut after the footer, so the update row sits directly above it and the viewport gets what
    // remains.
    auto updateRow = main.removeFromBottom (kUpdateRowHeight).reduced (18, 6);
    layout.updateButton = updateRow.removeFromRight (kUpdateButtonWidth);
    updateRow.removeFromRight (12);
    layout.updateStatus = updateRow;

    layout.viewport = main;

    // The title starts from the full header band, not the carved one; the 685 pixels taken off the
    // right exceed the five control cells' 671, so the title never runs under them.
    auto title = juce::Rectangle<int> (sidebarWidth, 0, std::max (0, featuredX - 14 - sidebarWidth), kHeaderHeight)
                     .reduced (22, 0);
    title.removeFromRight (685);
    layout.title = title;
    layout.progressBar = { sidebarWidth + 22, 61, 348, 4 };
    return layout;
}

VeskWelcomeLayout layOutVeskWelcome (int width, int height, int footerCount, int cardPreferredHeight,
                                     bool signupRequested)
{
    VeskWelcomeLayout layout;
    auto r = juce::Rectangle<int> (0, 0, width, height).reduced (24);
    auto strip = r.removeFromBottom (kFooterHeight);
    // Taking cells from the right puts the first link rightmost, each 30-pixel button centred in a
    // 37-pixel cell.
    for (int i = 0; i < footerCount; ++i)
        layout.footerButtons.push_back (
            strip.removeFromRight (kFooterCell).withSizeKeepingCentre (kFooterButton, kFooterButton));

    layout.viewport = r;
    const int w = r.getWidth();
    const int h = r.getHeight();
    // The page grows past the viewport when the card plus 110 pixels does not fit, so the card
    // scrolls instead of being squeezed.
    const int pageHeight = std::max (h, cardPreferredHeight + 110);
    layout.contentWidth = w;
    layout.contentHeight = signupRequested ? std::max (pageHeight, kSignupMinimumPage) : pageHeight;

    if (signupRequested)
        layout.signupForm = veskSignupFormBounds (w, pageHeight);

    const int cardWidth = std::min (kCardWidth, w - 24);
    // The card is centred in the space left after 60 pixels kept for the create-account button
    // below, never nearer the top than 24; with a 578 page and a 400 card, y = (578-400-60)/2 =
    // 59.
    layout.signInCard = { (w - cardWidth) / 2, std::max (24, (pageHeight - cardPreferredHeight - 60) / 2), cardWidth,
                          cardPreferredHeight };
    layout.createAccountButton = veskCreateAccountBounds (layout.signInCard);
    return layout;
}

juce::Rectangle<int> veskSignupFormBounds (int w, int pageHeight)
{
    const int formWidth = std::min (kSignupWidth, w - 24);
    return { (w - formWidth) / 2, std::max (12, (pageHeight - kSignupHeight) / 2), formWidth, kSignupHeight };
}

juce::Point<int> veskPageContentSize (juce::Rectangle<int> viewport, int preferredHeight, int scrollBarThickness)
{
    const int contentHeight = std::max (preferredHeight, viewport.getHeight());
    const bool scrolls = contentHeight > viewport.getHeight();
    // With a 600-high viewport and 800 preferred, the page scrolls and loses the scroll bar's
    // thickness in width; at 500 preferred it stays 600 high and full width.
    const int contentWidth = std::max (0, viewport.getWidth() - (scrolls ? scrollBarThickness : 0));
    return { contentWidth, contentHeight };
}

juce::Rectangle<int> veskShellSignInCardBounds (int contentWidth, int contentHeight, int cardPreferredHeight)
{
    // The card sits a third of the spare height down, not centred, and at least 22 from the top.
    const int cardWidth = std::min (kCardWidth, contentWidth - 44);
    return { (contentWidth - cardWidth) / 2, std::max (22, (contentHeight - cardPreferredHeight) / 3), cardWidth,
             cardPreferredHeight };
}

juce::Rectangle<int> veskCreateAccountBounds (juce::Rectangle<int> card)
{
    return { card.getX(), card.getBottom() + kCreateAccountGap, card.getWidth(), kCreateAccountHeight };
}

} // namespace quillfen::vesk
