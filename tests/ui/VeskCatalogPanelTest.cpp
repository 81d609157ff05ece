// The catalogue panel: which message or which cards show for a catalogue, rows, tab, category and
// search; the retry button; the focus orders it hands out; its layout; and the pixels of a card.
#include "VeskKeptControls.h"
#include "VeskUiChildren.h"
#include "VeskUiFixtures.h"
#include "VeskUiTestSupport.h"

#include "ui/VeskCatalogPanel.h"

#include <VeskCatalogMedia.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace quillfen::vesk
{
namespace
{

using Tab = VeskCatalogPanel::Tab;

using test::offer;
using test::row;
using test::sampleCatalog;
using test::sampleRows;
using test::unit;

// Accessible titles of the View plans buttons, as a set, so the tests compare which products have
// one without depending on child order.
std::set<juce::String> planTitles (VeskCatalogPanel& panel)
{
    std::set<juce::String> titles;
    for (auto* button : test::buttonsWithText (panel, "View plans"))
        titles.insert (button->getTitle());
    return titles;
}

/** The text area of a card, as the panel lays out its lines. */
juce::Rectangle<int> cardTextArea (juce::Rectangle<int> card)
{
    // Mirrors the panel's card layout: a picture column of 34% of the card width, at most 156, an
    // 18-pixel gap, then 18 in from the sides and 16 from top and bottom. A 443 by 320 card at the
    // origin gives a 150 column (150.62 truncated) and a text area at x 186, 239 wide, y 16, 288
    // high.
    const auto pictureWidth = static_cast<int> (std::min (0.34f * static_cast<float> (card.getWidth()), 156.0f));
    return card.withTrimmedLeft (pictureWidth + 18).reduced (18, 16);
}

//==============================================================================
TEST (VeskCatalogPanel, MessageFollowsAvailabilityTabCategoryAndSearchInThatOrder)
{
    // A catalogue with only a message set, not marked available as the next one is.
    const auto unavailable = []
    {
        VeskCatalog c;
        c.message = "Product catalogue data could not be read.";
        return c;
    }();
    const auto emptyButAvailable = []
    {
        VeskCatalog c;
        c.available = true;
        c.categories = { { "vocal", "Vocal", false } };
        return c;
    }();
    // With instrumentsComingSoon cleared, the instruments tab gives its no-instruments text
    // instead of the coming-soon one.
    auto noInstruments = sampleCatalog();
    noInstruments.instrumentsComingSoon = false;

    // Precedence as the cases show it: an unavailable catalogue's own message beats everything,
    // the instruments and Your plugins tabs beat search, a coming-soon category beats search, and
    // search beats an empty category. A search of only spaces counts as none, so the
    // empty-catalogue case reaches its own text. An empty expected text means cards show.
    const struct
    {
        const char* name;
        VeskCatalog catalog;
        std::vector<VeskProductRow> rows;
        Tab tab;
        std::string category;
        const char* search;
        const char* expected;
    } cases[] = {
        { "before any catalogue",
          {},
          {},
          Tab::allPlugins,
          "",
          "",
          "The product catalogue is not available in this build." },
        { "unavailable shows its own text",
          unavailable,
          {},
          Tab::allPlugins,
          "",
          "",
          "Product catalogue data could not be read." },
        { "unavailable wins over a tab",
          unavailable,
          {},
          Tab::virtualInstruments,
          "",
          "",
          "Product catalogue data could not be read." },
        { "instruments coming soon",
          sampleCatalog(),
          {},
          Tab::virtualInstruments,
          "",
          "",
          "Virtual instruments are coming soon." },
        { "no instruments",
          noInstruments,
          {},
          Tab::virtualInstruments,
          "",
          "",
          "No virtual instruments are available yet." },
        { "category coming soon", sampleCatalog(), {}, Tab::allPlugins, "reverb", "marrow", "Reverbs is coming soon." },
        { "your plugins wins over a search",
          sampleCatalog(),
          {},
          Tab::yourPlugins,
          "",
          "zzz",
          "No installed plug-ins are linked to this computer yet." },
        { "search finds nothing", sampleCatalog(), sampleRows(), Tab::allPlugins, "", "zzz",
          "No products match this search." },
        { "search wins over an empty category",
          sampleCatalog(),
          {},
          Tab::allPlugins,
          "vocal",
          "zzz",
          "No products match this search." },
        { "empty category",
          sampleCatalog(),
          {},
          Tab::allPlugins,
          "vocal",
          "",
          "No products are listed in this category yet." },
        { "empty catalogue",
          emptyButAvailable,
          {},
          Tab::allPlugins,
          "",
          "  ",
          "The catalogue is empty right now. Check back soon." },
        { "cards show", sampleCatalog(), sampleRows(), Tab::allPlugins, "", "lumen", "" },
        { "installed card shows", sampleCatalog(), sampleRows(), Tab::yourPlugins, "", "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VeskCatalogPanel panel;
        panel.setBounds (0, 0, 900, 700);
        // Arguments as used throughout: catalogue, product rows, first focus number, whether retry
        // is configured, and busy.
        panel.setContent (c.catalog, c.rows, 1, true, false);
        panel.selectCategory (c.category);
        // The category is set before the tab; All plugins is the tab the panel starts on, so it is
        // not selected again.
        if (c.tab != Tab::allPlugins)
            panel.selectTab (c.tab);
        panel.setSearchText (c.search);
        EXPECT_EQ (panel.message(), c.expected);
        // A message and cards never show together: the card list is empty exactly when some
        // message is expected.
        EXPECT_EQ (panel.cardAreas().empty(), std::string (c.expected) != "");

        const auto image = test::renderComponent (panel);
        if (std::string (c.expected) != "")
        {
            EXPECT_TRUE (test::areaHasDetail (image, { 60, 200, 780, 300 })) << "message text drawn";
        }
    }
}

TEST (VeskCatalogPanel, RetryButtonShowsWhenConfiguredAndWorksWhenIdle)
{
    // configured decides whether Retry is visible, busy whether it is enabled; callsPerClick is
    // how many times onRetry runs per click, one only when configured and idle.
    const struct
    {
        bool configured;
        bool busy;
        bool visible;
        bool enabled;
        int callsPerClick;
    } cases[] = {
        { true, false, true, true, 1 },
        { true, true, true, false, 0 },
        { false, false, false, true, 0 },
        { false, true, false, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "configured " << c.configured << ", busy " << c.busy);
        VeskCatalogPanel panel;
        panel.setBounds (0, 0, 900, 700);
        int retries = 0;
        panel.onRetry = [&retries] { ++retries; };
        panel.setContent ({}, {}, 1, c.configured, c.busy);

        auto* retry = test::buttonWithText (panel, "Retry catalogue");
        ASSERT_NE (retry, nullptr);
        EXPECT_EQ (retry->isVisible(), c.visible);
        EXPECT_EQ (retry->isEnabled(), c.enabled);
        EXPECT_EQ (retry->getTitle(), "Retry loading the product catalogue");

        retry->triggerClick();
        test::pumpMessages();
        // A posted click reaches onRetry only through an enabled button; the hidden but enabled
        // button of the third case still gives none, because the panel itself refuses when retry
        // is not configured.
        EXPECT_EQ (retries, c.enabled ? c.callsPerClick : 0);

        // The panel's own guard, even when the button is reached some other way.
        retries = 0;
        // Calling onClick directly skips the button's enabled state, so this checks the panel's
        // own condition alone.
        retry->onClick();
        EXPECT_EQ (retries, c.callsPerClick);
    }

    // A retry that the owner answers with new content in the same call.
    VeskCatalogPanel panel;
    panel.setBounds (0, 0, 900, 700);
    // The owner answers the retry by setting busy content inside the callback; the same button
    // must end disabled without the click failing.
    panel.onRetry = [&panel] { panel.setContent ({}, {}, 1, true, true); };
    panel.setContent ({}, {}, 1, true, false);
    auto* retry = test::buttonWithText (panel, "Retry catalogue");
    retry->triggerClick();
    test::pumpMessages();
    EXPECT_FALSE (retry->isEnabled());
}

TEST (VeskCatalogPanel, PreferredHeightCountsChipRowsAndEveryUnit)
{
    const auto withSizes = [] (int categories, int units)
    {
        VeskCatalog catalog;
        catalog.available = true;
        const char* ids[] = { "mixing", "mastering",  "vocal",   "eq",  "compressor", "saturation", "reverb",
                              "delay",  "modulation", "utility", "sub", "bass",       "dynamics" };
        for (int i = 0; i < categories; ++i)
            catalog.categories.push_back ({ ids[i], ids[i], false });
        for (int i = 0; i < units; ++i)
            catalog.units.push_back (unit (static_cast<VeskSku> (i), { "mixing" }, true));
        return catalog;
    };

    // Expected heights: a chip band of 73 for up to 11 categories and 102 for 12 or 13, then 204
    // for each row of two units, at least one row even with none (1 or 2 units give 1 row, 3 give
    // 2, 5 give 3, 10 give 5), then 58 at the bottom. The last case's search hides every card, yet
    // the height still counts all ten units.
    const struct
    {
        int categories;
        int units;
        const char* search;
        int expected;
    } cases[] = {
        { 0, 0, "", 73 + 204 + 58 },           { 0, 1, "", 73 + 204 + 58 },      { 5, 2, "", 73 + 204 + 58 },
        { 6, 3, "", 73 + 2 * 204 + 58 },       { 11, 5, "", 73 + 3 * 204 + 58 }, { 12, 10, "", 102 + 5 * 204 + 58 },
        { 13, 10, "zzz", 102 + 5 * 204 + 58 },
    };

    VeskCatalogPanel fresh;
    // A panel with no content yet asks for one chip band, one row and the bottom: 73 + 204 + 58 =
    // 335.
    EXPECT_EQ (fresh.preferredHeight(), 335);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.categories << " categories, " << c.units << " units");
        VeskCatalogPanel panel;
        panel.setContent (withSizes (c.categories, c.units), {}, 1, true, false);
        panel.setSearchText (c.search);
        EXPECT_EQ (panel.preferredHeight(), c.expected);
    }
}

TEST (VeskCatalogPanel, FocusOrdersAreDistinctAndTheNextFreeOneFollowsEveryPlanButton)
{
    VeskCatalogPanel panel;
    panel.setBounds (0, 0, 900, 900);
    // 3 tabs (5..7), 5 chips (8..12), retry (13), 3 units on sale (14..16).
    const auto next = panel.setContent (sampleCatalog(), sampleRows(), 5, true, false);
    // 5 + 3 + 5 + 1 + 3 = 17, the first number left free after the panel's controls.
    EXPECT_EQ (next, 17);

    auto orders = test::explicitFocusOrders (panel);
    EXPECT_EQ (orders.size(), 3u + 5u + 1u + 3u);
    EXPECT_TRUE (test::allDistinct (orders));
    EXPECT_EQ (*std::min_element (orders.begin(), orders.end()), 5);
    EXPECT_EQ (*std::max_element (orders.begin(), orders.end()), 16);
    EXPECT_EQ (test::buttonWithText (panel, "Retry catalogue")->getExplicitFocusOrder(), 13);

    const auto plans = test::buttonsWithText (panel, "View plans");
    ASSERT_EQ (plans.size(), 3u);
    EXPECT_EQ (plans[0]->getExplicitFocusOrder(), 14);
    EXPECT_EQ (plans[2]->getExplicitFocusOrder(), 16);

    // A search that leaves one plan button keeps it inside the reserved numbers.
    panel.setSearchText ("cinder");
    const auto narrowed = test::buttonsWithText (panel, "View plans");
    ASSERT_EQ (narrowed.size(), 1u);
    // Cinder's is the only plan button left, third of three on sale, yet it takes 14, the first
    // plan number.
    EXPECT_EQ (narrowed[0]->getExplicitFocusOrder(), 14);

    // The number reserved follows the whole catalogue, not what the filters show.
    EXPECT_EQ (panel.setContent (sampleCatalog(), sampleRows(), 5, true, false), 17);
    // An empty catalogue still reserves numbers: from 1 the next free one is 6.
    EXPECT_EQ (panel.setContent ({}, {}, 1, true, false), 1 + 3 + 1 + 1);
}

TEST (VeskCatalogPanel, LaysOutTabsChipsCardsAndButtonsAtTwoWidths)
{
    {
        // Tabs are 200 wide with a 10 gap (third at 420); chips 144 wide at a step of 151 from y
        // 58, so the fifth chip sits at 604. Cards form two 443-wide columns with a 14 gap (457 +
        // 443 = 900) and 320-high rows at a step of 334 (145, 479). A plan button is 18 in from
        // its card's left with its top 50 above the card's bottom: 145 + 320 − 50 = 415, and 479 +
        // 270 = 749 for the fourth card.
        SCOPED_TRACE ("900 x 800");
        VeskCatalogPanel panel;
        panel.setBounds (0, 0, 900, 800);
        panel.setContent (sampleCatalog(), sampleRows(), 1, true, false);

        EXPECT_EQ (test::buttonWithText (panel, "All plugins")->getBounds(), juce::Rectangle<int> (0, 3, 200, 42));
        EXPECT_EQ (test::buttonWithText (panel, "Virtual instruments")->getBounds(),
                   juce::Rectangle<int> (420, 3, 200, 42));
        EXPECT_EQ (test::buttonWithText (panel, "All")->getBounds(), juce::Rectangle<int> (0, 58, 144, 28));
        EXPECT_EQ (test::buttonWithText (panel, "Reverbs")->getBounds(), juce::Rectangle<int> (4 * 151, 58, 144, 28));

        const auto& cards = panel.cardAreas();
        ASSERT_EQ (cards.size(), 4u);
        EXPECT_EQ (cards[0], juce::Rectangle<int> (0, 145, 443, 320));
        EXPECT_EQ (cards[1], juce::Rectangle<int> (457, 145, 443, 320));
        EXPECT_EQ (cards[3], juce::Rectangle<int> (457, 479, 443, 320));

        const auto plans = test::buttonsWithText (panel, "View plans");
        ASSERT_EQ (plans.size(), 3u);
        EXPECT_EQ (plans[0]->getBounds(), juce::Rectangle<int> (18, 415, 132, 32));
        // The third plan button belongs to the fourth card: the third is coming soon.
        EXPECT_EQ (plans[2]->getBounds(), juce::Rectangle<int> (475, 749, 132, 32));
        EXPECT_EQ (plans[2]->getTitle(), "View plans for Cinder Drive");
    }
    {
        // At 420 wide tabs shrink to 133 with the same 10 gap (second at 143) and chips to 74 at a
        // step of 81, wrapping into rows at 58, 92 and 126. Cards are two 203-wide columns with a
        // 14 gap.
        SCOPED_TRACE ("420 x 400, thirteen categories");
        auto catalog = sampleCatalog();
        for (const char* id :
             { "mixing", "mastering", "saturation", "delay", "modulation", "utility", "sub", "bass", "dynamics" })
            catalog.categories.push_back ({ id, id, false });
        VeskCatalogPanel panel;
        panel.setBounds (0, 0, 420, 400);
        panel.setContent (catalog, sampleRows(), 1, true, false);

        EXPECT_EQ (test::buttonWithText (panel, "Your plugins")->getBounds(), juce::Rectangle<int> (143, 3, 133, 42));
        EXPECT_EQ (test::buttonWithText (panel, "mastering")->getBounds(), juce::Rectangle<int> (0, 92, 74, 28));
        EXPECT_EQ (test::buttonWithText (panel, "dynamics")->getBounds(), juce::Rectangle<int> (81, 126, 74, 28));

        const auto& cards = panel.cardAreas();
        ASSERT_EQ (cards.size(), 4u);
        // Chip grid 102 high: content from 174, only 226 left, yet two rows of cards 190 high.
        EXPECT_EQ (cards[0], juce::Rectangle<int> (0, 174, 203, 190));
        // The second card row starts 14 below the first: 174 + 190 + 14 = 378.
        EXPECT_EQ (cards[2], juce::Rectangle<int> (0, 378, 203, 190));
    }
    {
        SCOPED_TRACE ("retry box");
        // Retry is 190 wide and centred (355 + 95 = 450 at 900); at 150 wide it narrows to 120
        // with 15 on each side. Its top is 494 at both widths.
        const struct
        {
            int width;
            juce::Rectangle<int> expected;
        } cases[] = { { 900, { 355, 494, 190, 36 } }, { 150, { 15, 494, 120, 36 } } };
        for (const auto& c : cases)
        {
            VeskCatalogPanel panel;
            panel.setBounds (0, 0, c.width, 800);
            panel.setContent ({}, {}, 1, true, false);
            EXPECT_EQ (test::buttonWithText (panel, "Retry catalogue")->getBounds(), c.expected) << c.width;
        }
    }
}

TEST (VeskCatalogPanel, SearchTrimsIgnoresCaseAndLooksAtNamesOnly)
{
    // Only names are searched, trimmed and without case: page ids (marrow-comp), formats (vst3)
    // and category ids (mixing) find nothing. Halden's card shows without a plan button, so plan
    // sets can be smaller than card counts, as with "ER", which finds three names but only two
    // plans.
    const struct
    {
        const char* search;
        std::size_t cards;
        std::set<juce::String> plans;
    } cases[] = {
        { "   ",
          4,
          { "View plans for Marrow Compressor", "View plans for Lumen Equalizer", "View plans for Cinder Drive" } },
        { " LUMEN  ", 1, { "View plans for Lumen Equalizer" } },
        { "mArRoW c", 1, { "View plans for Marrow Compressor" } },
        { "Halden", 1, {} },
        { "ER", 3, { "View plans for Lumen Equalizer", "View plans for Cinder Drive" } },
        { "marrow-comp", 0, {} },
        { "vst3", 0, {} },
        { "compressor", 1, { "View plans for Marrow Compressor" } },
        { "mixing", 0, {} },
    };

    VeskCatalogPanel panel;
    panel.setBounds (0, 0, 900, 900);
    panel.setContent (sampleCatalog(), sampleRows(), 1, true, false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.search);
        panel.setSearchText (c.search);
        EXPECT_EQ (panel.cardAreas().size(), c.cards);
        EXPECT_EQ (planTitles (panel), c.plans);
    }
}

TEST (VeskCatalogPanel, YourPluginsShowsInstalledProductsOnly)
{
    VeskCatalogPanel panel;
    panel.setBounds (0, 0, 900, 900);
    // Marrow is installed, Lumen is not, Halden is not, Cinder has no row.
    panel.setContent (sampleCatalog(), sampleRows(), 1, true, false);
    panel.selectTab (Tab::yourPlugins);
    EXPECT_EQ (panel.cardAreas().size(), 1u);
    EXPECT_EQ (planTitles (panel), std::set<juce::String>{ "View plans for Marrow Compressor" });

    // The first row of a product decides.
    auto rows = sampleRows();
    // Marrow now has a not-installed row ahead of its installed one; the first row counts, so no
    // product is installed and the tab shows its message.
    rows.insert (rows.begin(), row (VeskSku::marrowComp, false));
    panel.setContent (sampleCatalog(), rows, 1, true, false);
    EXPECT_EQ (panel.message(), "No installed plug-ins are linked to this computer yet.");

    // A later search keeps the tab's message.
    panel.setSearchText ("lumen");
    EXPECT_EQ (panel.message(), "No installed plug-ins are linked to this computer yet.");
}

TEST (VeskCatalogPanel, TabsAndChipsSelectEachOtherAndShowTheSelection)
{
    VeskCatalogPanel panel;
    panel.setBounds (0, 0, 900, 900);
    panel.setContent (sampleCatalog(), sampleRows(), 1, true, false);

    // click posts a click and pumps the loop so the panel's handling has run before the next
    // check; selected() reads the primary fill that marks the chosen tab or chip.
    const auto click = [&panel] (const char* text)
    {
        auto* button = test::buttonWithText (panel, text);
        ASSERT_NE (button, nullptr) << text;
        button->triggerClick();
        test::pumpMessages();
    };
    const auto selected = [&panel] (const char* text)
    {
        return test::buttonWithText (panel, text)->findColour (juce::TextButton::buttonColourId)
               == theme::palette::primary;
    };

    EXPECT_TRUE (selected ("All plugins"));
    EXPECT_TRUE (selected ("All"));
    EXPECT_EQ (test::buttonWithText (panel, "Equalisers")->findColour (juce::TextButton::textColourOffId),
               theme::palette::secondaryText);

    click ("Virtual instruments");
    EXPECT_EQ (panel.message(), "Virtual instruments are coming soon.");
    EXPECT_TRUE (selected ("Virtual instruments"));
    EXPECT_FALSE (selected ("All plugins"));

    click ("Equalisers");
    // Choosing a chip brings the panel back to All plugins and deselects All.
    EXPECT_TRUE (selected ("All plugins"));
    EXPECT_TRUE (selected ("Equalisers"));
    EXPECT_FALSE (selected ("All"));
    EXPECT_EQ (planTitles (panel), std::set<juce::String>{ "View plans for Lumen Equalizer" });
    EXPECT_EQ (test::buttonWithText (panel, "Equalisers")->getTitle(), "Equalisers category");
    EXPECT_EQ (test::buttonWithText (panel, "All")->getTitle(), "All");

    click ("Your plugins");
    // Choosing Your plugins resets the chip selection to All.
    EXPECT_TRUE (selected ("All"));
    EXPECT_EQ (planTitles (panel), std::set<juce::String>{ "View plans for Marrow Compressor" });

    // Tab, category and search survive new content.
    panel.selectCategory ("compressor");
    panel.setSearchText ("zzz");
    panel.setContent (sampleCatalog(), sampleRows(), 1, true, false);
    EXPECT_TRUE (selected ("Compressors"));
    EXPECT_EQ (panel.message(), "No products match this search.");
}

TEST (VeskCatalogPanel, ViewPlansOpensTheUnitsPageEvenWhenTheOwnerRebuilds)
{
    VeskCatalogPanel panel;
    panel.setBounds (0, 0, 900, 900);
    std::vector<std::string> opened;
    panel.onOpenPage = [&] (std::string page)
    {
        opened.push_back (page);
        // The owner rebuilds from inside the click, deleting the button whose click runs.
        panel.setContent (sampleCatalog(), sampleRows(), 1, true, false);
    };
    panel.setContent (sampleCatalog(), sampleRows(), 1, true, false);

    test::buttonsWithText (panel, "View plans")[1]->triggerClick();
    test::pumpMessages();
    test::buttonsWithText (panel, "View plans")[2]->triggerClick();
    test::pumpMessages();
    // Plan buttons 1 and 2 belong to Lumen and Cinder; each still reports its own unit's page
    // although a rebuild ran inside the previous click.
    EXPECT_EQ (opened, (std::vector<std::string>{ "lumen-eq", "cinder-drive" }));

    // With no page callback, a click on Marrow's plan button does nothing.
    panel.onOpenPage = nullptr;
    test::buttonsWithText (panel, "View plans")[0]->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (opened.size(), 2u);
}

TEST (VeskCatalogPanel, PicturesFollowTheirRulesAndUnknownPathsGiveNone)
{
    const auto plate = [] (const char* data, int size) { return theme::embeddedPicture (data, size); };
    using namespace VeskCatalogMedia;

    // References resolve to a plate by its file name anywhere in the path, by a product id, or by
    // an alias in the name; a plate name wins over an alias of another product. Another extension,
    // upper case, an unknown name and an empty reference give no picture, and "lumen-eq" alone
    // gives none although "marrow-comp" gives Marrow's plate.
    const struct
    {
        const char* reference;
        juce::Image expected;
    } cases[] = {
        { "/assets/vesk/plate-marrow-comp.jpg", plate (platemarrowcomp_jpg, platemarrowcomp_jpgSize) },
        { "/assets/vesk/plate-lumen-eq.jpg", plate (platelumeneq_jpg, platelumeneq_jpgSize) },
        { "/assets/vesk/plate-cinder-drive.jpg", plate (platecinderdrive_jpg, platecinderdrive_jpgSize) },
        { "/assets/vesk/plate-halden-verb.jpg", plate (platehaldenverb_jpg, platehaldenverb_jpgSize) },
        { "/assets/vesk/plate-ferrule-delay.jpg", plate (plateferruledelay_jpg, plateferruledelay_jpgSize) },
        { "/assets/vesk/plate-sorrel-synth.jpg", plate (platesorrelsynth_jpg, platesorrelsynth_jpgSize) },
        { "/assets/vesk/plate-tallow-tape.jpg", plate (platetallowtape_jpg, platetallowtape_jpgSize) },
        { "/assets/vesk/plate-bracken-gate.jpg", plate (platebrackengate_jpg, platebrackengate_jpgSize) },
        { "/assets/vesk/plate-wicket-meter.jpg", plate (platewicketmeter_jpg, platewicketmeter_jpgSize) },
        { "plate-osier-tuner.jpg", plate (plateosiertuner_jpg, plateosiertuner_jpgSize) },
        { "marrow-comp", plate (platemarrowcomp_jpg, platemarrowcomp_jpgSize) },
        { "/assets/vesk/marrow-skin-panel.png", plate (platemarrowcomp_jpg, platemarrowcomp_jpgSize) },
        { "/assets/vesk/halden-plate-v1.jpg", plate (platehaldenverb_jpg, platehaldenverb_jpgSize) },
        { "halden-verb", plate (platehaldenverb_jpg, platehaldenverb_jpgSize) },
        { "/assets/vesk/tallow.jpg", plate (platetallowtape_jpg, platetallowtape_jpgSize) },
        { "tallow-tape", plate (platetallowtape_jpg, platetallowtape_jpgSize) },
        // A plate name ahead of an alias of another product: the plate wins.
        { "/assets/vesk/marrow/plate-lumen-eq.jpg", plate (platelumeneq_jpg, platelumeneq_jpgSize) },
        { "/assets/vesk/plate-lumen-eq.png", {} },
        { "/assets/vesk/PLATE-LUMEN-EQ.JPG", {} },
        { "lumen-eq", {} },
        { "/assets/vesk/quillfen-sorrel-studio.jpg", {} },
        { "/assets/vesk/logo-gold.png", {} },
        { "", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reference);
        const auto found = VeskCatalogPanel::catalogImage (c.reference);
        EXPECT_EQ (found.isValid(), c.expected.isValid());
        // juce::Image equality compares the shared image, not pixels, so each lookup must return
        // the very image embeddedPicture gives for the same data; two invalid images compare
        // equal.
        EXPECT_TRUE (found == c.expected);
    }
}

TEST (VeskCatalogPanel, MoneyShowsDollarsAndTwoDigitsOfCents)
{
    const struct
    {
        int cents;
        const char* expected;
    } cases[] = { { 499, "$4.99" }, { 5, "$0.05" }, { 0, "$0.00" }, { 14900, "$149.00" }, { 10000000, "$100000.00" } };
    for (const auto& c : cases)
        EXPECT_EQ (VeskCatalogPanel::money (c.cents), c.expected) << c.cents;
}

//==============================================================================
// Pixels

class VeskCatalogPanelPixels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto catalog = sampleCatalog();
        // Lumen's card gets a picture path that matches no plate, for the picture-column test;
        // Marrow's row gets a status line, for the status-line test.
        catalog.units[1].image = "/assets/vesk/not-a-known-picture.jpg";
        auto rows = sampleRows();
        rows[0].stateLine = "Update available: 2.1.0";
        panel.setBounds (0, 0, 900, 800);
        panel.setContent (catalog, rows, 1, true, false);
        image = test::renderComponent (panel);
        test::keepRenderIfAsked (image, "catalog-panel-cards");
        // A fatal failure in SetUp skips the test body, so the bodies run only when there are four
        // cards to index.
        ASSERT_EQ (panel.cardAreas().size(), 4u);
    }

    juce::Rectangle<int> card (int i) const { return panel.cardAreas()[static_cast<std::size_t> (i)]; }

    VeskCatalogPanel panel;
    juce::Image image;
};

TEST_F (VeskCatalogPanelPixels, ComingSoonPillIsFilledWithTheHoverColour)
{
    const auto text = cardTextArea (card (2));
    EXPECT_TRUE (test::coloursNear (image.getPixelAt (text.getX() + 4, text.getY() + 10), theme::palette::hover));
    EXPECT_TRUE (test::coloursNear (image.getPixelAt (text.getX() + 104, text.getY() + 10), theme::palette::hover));
    EXPECT_TRUE (test::areaHasDetail (image, text.withHeight (20).withWidth (108).reduced (12, 4)))
        << "pill text drawn";
    // A card on sale has no pill there.
    const auto onSale = cardTextArea (card (1));
    // At (6, 4) of the text area the on-sale card shows plain card fill while the coming-soon card
    // shows the pill's colour.
    EXPECT_TRUE (test::coloursNear (image.getPixelAt (onSale.getX() + 6, onSale.getY() + 4), theme::palette::card));
    EXPECT_TRUE (test::coloursNear (image.getPixelAt (text.getX() + 6, text.getY() + 4), theme::palette::hover));
}

TEST_F (VeskCatalogPanelPixels, InstalledLineIsGreenOnlyForTheInstalledProduct)
{
    // Counts pixels whose green exceeds red by more than 60, which finds the installed line's
    // green text without matching an exact theme colour; only the top 20 pixels of each text area
    // are looked at.
    const auto greenPixels = [this] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getGreen() - c.getRed() > 60)
                    ++count;
        return count;
    };
    EXPECT_GE (greenPixels (cardTextArea (card (0)).withHeight (20)), 20);
    EXPECT_EQ (greenPixels (cardTextArea (card (1)).withHeight (20)), 0);
    EXPECT_EQ (greenPixels (cardTextArea (card (3)).withHeight (20)), 0);
}

TEST_F (VeskCatalogPanelPixels, APlateGetsAPictureColumnAndAnUnknownPictureNone)
{
    // The plate is fitted into the middle of the column; above it the column shows the deep fill.
    const auto columnTop = [this] (int i) { return image.getPixelAt (card (i).getX() + 60, card (i).getY() + 20); };
    // At (60, 20) inside a card: the deep fill of the picture column for Marrow's plate, plain
    // card fill for the card whose picture matched nothing and so has no column.
    EXPECT_TRUE (test::coloursNear (columnTop (0), theme::palette::deep));
    EXPECT_TRUE (test::coloursNear (columnTop (1), theme::palette::card));
    EXPECT_TRUE (test::areaHasDetail (image, { card (0).getX() + 10, card (0).getCentreY() - 15, 130, 30 }));
    EXPECT_FALSE (test::areaHasDetail (image, { card (1).getX() + 10, card (1).getCentreY() - 15, 130, 30 }));
}

TEST_F (VeskCatalogPanelPixels, TextLinesAreDrawnAndPricesOnlyWithAnAvailableOffer)
{
    // Marrow: INSTALLED line, name, formats, prices; Cinder: on sale, no offer available.
    const auto marrow = cardTextArea (card (0)).withTrimmedTop (20);
    const auto cinder = cardTextArea (card (3));
    EXPECT_TRUE (test::areaHasDetail (image, marrow.withHeight (28)));
    EXPECT_TRUE (test::areaHasDetail (image, marrow.withTrimmedTop (28).withHeight (22)));
    EXPECT_TRUE (test::areaHasDetail (image, marrow.withTrimmedTop (50).withHeight (23)));
    EXPECT_TRUE (test::areaHasDetail (image, cinder.withTrimmedTop (28).withHeight (22)));
    EXPECT_FALSE (test::areaHasDetail (image, cinder.withTrimmedTop (50).withHeight (23)));
    EXPECT_EQ (test::buttonsWithText (panel, "View plans").back()->getTitle(), "View plans for Cinder Drive");
    // The status line of a row sits at the bottom of the text area.
    const auto marrowStatus = cardTextArea (card (0)).withTrimmedTop (cardTextArea (card (0)).getHeight() - 18);
    const auto cinderStatus = cinder.withTrimmedTop (cinder.getHeight() - 18);
    EXPECT_TRUE (test::areaHasDetail (image, marrowStatus));
    EXPECT_FALSE (test::areaHasDetail (image, cinderStatus));
}

TEST (VeskCatalogPanelRender, MessageCardWithRetryIsDrawn)
{
    VeskCatalogPanel panel;
    panel.setBounds (0, 0, 900, 500);
    VeskCatalog failed;
    failed.message = "Product catalogue is unavailable. Check your connection and try again.";
    panel.setContent (failed, {}, 1, true, false);
    const auto image = test::renderComponent (panel);
    test::keepRenderIfAsked (image, "catalog-panel-retry");

    const auto retry = test::buttonWithText (panel, "Retry catalogue")->getBounds();
    // The retry fill is primary at 0.94 alpha over the card, so the expected colour is that blend
    // rather than primary itself.
    EXPECT_TRUE (test::coloursNear (image.getPixelAt (retry.getX() + 8, retry.getCentreY()),
                                    test::over (theme::palette::card, theme::palette::primary.withAlpha (0.94f))));
    EXPECT_TRUE (test::areaHasDetail (image, retry.reduced (20, 8)));
    EXPECT_TRUE (test::areaHasDetail (image, { 100, 270, 700, 50 })) << "message text drawn";
}

//==============================================================================
// Controls kept across the owner's rebuilds

struct Content
{
    VeskCatalog catalog = sampleCatalog();
    std::vector<VeskProductRow> rows = sampleRows();
    bool busy = false;

    // First focus number 5 and retry configured for every use; returns the next free focus number,
    // which the kept tests compare against a fresh panel.
    int setOn (VeskCatalogPanel& panel) const { return panel.setContent (catalog, rows, 5, true, busy); }
};

/** The one child button with this accessible title, or null. */
juce::Button* titled (juce::Component& panel, const juce::String& title)
{
    // Returns null both when no button has the title and when two do, so a duplicated title fails
    // a lookup like a missing one.
    juce::Button* found = nullptr;
    for (auto* button : test::childrenOfType<juce::Button> (panel))
    {
        if (button->getTitle() == title)
        {
            if (found != nullptr)
                return nullptr;
            found = button;
        }
    }
    return found;
}

/** Each child's explicit focus order by its accessible title. */
std::map<juce::String, int> focusOrdersByTitle (juce::Component& panel)
{
    // Only children with a positive explicit focus order; keyed by title, so of two children with
    // one title only the later order would remain.
    std::map<juce::String, int> orders;
    for (auto* child : panel.getChildren())
        if (child->getExplicitFocusOrder() > 0)
            orders[child->getTitle()] = child->getExplicitFocusOrder();
    return orders;
}

// Counts clicks through a listener, apart from onClick, so a click is seen even when the panel's
// handling changes nothing visible.
struct ClickCount final : juce::Button::Listener
{
    void buttonClicked (juce::Button*) override { ++count; }
    int count = 0;
};

TEST (VeskCatalogPanelKept, AControlThatStillShowsTheSameIsKeptWithItsPressAndTheFreshFocusOrders)
{
    const struct
    {
        const char* name;
        std::function<void (Content&)> change;
    } changes[] = {
        { "the same content", [] (Content&) {} },
        { "another product's status line", [] (Content& c) { c.rows[0].stateLine = "Downloading 40%"; } },
        { "the status line of Lumen", [] (Content& c) { c.rows[1].stateLine = "Update available: 2.1.0"; } },
        { "a catalogue request running", [] (Content& c) { c.busy = true; } },
        { "a unit added at the end",
          [] (Content& c) { c.catalog.units.push_back (unit (VeskSku::sorrelSynth, { "synth" }, true)); } },
        { "a category added at the end",
          [] (Content& c) {
              c.catalog.categories.push_back ({ "synth", "Synths", false });
          } },
        { "the first unit gone", [] (Content& c) { c.catalog.units.erase (c.catalog.units.begin()); } },
        { "the categories in another order",
          [] (Content& c) { std::reverse (c.catalog.categories.begin(), c.catalog.categories.end()); } },
    };
    // One control of each kind: a tab, the All chip, a category chip and a plan button; each is
    // checked against every change.
    const char* const controls[] = { "Your plugins", "All", "Equalisers category", "View plans for Lumen Equalizer" };

    for (const auto& change : changes)
    {
        for (const auto* title : controls)
        {
            SCOPED_TRACE (juce::String (change.name) + ", " + title);
            const Content before;
            auto after = before;
            change.change (after);

            VeskCatalogPanel panel;
            panel.setBounds (0, 0, 900, 900);
            before.setOn (panel);
            // SafePointer turns null once the button is deleted, which is what the next assertion
            // looks at.
            juce::Component::SafePointer<juce::Button> control (titled (panel, title));
            ASSERT_NE (control, nullptr);

            const auto next = after.setOn (panel);
            ASSERT_NE (control, nullptr) << "deleted by a rebuild that left it showing the same";
            EXPECT_EQ (titled (panel, title), control.getComponent());

            // Focus orders exactly as a panel given only the new content hands them out.
            VeskCatalogPanel fresh;
            fresh.setBounds (0, 0, 900, 900);
            // The next free number must match too, not only the orders themselves.
            EXPECT_EQ (next, after.setOn (fresh));
            EXPECT_EQ (focusOrdersByTitle (panel), focusOrdersByTitle (fresh));
            EXPECT_EQ (control->getBounds(), titled (fresh, title)->getBounds());

            // A press that a rebuild splits is one click, with the values the control has now.
            before.setOn (panel);
            ClickCount clicks;
            control->addListener (&clicks);
            std::vector<std::string> opened;
            panel.onOpenPage = [&opened] (std::string page) { opened.push_back (page); };
            ASSERT_TRUE (test::pressAcross (*control, [&] { after.setOn (panel); }));
            EXPECT_EQ (clicks.count, 1);
            // The removal is guarded in case the press left the control deleted.
            if (control != nullptr)
                control->removeListener (&clicks);
        }
    }
}

TEST (VeskCatalogPanelKept, TheSameContentRepaintsNothingAndAStatusLineOnlyItsCard)
{
    VeskCatalogPanel panel;
    panel.setBounds (0, 0, 900, 900);
    panel.setVisible (true);
    Content content;
    content.setOn (panel);
    panel.selectCategory ("");

    test::RepaintRecord record (panel);
    // Setting the same content, search, tab and category again must request no repaint at all.
    content.setOn (panel);
    panel.setSearchText ("");
    panel.selectTab (Tab::allPlugins);
    panel.selectCategory ("");
    EXPECT_FALSE (record.any()) << "nothing changed, nothing to paint";

    // Changes the panel does not show: the busy flag without a failure, a promotion.
    content.busy = true;
    content.catalog.promos.push_back (test::promo ("p"));
    content.setOn (panel);
    EXPECT_FALSE (record.any());

    // Lumen's status line changes; the united repaint area must fit inside card 1.
    content.rows[1].stateLine = "Downloading 40%";
    content.setOn (panel);
    ASSERT_TRUE (record.any());
    EXPECT_TRUE (panel.cardAreas()[1].contains (record.united())) << "only Lumen's card";

    // A search that leaves other cards lays them out and paints them again.
    record.clear();
    // A search that removes cards moves the rest, so repaints are expected there.
    panel.setSearchText ("cinder");
    EXPECT_TRUE (record.any());
    EXPECT_EQ (panel.cardAreas().size(), 1u);
}

TEST (VeskCatalogPanelKept, NewContentReplacesWhatChangedAndClicksUseTheCurrentValues)
{
    VeskCatalogPanel panel;
    panel.setBounds (0, 0, 900, 900);
    std::vector<std::string> opened;
    panel.onOpenPage = [&opened] (std::string page) { opened.push_back (page); };
    Content content;
    content.setOn (panel);

    using Kept = juce::Component::SafePointer<juce::Button>;
    const Kept compressors (titled (panel, "Compressors category"));
    const Kept equalisers (titled (panel, "Equalisers category"));
    const Kept vocal (titled (panel, "Vocal category"));
    const Kept marrowPlans (titled (panel, "View plans for Marrow Compressor"));
    const Kept lumenPlans (titled (panel, "View plans for Lumen Equalizer"));
    const Kept cinderPlans (titled (panel, "View plans for Cinder Drive"));

    // Equalisers and Lumen leave; Vocal is renamed; Cinder's page and name change; Vocal moves first.
    auto& categories = content.catalog.categories;
    // Remove the second category, rename the one that takes its place, then rotate it to the
    // front; remove the second unit, so index 2 becomes the unit that was fourth, Cinder, whose
    // page and name change.
    categories.erase (categories.begin() + 1);
    categories[1].label = "Voice";
    std::rotate (categories.begin(), categories.begin() + 1, categories.begin() + 2);
    content.catalog.units.erase (content.catalog.units.begin() + 1);
    content.catalog.units[2].page = "plugins";
    content.catalog.units[2].name = "Cinder Drive II";
    content.setOn (panel);

    EXPECT_EQ (equalisers, nullptr);
    EXPECT_EQ (lumenPlans, nullptr);
    ASSERT_NE (compressors, nullptr);
    ASSERT_NE (vocal, nullptr);
    ASSERT_NE (marrowPlans, nullptr);
    ASSERT_NE (cinderPlans, nullptr);
    EXPECT_EQ (vocal->getButtonText(), "Voice");
    EXPECT_EQ (vocal->getTitle(), "Voice category");
    EXPECT_EQ (cinderPlans->getTitle(), "View plans for Cinder Drive II");
    EXPECT_LT (panel.getIndexOfChildComponent (vocal), panel.getIndexOfChildComponent (compressors))
        << "children follow the new order";

    VeskCatalogPanel fresh;
    fresh.setBounds (0, 0, 900, 900);
    content.setOn (fresh);
    // Kept controls get the same focus numbers and bounds as a panel built from the new content.
    EXPECT_EQ (focusOrdersByTitle (panel), focusOrdersByTitle (fresh));
    EXPECT_EQ (vocal->getBounds(), titled (fresh, "Voice category")->getBounds());

    cinderPlans->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (opened, std::vector<std::string>{ "plugins" }) << "the page Cinder has now";

    // Another tab keeps the plan button of a unit it still shows.
    panel.selectTab (Tab::yourPlugins);
    ASSERT_NE (marrowPlans, nullptr);
    EXPECT_EQ (planTitles (panel), std::set<juce::String>{ "View plans for Marrow Compressor" });
    EXPECT_EQ (titled (panel, "View plans for Marrow Compressor"), marrowPlans.getComponent());

    vocal->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (vocal->findColour (juce::TextButton::buttonColourId), theme::palette::primary);
    EXPECT_EQ (panel.message(), "No products are listed in this category yet.") << "the id Vocal has now";
}

TEST (VeskCatalogPanelKept, AClickWhoseOwnHandlingSetsContentWithoutItsControlFinishesCleanly)
{
    // `without` drops the second category and the second unit, so the Equalisers chip and Lumen's
    // plan button go; `noCategories` drops every category chip.
    Content without;
    without.catalog.categories.erase (without.catalog.categories.begin() + 1);
    without.catalog.units.erase (without.catalog.units.begin() + 1);
    const Content noCategories = []
    {
        Content c;
        c.catalog.categories.clear();
        return c;
    }();

    const struct
    {
        const char* control;
        const Content& set;
    } cases[] = {
        { "Equalisers category", without },
        { "Virtual instruments", noCategories },
        { "All", noCategories },
        { "View plans for Lumen Equalizer", without },
    };

    for (const auto& c : cases)
    {
        for (const bool byMouse : { false, true })
        {
            SCOPED_TRACE (juce::String (c.control) + (byMouse ? ", released by the mouse" : ", by triggerClick"));
            VeskCatalogPanel panel;
            panel.setBounds (0, 0, 900, 900);
            Content().setOn (panel);
            auto* control = titled (panel, c.control);
            ASSERT_NE (control, nullptr);

            // The owner sets new content from inside the click: through the page callback for a
            // plan button, after the panel's own handling for a tab or a chip.
            int handled = 0;
            // Captures the content by reference; `cases` outlives the loop body, so the reference
            // still refers to it when the click runs.
            const auto rebuild = [&panel, &handled, &set = c.set]
            {
                ++handled;
                set.setOn (panel);
            };
            panel.onOpenPage = [rebuild] (std::string) { rebuild(); };
            // Tabs and chips have no owner callback here, so their onClick is wrapped: the panel's
            // own handling runs first, then the rebuild.
            if (juce::String (c.control).startsWith ("View plans") == false)
                control->onClick = [own = control->onClick, rebuild]
                {
                    own();
                    rebuild();
                };

            if (byMouse)
                ASSERT_TRUE (test::pressAcross (*control, [] {}));
            else
                control->triggerClick();
            test::pumpMessages();
            // Exactly one handling per click, posted or by mouse, and the Equalisers chip is gone
            // afterwards.
            EXPECT_EQ (handled, 1);
            EXPECT_EQ (titled (panel, "Equalisers category"), nullptr);
        }
    }
}

TEST (VeskCatalogPanelRender, AResizedPanelShowsItsPlatesScaledForTheNewCards)
{
    VeskCatalogPanel resized;
    resized.setBounds (0, 0, 900, 800);
    Content().setOn (resized);
    // The first render draws the plates at the 443-wide card size; after resizing to 640 the
    // output must match a panel laid out at 640 from the start, so the plates are scaled again for
    // the new cards.
    test::renderComponent (resized);
    resized.setSize (640, 900);
    const auto shown = test::renderComponent (resized);

    VeskCatalogPanel fresh;
    fresh.setBounds (0, 0, 640, 900);
    Content().setOn (fresh);
    const auto expected = test::renderComponent (fresh);
    EXPECT_EQ (test::pixelsDifferentBetween (shown, expected), 0);
}

} // namespace
} // namespace quillfen::vesk
