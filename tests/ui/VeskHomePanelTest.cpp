/*
 * Tests VeskHomePanel: the button row and its focus orders, the tile strip's geometry and clicks,
 * the account button's text and action by sign-in state, rebuilds that keep the same buttons and
 * repaint only on change, the static formatsLine, and painting checked by sampling rendered
 * pixels. Summaries come from buildVeskHomeSummary through summaryFor, or are assembled by hand
 * with product(). Colour checks compare against cardOnWindow, the card colour laid over the window
 * ink.
 */
#include "VeskUiChildren.h"
#include "VeskUiRebuilds.h"
#include "VeskUiTestSupport.h"
#include "ui/VeskShellViews.h"

#include <gtest/gtest.h>

namespace quillfen::vesk
{
namespace
{

using namespace theme::palette;
using test::coloursNear;
using test::over;

// Accounts are always configured here. Signing in sets both the state and an e-mail; otherwise the
// inputs keep their defaults.
VeskHomeSummary summaryFor (bool signedIn)
{
    VeskViewInputs inputs;
    inputs.accountsConfigured = true;
    if (signedIn)
    {
        inputs.account.state = VeskAccountState::signedIn;
        inputs.account.email = "ada@example.com";
    }
    return buildVeskHomeSummary (inputs);
}

// Names the product "Product <code>". The state line is empty when installed and "Not installed"
// otherwise. The last field is the installed flag.
VeskHomeSummary::Product product (std::string code, bool installed, std::string formats = {}, std::string version = {})
{
    return { code,     "Product " + code, installed ? "" : "Not installed", std::move (formats), std::move (version),
             installed };
}

// Buttons in child order. The tests rely on that order being view, account, website.
std::vector<juce::TextButton*> buttonsOf (VeskHomePanel& panel)
{
    std::vector<juce::TextButton*> buttons;
    for (auto* child : panel.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttons.push_back (button);
    return buttons;
}

// Expected pixel where the card shows: the card colour at 92% alpha composited over the ink
// window.
const juce::Colour cardOnWindow = over (ink, card.withAlpha (0.92f));

//==============================================================================
// Layout

TEST (VeskHomePanelLayout, PlacesThreeButtons210WideAndKeepsTheCard520High)
{
    // Both heights must give the same layout; preferredHeight stays 520 even when the panel is
    // taller.
    for (const int height : { 520, 700 })
    {
        SCOPED_TRACE (height);
        VeskHomePanel panel;
        panel.setBounds (0, 0, 1000, height);
        panel.setContent (summaryFor (false), 1);
        EXPECT_EQ (panel.preferredHeight(), 520);

        const auto buttons = buttonsOf (panel);
        ASSERT_EQ (buttons.size(), 3u);
        // The buttons are 210 wide with 12 between them: 24, 24 + 222 = 246 and 246 + 222 = 468,
        // all at y 464.
        EXPECT_EQ (buttons[0]->getBounds(), juce::Rectangle<int> (24, 464, 210, 38));
        EXPECT_EQ (buttons[1]->getBounds(), juce::Rectangle<int> (246, 464, 210, 38));
        EXPECT_EQ (buttons[2]->getBounds(), juce::Rectangle<int> (468, 464, 210, 38));

        const auto image = test::renderComponent (panel);
        test::keepRenderIfAsked (image, "home-panel-" + juce::String (height));
        // y 514 still lies inside the card.
        EXPECT_TRUE (coloursNear (image.getPixelAt (800, 514), cardOnWindow));
        if (height > 520)
        {
            // In a 700-high panel, y 526 must be bare window, because the card stays 520 high.
            EXPECT_TRUE (coloursNear (image.getPixelAt (800, 526), ink)) << "the card grew with the panel";
        }
    }
}

TEST (VeskHomePanelLayout, DrawsEightTiles110WideTenApart)
{
    VeskHomePanel panel;
    panel.setBounds (0, 0, 1000, 520);
    const auto summary = summaryFor (true);
    ASSERT_EQ (summary.products.size(), 8u);
    panel.setContent (summary, 1);
    const auto image = test::renderComponent (panel);

    // The tile strip runs from y 104 to 252 under the title, account line and caption.
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        // Tiles are 110 wide and 10 apart, so tile i starts at 24 + i * 120 and the last spans 864
        // to 974. The probes sit 4 pixels before the edge, 4 inside, 4 inside the right edge and 3
        // past it.
        const auto left = 24 + i * 120;
        EXPECT_TRUE (coloursNear (image.getPixelAt (left - 4, 200), cardOnWindow)) << "before the tile";
        EXPECT_TRUE (coloursNear (image.getPixelAt (left + 4, 200), theme::palette::panel)) << "tile fill at its left";
        EXPECT_TRUE (coloursNear (image.getPixelAt (left + 106, 200), theme::palette::panel))
            << "tile fill at its right";
        EXPECT_TRUE (coloursNear (image.getPixelAt (left + 113, 200), cardOnWindow)) << "after the tile";
        EXPECT_TRUE (test::areaHasDetail (image, { left + 9, 106, 92, 82 }, 200)) << "plate in the band";
        EXPECT_TRUE (test::areaHasDetail (image, { left + 10, 194, 90, 32 })) << "name";
    }
}

//==============================================================================
// Content and buttons

TEST (VeskHomePanelContent, ReturnsThreeFocusOrdersAndTitlesThePanelWhateverTheSummaryHolds)
{
    // The empty summary is included, so the title and three buttons must exist whatever the
    // summary holds.
    for (const auto& summary : { VeskHomeSummary{}, summaryFor (false), summaryFor (true) })
    {
        SCOPED_TRACE (summary.title);
        VeskHomePanel panel;
        // setContent returns the next free focus order: 5 + 3 = 8.
        EXPECT_EQ (panel.setContent (summary, 5), 8);
        const auto buttons = buttonsOf (panel);
        ASSERT_EQ (buttons.size(), 3u);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (buttons[static_cast<std::size_t> (i)]->getExplicitFocusOrder(), 5 + i);
            EXPECT_TRUE (buttons[static_cast<std::size_t> (i)]->getWantsKeyboardFocus());
        }
        EXPECT_EQ (panel.getTitle(), toJuce (summary.title));
    }
}

TEST (VeskHomePanelRebuild, AnUnchangedSummaryRepaintsNothingAndAPressOutlivesTheRebuild)
{
    // Differs from summaryFor (false) only in the first product's state line, so any repaint comes
    // from that line.
    auto installing = summaryFor (false);
    installing.products.at (0).stateLine = "Installing";
    // The account button is pressed before the rebuild and released after it.
    const struct
    {
        const char* name;
        VeskHomeSummary summary;
        int firstFocusOrder;
        bool repaints;
    } cases[] = {
        { "the same summary", summaryFor (false), 1, false },
        { "the same summary, later focus orders", summaryFor (false), 6, false },
        { "a product's state line", installing, 1, true },
        { "signed in: the account button reads Account", summaryFor (true), 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VeskHomePanel panel;
        panel.setBounds (0, 0, 1000, 520);
        test::RepaintWatcher watcher (panel);
        panel.setContent (summaryFor (false), 1);
        int signIns = 0;
        std::vector<juce::String> navigations;
        panel.onSignIn = [&] { ++signIns; };
        panel.onNavigate = [&] (const juce::String& id) { navigations.push_back (id); };

        const auto before = buttonsOf (panel);
        // A SafePointer, so the release below would not touch a deleted button if the rebuild
        // replaced it.
        const juce::Component::SafePointer<juce::Component> account (before.at (1));
        test::pressOn (*account);
        watcher.take();

        // Each case must return firstFocusOrder + 3, whether or not anything changed.
        EXPECT_EQ (panel.setContent (c.summary, c.firstFocusOrder), c.firstFocusOrder + 3);
        using Repaint = test::RepaintWatcher::Expected;
        EXPECT_TRUE (watcher.repainted (c.repaints ? Repaint::anything() : Repaint::nothing()));

        test::releaseOn (account);
        test::pumpMessages();
        // It acts by the summary it shows now.
        EXPECT_EQ (signIns, c.summary.signedIn ? 0 : 1);
        EXPECT_EQ (navigations,
                   c.summary.signedIn ? std::vector<juce::String>{ "account" } : std::vector<juce::String>{});
        // The rebuild keeps the same button objects rather than recreating them.
        EXPECT_EQ (buttonsOf (panel), before);
        EXPECT_EQ (test::explicitFocusOrders (panel),
                   (std::vector<int>{ c.firstFocusOrder, c.firstFocusOrder + 1, c.firstFocusOrder + 2 }));
    }
}

TEST (VeskHomePanelRebuild, ANewSummaryPaintsAsOnANewPanel)
{
    VeskHomePanel updated;
    updated.setBounds (0, 0, 1000, 520);
    updated.setContent (summaryFor (false), 1);
    updated.setContent (summaryFor (true), 1);
    VeskHomePanel fresh;
    fresh.setBounds (0, 0, 1000, 520);
    fresh.setContent (summaryFor (true), 1);
    EXPECT_TRUE (test::samePixels (test::renderComponent (updated), test::renderComponent (fresh)));
}

TEST (VeskHomePanelButtons, TheAccountButtonReadsAndActsByTheAccountState)
{
    const struct
    {
        const char* name;
        bool signedIn;
        bool signInSet;
        const char* text;
        int signIns;
        std::vector<juce::String> navigations;
    } cases[] = {
        { "signed out, sign-in set", false, true, "Sign in", 1, {} },
        { "signed out, sign-in unset", false, false, "Sign in", 0, { "account" } },
        { "signed in, sign-in set", true, true, "Account", 0, { "account" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VeskHomePanel panel;
        panel.setBounds (0, 0, 1000, 520);
        auto* account = buttonsOf (panel).at (1);
        // Before any content the account button reads "Account".
        EXPECT_EQ (account->getButtonText(), "Account") << "before any content";

        panel.setContent (summaryFor (c.signedIn), 1);
        int signIns = 0;
        std::vector<juce::String> navigations;
        panel.onNavigate = [&] (const juce::String& id) { navigations.push_back (id); };
        // Left unset in the second case: a signed-out click then navigates to "account" instead.
        if (c.signInSet)
            panel.onSignIn = [&] { ++signIns; };

        // triggerClick is asynchronous in JUCE, so messages are pumped before the counts are read.
        account->triggerClick();
        test::pumpMessages();

        EXPECT_EQ (account->getButtonText(), c.text);
        EXPECT_EQ (account->getTitle(), c.text);
        EXPECT_EQ (signIns, c.signIns);
        EXPECT_EQ (navigations, c.navigations);
    }
}

TEST (VeskHomePanelButtons, ViewAndWebsiteButtonsCallTheirCallbacksOnlyWhenSet)
{
    VeskHomePanel panel;
    panel.setBounds (0, 0, 1000, 520);
    panel.setContent (summaryFor (false), 1);
    const auto buttons = buttonsOf (panel);
    EXPECT_EQ (buttons[0]->getButtonText(), "View your plug-ins");
    EXPECT_EQ (buttons[2]->getButtonText(), "Visit the website");
    EXPECT_EQ (buttons[2]->getTitle(), "Visit the website");

    // No callbacks are set yet; clicks must have no effect, and the counts are only read after
    // setting them.
    for (auto* button : buttons)
        button->triggerClick(); // nothing is set: nothing happens
    test::pumpMessages();

    std::vector<juce::String> navigations;
    int websites = 0;
    panel.onNavigate = [&] (const juce::String& id) { navigations.push_back (id); };
    panel.onVisitWebsite = [&] { ++websites; };
    buttons[0]->triggerClick();
    buttons[2]->triggerClick();
    test::pumpMessages();

    // Only the view and website buttons were clicked after setting: one "plugins" navigation and
    // one website visit.
    EXPECT_EQ (navigations, std::vector<juce::String>{ "plugins" });
    EXPECT_EQ (websites, 1);
}

/** A mouse release at (x, y) in the panel, after a press at the same point unless dragged. */
void release (VeskHomePanel& panel, int x, int y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
              bool dragged = false)
{
    // Calls mouseUp directly with no press. When dragged, the mouse-down position is 40 to the
    // left and the drag flag is set.
    const juce::Point<float> at (static_cast<float> (x), static_cast<float> (y));
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &panel, &panel, now, dragged ? at.translated (-40.0f, 0.0f) : at, now, 1,
                                  dragged);
    panel.mouseUp (event);
}

TEST (VeskHomePanelTiles, AClickOnATileAsksForThatProductsPageAndNothingElseNavigates)
{
    VeskHomePanel panel;
    panel.setBounds (0, 0, 1000, 520);
    auto summary = summaryFor (true);
    ASSERT_EQ (summary.products.size(), 8u);
    // Before setContent there are no tiles, so the release must not navigate.
    release (panel, 24 + 60, 180); // nothing set: nothing happens
    panel.setContent (summary, 1);

    std::vector<juce::String> navigations;
    panel.onNavigate = [&] (const juce::String& id) { navigations.push_back (id); };
    // Tiles 110 wide, 10 apart, in the strip from y 104 to 252 (as drawn).
    release (panel, 24 + 2, 106);             // first tile, top left corner
    release (panel, 24 + 7 * 120 + 108, 250); // last tile, bottom right corner
    release (panel, 24 + 110 + 5, 180);       // the gap between the first two tiles
    release (panel, 24 + 60, 100);            // above the strip
    release (panel, 24 + 60, 254);            // below it
    // A right-button release and a dragged left release, both inside the first tile, are ignored.
    release (panel, 24 + 60, 180, juce::ModifierKeys::rightButtonModifier);
    release (panel, 24 + 60, 180, juce::ModifierKeys::leftButtonModifier, true);
    // Only the two corner releases navigate: the first and the last product.
    EXPECT_EQ (navigations, (std::vector<juce::String>{ toJuce ("product:" + summary.products.front().code),
                                                        toJuce ("product:" + summary.products.back().code) }));

    // Without the account line the strip moves up by its 22 pixels.
    navigations.clear();
    summary.lines.clear();
    panel.setContent (summary, 1);
    // With the strip moved to 82 to 230, y 84 falls inside the second tile (x 144 to 254), while
    // the release at y 240 falls below it.
    release (panel, 24 + 120 + 60, 84);
    release (panel, 24 + 120 + 60, 240);
    EXPECT_EQ (navigations, std::vector<juce::String>{ toJuce ("product:" + summary.products[1].code) });
}

TEST (VeskHomePanelButtons, ViewButtonIsDrawnAsThePrimaryPill)
{
    VeskHomePanel panel;
    panel.setBounds (0, 0, 1000, 520);
    panel.setContent (summaryFor (false), 1);
    const auto image = test::renderComponent (panel);

    // Left of each button's centred text, halfway down.
    EXPECT_TRUE (coloursNear (image.getPixelAt (40, 483), over (cardOnWindow, primary.withAlpha (0.94f))));
    EXPECT_TRUE (coloursNear (image.getPixelAt (262, 483), card));
    EXPECT_TRUE (test::areaHasDetail (image, { 60, 470, 140, 26 })) << "view button text";
    EXPECT_TRUE (test::areaHasDetail (image, { 282, 470, 140, 26 })) << "account button text";
}

//==============================================================================
// The formats line

TEST (VeskHomePanelFormats, ListsDistinctInstalledFormatsInByteOrderThenTheFirstVersion)
{
    // The single-spaced separator used between formats and the double-spaced one placed before the
    // version.
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    const auto separator = juce::String::fromUTF8 ("  \xc2\xb7  ");
    const struct
    {
        const char* name;
        std::vector<VeskHomeSummary::Product> products;
        juce::String expected;
    } cases[] = {
        { "two products, the second with the version",
          { product ("a", true, "VST3, Audio Unit"), product ("b", true, "Audio Unit, Standalone", "2.1.0") },
          "Formats: Audio Unit" + dot + "Standalone" + dot + "VST3" + separator + "v2.1.0" },
        { "nothing installed", { product ("a", false, "VST3", "1.0.0") }, "Formats: none installed" },
        { "no products", {}, "Formats: none installed" },
        { "byte order puts AAX first",
          { product ("a", true, "VST3, AAX, Audio Unit") },
          "Formats: AAX" + dot + "Audio Unit" + dot + "VST3" },
        { "leading blanks and blank pieces",
          { product ("a", true, "  VST3,  , ,\tAudio Unit,") },
          "Formats: Audio Unit" + dot + "VST3" },
        { "the first installed version, not an uninstalled one's",
          { product ("a", false, "AAX", "9.9.9"), product ("b", true, "VST3"), product ("c", true, "VST3", "1.0.0"),
            product ("d", true, "AAX", "2.0.0") },
          "Formats: AAX" + dot + "VST3" + separator + "v1.0.0" },
        { "a version without formats",
          { product ("a", true, "", "3.0") },
          "Formats: none installed" + separator + "v3.0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VeskHomeSummary summary;
        summary.products = c.products;
        // formatsLine is static, so each case is checked on a summary holding only its products.
        // Distinct formats are trimmed, blanks dropped, and sorted by byte (AAX before Audio
        // Unit); the version is the first non-empty one from an installed product.
        EXPECT_EQ (VeskHomePanel::formatsLine (summary), c.expected);
    }
}

//==============================================================================
// Painting

TEST (VeskHomePanelPaint, LeavesAnEmpty86PixelBandForAProductWithoutAPlate)
{
    VeskHomeSummary summary = summaryFor (true);
    // Two products, so each tile takes half of the 952-pixel strip less the 10-pixel gap. The
    // second is the one whose band must stay empty.
    summary.products = { product ("marrow-comp", true, "VST3", "1.0.0"), product ("wicket-meter", true, "AAX") };
    VeskHomePanel panel;
    panel.setBounds (0, 0, 1000, 520);
    panel.setContent (summary, 1);
    const auto image = test::renderComponent (panel);
    test::keepRenderIfAsked (image, "home-panel-two-tiles");

    // Two tiles of (952 - 10) / 2 = 471 from x 24 and 505; bands from y 104 to 190.
    EXPECT_TRUE (test::areaHasDetail (image, { 40, 106, 440, 82 }, 500)) << "the plate";
    // The band is inset 18 on each side and must be pure panel colour, with not a single pixel
    // drawn.
    EXPECT_EQ (test::pixelsDifferentFrom (image, { 505 + 18, 106, 471 - 36, 84 }, theme::palette::panel), 0)
        << "empty band";
    EXPECT_TRUE (test::areaHasDetail (image, { 515, 194, 300, 32 })) << "name right under the band";
    EXPECT_TRUE (test::areaHasDetail (image, { 24, 18, 600, 34 })) << "title strip";
    EXPECT_TRUE (test::areaHasDetail (image, { 24, 54, 600, 22 })) << "account line";
    // The summary lines sit below the strip, at y 268 and y 288.
    EXPECT_TRUE (test::areaHasDetail (image, { 38, 268, 600, 20 })) << "installed count";
    EXPECT_TRUE (test::areaHasDetail (image, { 38, 288, 600, 18 })) << "formats line";
}

TEST (VeskHomePanelPaint, SaysSoWhenThereAreNoProducts)
{
    VeskHomeSummary summary = summaryFor (false);
    summary.products.clear();
    VeskHomePanel panel;
    panel.setBounds (0, 0, 1000, 520);
    panel.setContent (summary, 1);
    const auto image = test::renderComponent (panel);
    test::keepRenderIfAsked (image, "home-panel-no-products");

    // With no products, a message is drawn centred in the strip.
    EXPECT_TRUE (test::areaHasDetail (image, { 300, 160, 400, 40 })) << "the message, centred in the strip";
    // Where the first tile would stand is bare card colour.
    EXPECT_EQ (test::pixelsDifferentFrom (image, { 24, 110, 200, 130 }, cardOnWindow), 0) << "no tiles";
}

} // namespace
} // namespace quillfen::vesk
