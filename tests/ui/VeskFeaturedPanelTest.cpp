// The featured carousel: which promotions its two cards and dots show through selection, ticks and
// refreshes; its layout and focus orders; clicks; the focus grammar and the crop of a picture; and
// the pixels of a card.
#include "VeskKeptControls.h"
#include "VeskUiChildren.h"
#include "VeskUiFixtures.h"
#include "VeskUiTestSupport.h"

#include "ui/VeskFeaturedPanel.h"

#include <VeskCatalogMedia.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillfen::vesk
{
namespace
{

// The text a dot shows when its promotion is the selected one; the others show kWhiteCircle, so
// dotTexts spells out which position is selected.
const juce::String kBlackCircle = juce::String::fromUTF8 ("\xe2\x97\x8f");
const juce::String kWhiteCircle = juce::String::fromUTF8 ("\xe2\x97\x8b");

using test::catalogWith;
using test::promo;

// The title a card is expected to carry for the promotion built from this id: title, text and call
// to action joined with full stops, so "b" gives "Title b. Text b. Learn more".
juce::String titleOf (const std::string& id)
{
    return "Title " + juce::String (id) + ". Text " + juce::String (id) + ". Learn more";
}

// One panel, laid out at 276 by 600 unless told otherwise, with lookups for its controls: the
// large card, the card under UP NEXT, and the TextButton dots in child order.
struct Carousel
{
    Carousel (int width = 276, int height = 600) { panel.setBounds (0, 0, width, height); }

    // Neither lookup checks for null, so every test relies on the panel holding both cards as
    // children even before any content, which the first case of the next test confirms.
    juce::Button& current() { return *dynamic_cast<juce::Button*> (test::childNamed (panel, "Featured item")); }
    juce::Button& next() { return *dynamic_cast<juce::Button*> (test::childNamed (panel, "Next featured item")); }
    std::vector<juce::TextButton*> dots() { return test::childrenOfType<juce::TextButton> (panel); }

    // Joins every dot's text in child order. With three promotions and the second selected, it
    // reads white, black, white.
    juce::String dotTexts()
    {
        juce::String texts;
        for (auto* dot : dots())
            texts << dot->getButtonText();
        return texts;
    }

    VeskFeaturedPanel panel;
};

//==============================================================================
TEST (VeskFeaturedPanel, ShowsNothingOneOrTwoCardsByThePromotionsAndTheSelection)
{
    // Each case applies its dot click first and then its timer ticks, and only then checks what
    // the cards and dots show.
    struct Case
    {
        const char* name;
        VeskCatalog catalog;
        int dotToClick; // -1: none
        int ticks;
        bool currentShown;
        bool nextShown;
        const char* currentId;
        const char* nextId;
        juce::String dots;
    };
    // An unavailable catalogue that still lists promotions gets its dots built, as the expected
    // dot text shows, but no card is shown.
    auto unavailableWithPromos = catalogWith ({ "a", "b" });
    unavailableWithPromos.available = false;

    // Trace of the last three cases: clicking dot 1 selects b, so c is next. One tick moves to c
    // and wraps next to a. A second tick wraps the selection back to a with b next.
    const Case cases[] = {
        { "before any catalogue", {}, -1, 0, false, false, "", "", "" },
        { "no promotions", catalogWith ({}), -1, 1, false, false, "", "", "" },
        { "unavailable", unavailableWithPromos, -1, 0, false, false, "", "", kBlackCircle + kWhiteCircle },
        { "one promotion, a tick changes nothing", catalogWith ({ "a" }), -1, 1, true, false, "a", "", kBlackCircle },
        { "three, second chosen", catalogWith ({ "a", "b", "c" }), 1, 0, true, true, "b", "c",
          kWhiteCircle + kBlackCircle + kWhiteCircle },
        { "three, second chosen, one tick", catalogWith ({ "a", "b", "c" }), 1, 1, true, true, "c", "a",
          kWhiteCircle + kWhiteCircle + kBlackCircle },
        { "three, two ticks wrap", catalogWith ({ "a", "b", "c" }), 1, 2, true, true, "a", "b",
          kBlackCircle + kWhiteCircle + kWhiteCircle },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Carousel carousel;
        // A default catalogue is neither available nor holds promotions, so the first case never
        // calls setContent and checks the panel as constructed.
        if (c.catalog.available || ! c.catalog.promos.empty())
            carousel.panel.setContent (c.catalog, 1);
        if (c.dotToClick >= 0)
        {
            // triggerClick delivers its click through the message queue, so the pump must run
            // before the ticks or the click would land after them.
            carousel.dots()[static_cast<std::size_t> (c.dotToClick)]->triggerClick();
            test::pumpMessages();
        }
        for (int i = 0; i < c.ticks; ++i)
            carousel.panel.timerCallback();

        // Before the first content the cards are visible children without bounds.
        const auto shows = [] (juce::Component& card) { return card.isVisible() && ! card.getBounds().isEmpty(); };
        EXPECT_EQ (shows (carousel.current()), c.currentShown);
        EXPECT_EQ (shows (carousel.next()), c.nextShown);
        // Dots are visible exactly when the large card is. In the unavailable case they exist and
        // carry texts but stay hidden.
        for (auto* dot : carousel.dots())
            EXPECT_EQ (dot->isVisible(), c.currentShown);
        EXPECT_EQ (carousel.dotTexts(), c.dots);
        if (c.currentShown)
        {
            EXPECT_EQ (carousel.current().getTitle(), titleOf (c.currentId));
        }
        if (c.nextShown)
        {
            EXPECT_EQ (carousel.next().getTitle(), titleOf (c.nextId));
        }

        // "UP NEXT" shows with two cards; the fallback text with none.
        const auto image = test::renderComponent (carousel.panel);
        // Only lowercase letters of the case name are kept for the file name, so "three, second
        // chosen" becomes "threesecondchosen".
        test::keepRenderIfAsked (image, juce::String ("featured-")
                                            + juce::String (c.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz"));
        // The UP NEXT caption is looked for in a 16-pixel band that starts 18 pixels above the
        // next card's top, with a detail threshold of 5.
        const auto nextTop = carousel.next().getY();
        EXPECT_EQ (test::areaHasDetail (image, { 14, nextTop - 18, 100, 16 }, 5), c.nextShown) << "UP NEXT";
        if (! c.currentShown)
        {
            // With no large card, the message text is drawn in this area instead.
            EXPECT_TRUE (test::areaHasDetail (image, { 18, 66, 240, 40 })) << "message text";
        }
        // The FEATURED heading at the top left is expected in every case, whatever the content.
        EXPECT_TRUE (test::areaHasDetail (image, { 14, 14, 100, 32 })) << "FEATURED";
    }
}

// An empty catalogue message renders exactly like the spelled-out fallback sentence, so the panel
// draws that sentence in place of an empty message. Any other message is drawn as given and
// differs by well over 100 pixels.
TEST (VeskFeaturedPanel, MessageIsTheCataloguesOwnOrTheFallback)
{
    const auto render = [] (const char* message)
    {
        Carousel carousel;
        VeskCatalog catalog;
        catalog.message = message;
        // The catalogue has no promotions here, so each render shows only the message area.
        carousel.panel.setContent (catalog, 1);
        return test::renderComponent (carousel.panel);
    };

    const auto fallback = render ("");
    const auto spelledOut = render ("Featured updates will appear here when the catalogue is available.");
    const auto own = render ("Catalogue request cancelled. Refresh to try again.");
    EXPECT_EQ (test::pixelsDifferentBetween (fallback, spelledOut), 0);
    EXPECT_GT (test::pixelsDifferentBetween (fallback, own), 100);
    EXPECT_TRUE (test::areaHasDetail (fallback, { 18, 66, 240, 40 }));
    EXPECT_TRUE (test::areaHasDetail (own, { 18, 66, 240, 40 }));
}

// After a refresh, the panel selects the previously selected id if it is still listed. Otherwise
// it keeps the same index if that is still in range, and otherwise it goes to the first promotion.
TEST (VeskFeaturedPanel, RefreshKeepsTheSelectedIdElseItsIndexElseTheFirst)
{
    const struct
    {
        const char* name;
        std::vector<std::string> next;
        const char* expected;
    } cases[] = {
        { "same list", { "a", "b", "c" }, "b" },           { "id moved", { "b", "c" }, "b" },
        { "id moved later", { "x", "y", "c", "b" }, "b" }, { "id gone, index still valid", { "x", "y", "z" }, "y" },
        { "id gone, index too far", { "x" }, "x" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Carousel carousel;
        carousel.panel.setContent (catalogWith ({ "a", "b", "c" }), 1);
        // One tick from a selects b, at index 1, which is the index the fallback cases reuse: "x y
        // z" keeps index 1 and gives y, while "x" has no index 1 and gives x.
        carousel.panel.timerCallback();
        ASSERT_EQ (carousel.current().getTitle(), titleOf ("b"));

        carousel.panel.setContent (catalogWith (c.next), 1);
        EXPECT_EQ (carousel.current().getTitle(), titleOf (c.expected));
        // The black dot must sit at the expected id's position in the new list. For example, "id
        // moved later" puts b at index 3.
        EXPECT_EQ (carousel.dotTexts().indexOf (kBlackCircle),
                   static_cast<int> (std::find (c.next.begin(), c.next.end(), c.expected) - c.next.begin()));
    }

    // Emptied and filled again: the first promotion.
    Carousel carousel;
    carousel.panel.setContent (catalogWith ({ "a", "b", "c" }), 1);
    carousel.panel.timerCallback();
    // An empty list in between drops the selection, so refilling starts at a rather than restoring
    // b.
    carousel.panel.setContent (catalogWith ({}), 1);
    carousel.panel.setContent (catalogWith ({ "a", "b", "c" }), 1);
    EXPECT_EQ (carousel.current().getTitle(), titleOf ("a"));
}

// Layout uses a 14-pixel margin and dots 18 wide on a 20-pixel pitch. The next card starts 30
// pixels below the large card and ends 14 above the panel's bottom. The large card takes about 62%
// of the height the two cards share.
TEST (VeskFeaturedPanel, DotsStayInTheHeaderOrWrapUnderItAndCardsFollow)
{
    const auto ids = [] (int n)
    {
        std::vector<std::string> list;
        for (int i = 0; i < n; ++i)
            list.push_back ("p" + std::to_string (i));
        return list;
    };

    const struct
    {
        int width;
        int dots;
        std::vector<juce::Rectangle<int>> expectedDots; // first, second, last
        juce::Rectangle<int> current;
        juce::Rectangle<int> next;
    } cases[] = {
        // Inner width 300: 10 dots (200 <= 210) stay at the right end of the header.
        { 328,
          10,
          { { 114, 14, 18, 20 }, { 134, 14, 18, 20 }, { 294, 14, 18, 20 } },
          { 14, 52, 300, 312 },
          { 14, 394, 300, 192 } },
        // 12 dots (240 > 210) form one row under the header.
        { 328,
          12,
          { { 14, 46, 18, 20 }, { 34, 46, 18, 20 }, { 234, 46, 18, 20 } },
          { 14, 76, 300, 297 },
          { 14, 403, 300, 183 } },
        // Inner width 200: ten to a row, so 12 dots take two rows.
        { 228,
          12,
          { { 14, 46, 18, 20 }, { 34, 46, 18, 20 }, { 34, 70, 18, 20 } },
          { 14, 100, 200, 282 },
          { 14, 412, 200, 174 } },
    };

    // Worked numbers for the first case: 10 dots fit the header, so the large card starts at 52
    // and ends at 364, and the next card starts at 364 + 30 = 394 and ends at 586. With one row of
    // dots under the header, the cards start at 46 + 20 + 10 = 76. With two rows, they start at 70
    // + 20 + 10 = 100.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " wide, " << c.dots << " dots");
        Carousel carousel (c.width, 600);
        carousel.panel.setContent (catalogWith (ids (c.dots)), 1);
        const auto dots = carousel.dots();
        ASSERT_EQ (dots.size(), static_cast<std::size_t> (c.dots));
        EXPECT_EQ (dots[0]->getBounds(), c.expectedDots[0]);
        EXPECT_EQ (dots[1]->getBounds(), c.expectedDots[1]);
        EXPECT_EQ (dots.back()->getBounds(), c.expectedDots[2]);
        EXPECT_EQ (carousel.current().getBounds(), c.current);
        // Wrapped rows hold the inner width over the pitch, 200 / 20 = 10 dots, so the twelfth dot
        // is second in the second row, 24 pixels below the first row.
        EXPECT_EQ (carousel.next().getBounds(), c.next);
    }

    // One promotion: the large card takes everything under the header, less 6 pixels.
    Carousel single;
    single.panel.setContent (catalogWith ({ "a" }), 1);
    // Inner width 248 and height 586 - 52 = 534. The only dot's right edge, at 260, sits 2 pixels
    // inside the inner right edge, as the last dot does at 312 in the 328-wide case.
    EXPECT_EQ (single.current().getBounds(), juce::Rectangle<int> (14, 52, 248, 534));
    EXPECT_EQ (single.dots()[0]->getBounds(), juce::Rectangle<int> (242, 14, 18, 20));
}

// setContent gives the large card the first order passed in and the next card the one after it,
// even with no promotions. It gives the dots the orders that follow and returns the next free one:
// 7 + 2 + promotions.
TEST (VeskFeaturedPanel, FocusOrdersGoToBothCardsThenEveryDot)
{
    const struct
    {
        int promotions;
        int expectedNext;
    } cases[] = { { 0, 9 }, { 1, 10 }, { 3, 12 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.promotions);
        std::vector<std::string> ids;
        for (int i = 0; i < c.promotions; ++i)
            ids.push_back ("p" + std::to_string (i));
        Carousel carousel;
        EXPECT_EQ (carousel.panel.setContent (catalogWith (ids), 7), c.expectedNext);
        EXPECT_EQ (carousel.current().getExplicitFocusOrder(), 7);
        EXPECT_EQ (carousel.next().getExplicitFocusOrder(), 8);
        const auto orders = test::explicitFocusOrders (carousel.panel);
        // Exactly one explicit order per card and per dot, with no two alike.
        EXPECT_EQ (orders.size(), static_cast<std::size_t> (2 + c.promotions));
        EXPECT_TRUE (test::allDistinct (orders));
        for (auto* dot : carousel.dots())
        {
            EXPECT_GE (dot->getExplicitFocusOrder(), 9);
            EXPECT_LT (dot->getExplicitFocusOrder(), c.expectedNext);
            EXPECT_TRUE (dot->getTitle().startsWith ("Featured slide "));
        }
    }

    Carousel carousel;
    carousel.panel.setContent (catalogWith ({ "a", "b" }), 1);
    // A dot's title is its 1-based position and its promotion's title. The card's tooltip is the
    // promotion's title alone.
    EXPECT_EQ (carousel.dots()[1]->getTitle(), "Featured slide 2: Title b");
    EXPECT_EQ (carousel.current().getTooltip(), "Title a");
}

// Trace: the large card opens a's page. The next card, b, has an empty page and opens nothing.
// After a tick, b is the large card and still opens nothing, while c under UP NEXT opens its page.
TEST (VeskFeaturedPanel, CardsOpenTheirPromotionsPageOnlyWhenItHasOne)
{
    auto catalog = catalogWith ({ "a", "b", "c" });
    catalog.promos[0].page = "sorrel-synth";
    catalog.promos[1].page = "";
    catalog.promos[2].page = "subscriptions";

    Carousel carousel;
    std::vector<std::string> opened;
    // The handler sets the same content from inside the click, so the following clicks also check
    // that a refresh during a click keeps the selection and the cards working.
    carousel.panel.onOpenPage = [&] (std::string page)
    {
        opened.push_back (page);
        // The owner refreshes the panel from inside the click.
        carousel.panel.setContent (catalog, 1);
    };
    carousel.panel.setContent (catalog, 1);

    carousel.current().triggerClick(); // a: opens
    test::pumpMessages();
    carousel.next().triggerClick(); // b: no page key, nothing
    test::pumpMessages();
    carousel.panel.timerCallback();
    carousel.current().triggerClick(); // b: nothing
    test::pumpMessages();
    carousel.next().triggerClick(); // c: opens
    test::pumpMessages();
    EXPECT_EQ (opened, (std::vector<std::string>{ "sorrel-synth", "subscriptions" }));

    // With no handler set, a click on a card with a page adds nothing.
    carousel.panel.onOpenPage = nullptr;
    carousel.next().triggerClick();
    test::pumpMessages();
    EXPECT_EQ (opened.size(), 2u);
}

//==============================================================================
TEST (VeskFeaturedPanel, FocusPointReadsKeywordsAndPercentagesAndNeverThrows)
{
    // Rules the cases pin down: the focus defaults to the centre. left, right, top, bottom and
    // center set one axis, in any order, and a later keyword on the same axis wins. Tokens split
    // on single blanks, so empty tokens take a position. Percentages fill the remaining axes x
    // first, beyond two are ignored, and are clamped to 0..1. Unparsable or NaN values leave the
    // default, and a number followed by other characters before % still counts.
    const struct
    {
        const char* focus;
        float x;
        float y;
    } cases[] = {
        { "", 0.5f, 0.5f },
        { "top", 0.5f, 0.0f },
        { "left top", 0.0f, 0.0f },
        { "top left", 0.0f, 0.0f },
        { "30% 70%", 0.3f, 0.7f },
        { "top 30%", 0.3f, 0.0f },
        { "150%", 1.0f, 0.5f },
        { "abc%", 0.5f, 0.5f },
        { "left right", 1.0f, 0.5f },
        { "10% 20% 30%", 0.1f, 0.2f },
        { "right 40%", 1.0f, 0.4f },
        { "bottom 100%", 1.0f, 1.0f },
        { "center", 0.5f, 0.5f },
        { "center  left", 0.0f, 0.5f }, // the empty token between the blanks takes y
        { "  30%", 0.5f, 0.5f },
        { "30px%", 0.3f, 0.5f },
        { "12.5%", 0.125f, 0.5f },
        { "-20%", 0.0f, 0.5f },
        { "%", 0.5f, 0.5f },
        { "middle", 0.5f, 0.5f },
        // Out of range and special numbers: no exception, no NaN.
        { "1e40%", 1.0f, 0.5f },
        { "-1e40% 1e40%", 0.0f, 1.0f },
        { "nan%", 0.5f, 0.5f },
        { "top nan%", 0.5f, 0.0f },
        { "inf% -inf%", 1.0f, 0.0f },
        { "1e-50%", 0.0f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.focus);
        // focusPoint is static, so it is checked without any panel or catalogue.
        const auto [x, y] = VeskFeaturedPanel::focusPoint (c.focus);
        EXPECT_FLOAT_EQ (x, c.x);
        EXPECT_FLOAT_EQ (y, c.y);
    }
}

// The window has the area's aspect ratio and is as large as fits in the image. Its spare room is
// split by the focus point: 1600x1000 into 2:1 gives 1600x800, with 200 rows to spare, at 0, 100
// or 200. A square from 1915x821 is 821 wide with 1094 spare, so 30% gives 328. 618 wide at
// 300/248 gives 747.6, rounded to 748. A zero-width area gives an empty window.
TEST (VeskFeaturedPanel, CropWindowCoversTheAreaAroundTheFocus)
{
    const struct
    {
        int imageWidth;
        int imageHeight;
        juce::Rectangle<int> area;
        const char* focus;
        juce::Rectangle<int> expected;
    } cases[] = {
        { 1600, 1000, { 0, 0, 400, 200 }, "top", { 0, 0, 1600, 800 } },
        { 1600, 1000, { 0, 0, 400, 200 }, "bottom", { 0, 200, 1600, 800 } },
        { 1600, 1000, { 0, 0, 400, 200 }, "left", { 0, 100, 1600, 800 } },
        { 1600, 1000, { 0, 0, 400, 200 }, "", { 0, 100, 1600, 800 } },
        { 1915, 821, { 10, 10, 300, 300 }, "right", { 1094, 0, 821, 821 } },
        { 1915, 821, { 10, 10, 300, 300 }, "30%", { 328, 0, 821, 821 } },
        { 1915, 821, { 10, 10, 300, 300 }, "center", { 547, 0, 821, 821 } },
        { 1915, 821, { 10, 10, 300, 300 }, "1e40%", { 1094, 0, 821, 821 } },
        { 618, 1100, { 0, 0, 248, 300 }, "top", { 0, 0, 618, 748 } },
        { 1, 1, { 0, 0, 1000, 1 }, "center", { 0, 0, 1, 1 } },
        { 1600, 1000, { 0, 0, 0, 200 }, "center", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.imageWidth << "x" << c.imageHeight << " into " << c.area.toString()
                                         << " at '" << c.focus << "'");
        EXPECT_EQ (VeskFeaturedPanel::cropWindow (c.imageWidth, c.imageHeight, c.area, c.focus), c.expected);
    }

    // The carousel's own pictures have the sizes these windows assume.
    const auto studio = VeskFeaturedPanel::catalogImage ("/assets/vesk/quillfen-sorrel-studio.jpg");
    const auto banner = VeskFeaturedPanel::catalogImage ("/assets/vesk/quillfen-lumen-banner.jpg");
    EXPECT_EQ (studio.getBounds(), juce::Rectangle<int> (0, 0, 1600, 1000));
    EXPECT_EQ (banner.getBounds(), juce::Rectangle<int> (0, 0, 1915, 821));
}

// A path matches when it ends with one of the five file names, as the "old-" prefix case shows. A
// shorter name, another extension or an unknown file gives a null image.
TEST (VeskFeaturedPanel, PicturesMatchTheFivePromotionFileNamesOnly)
{
    using namespace VeskCatalogMedia;
    const auto picture = [] (const char* data, int size) { return theme::embeddedPicture (data, size); };

    const struct
    {
        const char* path;
        juce::Image expected;
    } cases[] = {
        { "/assets/vesk/quillfen-marrow-portrait.jpg",
          picture (quillfenmarrowportrait_jpg, quillfenmarrowportrait_jpgSize) },
        { "/assets/vesk/quillfen-halden-poster.jpg", picture (quillfenhaldenposter_jpg, quillfenhaldenposter_jpgSize) },
        { "/assets/vesk/quillfen-sorrel-studio.jpg", picture (quillfensorrelstudio_jpg, quillfensorrelstudio_jpgSize) },
        { "/assets/vesk/quillfen-lumen-banner.jpg", picture (quillfenlumenbanner_jpg, quillfenlumenbanner_jpgSize) },
        { "quillfen-cinder-banner.jpg", picture (quillfencinderbanner_jpg, quillfencinderbanner_jpgSize) },
        { "/assets/vesk/old-quillfen-cinder-banner.jpg",
          picture (quillfencinderbanner_jpg, quillfencinderbanner_jpgSize) },
        { "/assets/vesk/cinder-banner.jpg", {} },
        { "/assets/vesk/quillfen-cinder-banner.jpeg", {} },
        { "/assets/vesk/plate-marrow-comp.jpg", {} },
        { "/assets/vesk/logo-gold.png", {} },
        { "", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // Comparing juce::Image values compares their shared pixel data, so this passes only when
        // catalogImage returns the very image the embedded data gives, or both are null.
        EXPECT_TRUE (VeskFeaturedPanel::catalogImage (c.path) == c.expected);
    }
}

//==============================================================================
// Pixels

/** Promotions a and b, showing these pictures. */
VeskCatalog picturedCatalog (const char* first, const char* second)
{
    // The first promotion, a, is the large card, and the second, b, is under UP NEXT.
    auto catalog = catalogWith ({ "a", "b" });
    catalog.promos[0].image = first;
    catalog.promos[1].image = second;
    return catalog;
}

TEST (VeskFeaturedPanelPixels, AMissingPictureShowsTheGradientAndTheSameText)
{
    auto catalog = picturedCatalog ("/assets/vesk/no-such-picture.jpg", "/assets/vesk/quillfen-lumen-banner.jpg");
    Carousel carousel;
    carousel.panel.setContent (catalog, 1);

    auto& card = carousel.current();
    const auto image = test::renderComponent (card);
    test::keepRenderIfAsked (image, "featured-missing-picture");
    test::keepRenderIfAsked (test::renderComponent (carousel.panel), "featured-panel-two");

    const auto w = card.getWidth();
    const auto h = card.getHeight();
    // Samples are taken 8 pixels in from the sides and 30 from the top and bottom, clear of the
    // rounded corners and the text.
    const auto topLeft = image.getPixelAt (8, 30);
    const auto bottomRight = image.getPixelAt (w - 8, h - 30);
    EXPECT_GT (topLeft.getBrightness(), bottomRight.getBrightness() + 0.05f);
    // Hover fading to ink under the shade: the top-left is near the hover colour, the bottom-right ink.
    EXPECT_TRUE (test::coloursNear (bottomRight, theme::palette::ink, 4));
    EXPECT_FALSE (test::coloursNear (topLeft, theme::palette::ink, 8));

    // Kind, title, text and call to action are drawn as on a card with a picture.
    EXPECT_TRUE (test::areaHasDetail (image, { 16, 16, 120, 22 })) << "kind";
    EXPECT_TRUE (test::areaHasDetail (image, { 16, 36, 120, 38 })) << "title";
    EXPECT_TRUE (test::areaHasDetail (image, { 16, 74, 120, 38 })) << "text";
    EXPECT_TRUE (test::areaHasDetail (image, { 40, h - 48, 100, 32 })) << "call to action";

    // The same card with a picture shows it where the gradient was.
    catalog.promos[0].image = "/assets/vesk/quillfen-sorrel-studio.jpg";
    carousel.panel.setContent (catalog, 1);
    const auto pictured = test::renderComponent (card);
    // Rows from 120 to 60 above the bottom lie between the text and the call to action. More than
    // a quarter of that region must change once the picture replaces the gradient.
    int changed = 0;
    for (int y = 120; y < h - 60; ++y)
        for (int x = 8; x < w - 8; ++x)
            if (! test::coloursNear (pictured.getPixelAt (x, y), image.getPixelAt (x, y), 6))
                ++changed;
    EXPECT_GT (changed, (w - 16) * (h - 180) / 4);
}

/** The panel over the window's backdrop, as in the window; notes whether its own paint could reach
    into `watched` (in its coordinates). */
struct BackdropHost : juce::Component
{
    // Paints the window backdrop and records whether this paint's clip touched the watched area. A
    // true result means JUCE asked for the backdrop under it.
    void paint (juce::Graphics& g) override
    {
        theme::drawBackdrop (g, getLocalBounds().toFloat());
        reachedWatched = g.clipRegionIntersects (watched);
    }

    juce::Rectangle<int> watched;
    bool reachedWatched = false;
};

TEST (VeskFeaturedPanelPixels, APictureCardsBandIsOpaqueSoNothingBehindItPaintsAndThePixelsStayTheSame)
{
    auto catalog =
        picturedCatalog ("/assets/vesk/quillfen-sorrel-studio.jpg", "/assets/vesk/quillfen-lumen-banner.jpg");
    Carousel carousel;
    carousel.panel.setContent (catalog, 1);
    BackdropHost host;
    // The host is 40 pixels larger and the panel sits 20 pixels in, so backdrop surrounds the
    // panel on every side.
    host.setBounds (0, 0, carousel.panel.getWidth() + 40, carousel.panel.getHeight() + 40);
    host.addAndMakeVisible (carousel.panel);
    carousel.panel.setTopLeftPosition (20, 20);

    for (auto* card : { &carousel.current(), &carousel.next() })
    {
        SCOPED_TRACE (card->getName().toStdString());
        ASSERT_EQ (card->getNumChildComponents(), 1);
        auto& band = *card->getChildComponent (0);
        ASSERT_TRUE (band.isVisible() && band.isOpaque());
        // Whole rows of the picture between the rounded corners.
        EXPECT_EQ (band.getBounds(), card->getLocalBounds().reduced (1).reduced (0, 18));

        // watched is kept in host coordinates because the host's paint tests its own clip against
        // it.
        host.watched = host.getLocalArea (&band, band.getLocalBounds());
        for (const auto scale : { 1, 2 })
        {
            SCOPED_TRACE (scale);
            const auto render = [&]
            {
                // The image is scaled so that the second pass checks the band's opacity at twice
                // the resolution. The true argument to paintEntireComponent paints without the
                // component's alpha.
                juce::Image image (juce::Image::ARGB, host.getWidth() * scale, host.getHeight() * scale, true);
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (static_cast<float> (scale)));
                host.paintEntireComponent (g, true);
                return image;
            };
            // Repainting the card leaves the backdrop (so also the panel and the card's fill) out under it.
            const auto image = render();
            if (scale == 1) // under a scale JUCE answers only whether the clip's bounds meet it
            {
                EXPECT_FALSE (host.reachedWatched) << "the backdrop was painted under the opaque band";
            }

            // Painted through as before, every pixel comes out the same: the band really is opaque.
            band.setOpaque (false);
            const auto through = render();
            EXPECT_TRUE (host.reachedWatched) << "the check of the backdrop cannot fail";
            band.setOpaque (true);
            int differing = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y) != through.getPixelAt (x, y))
                        ++differing;
            // Equal pixels with and without opacity show that the band covers everything under it,
            // so declaring it opaque hides nothing that would have shown.
            EXPECT_EQ (differing, 0);
        }
    }

    // Without a picture the card paints its gradient itself: no band.
    catalog.promos[0].image = "/assets/vesk/no-such-picture.jpg";
    carousel.panel.setContent (catalog, 1);
    // The card without a picture keeps its band child but hides it, while b's card still has its
    // picture and shows the band.
    EXPECT_FALSE (carousel.current().getChildComponent (0)->isVisible());
    EXPECT_TRUE (carousel.next().getChildComponent (0)->isVisible());
}

TEST (VeskFeaturedPanelPixels, CallToActionPillFillFollowsTheButtonState)
{
    Carousel carousel;
    carousel.panel.setContent (catalogWith ({ "a", "b" }), 1);
    auto& card = carousel.current();
    // A point 6 pixels into the pill from the card's 16-pixel inset, 32 pixels above the card's
    // bottom.
    const juce::Point<int> inPill{ 16 + 6, card.getHeight() - 16 - 16 };

    const struct
    {
        const char* name;
        juce::Button::ButtonState state;
        juce::Colour fill;
    } cases[] = {
        { "highlighted", juce::Button::buttonOver, theme::palette::primary },
        { "down", juce::Button::buttonDown, theme::palette::primary.darker (0.18f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // setState changes only how the button draws here, so rendering the card shows the pill's
        // fill for that state.
        card.setState (c.state);
        const auto image = test::renderComponent (card);
        EXPECT_TRUE (test::coloursNear (image.getPixelAt (inPill.x, inPill.y), c.fill));
        EXPECT_TRUE (test::areaHasDetail (image, { 40, inPill.y - 10, 120, 20 })) << "call to action text";
    }

    // At rest the pill lets a little of the picture through.
    card.setState (juce::Button::buttonNormal);
    const auto image = test::renderComponent (card);
    // The backdrop is sampled 9 pixels to the left, outside the pill. The resting fill must match
    // primary at 0.92 alpha composited over it.
    const auto behind = image.getPixelAt (inPill.x - 9, inPill.y);
    EXPECT_TRUE (test::coloursNear (image.getPixelAt (inPill.x, inPill.y),
                                    test::over (behind, theme::palette::primary.withAlpha (0.92f)), 4));
}

//==============================================================================
// Controls kept across the owner's rebuilds

/** The dot of promotion `id`: its title ends with that promotion's title. */
juce::Button* dotOf (VeskFeaturedPanel& panel, const std::string& id)
{
    // Matches the end of a dot's title, so the lookup works whatever position the dot now holds.
    // It returns null when no dot shows that promotion.
    for (auto* dot : test::childrenOfType<juce::TextButton> (panel))
        if (dot->getTitle().endsWith (": Title " + juce::String (id)))
            return dot;
    return nullptr;
}

/** Each child's explicit focus order, by its name (the cards) or its title (the dots). */
std::map<juce::String, int> focusOrdersOf (juce::Component& panel)
{
    // Cards are keyed by their names, and dots, which have no names, by their titles. A later
    // child with the same key would overwrite an earlier one.
    std::map<juce::String, int> orders;
    for (auto* child : panel.getChildren())
        orders[child->getName().isNotEmpty() ? child->getName() : child->getTitle()] = child->getExplicitFocusOrder();
    return orders;
}

VeskCatalog threePromotions()
{
    return catalogWith ({ "a", "b", "c" });
}

TEST (VeskFeaturedPanelKept, ADotOrCardThatStillShowsTheSameIsKeptWithItsPressAndTheFreshFocusOrders)
{
    const struct
    {
        const char* name;
        std::function<void (VeskCatalog&)> change;
    } changes[] = {
        { "the same content", [] (VeskCatalog&) {} },
        { "the units only", [] (VeskCatalog& c) { c.units.push_back (test::unit (VeskSku::lumenEq, {}, true)); } },
        { "another promotion's text", [] (VeskCatalog& c) { c.promos[0].text = "Now with presets"; } },
        { "a promotion added at the end", [] (VeskCatalog& c) { c.promos.push_back (promo ("d")); } },
        { "a promotion added first", [] (VeskCatalog& c) { c.promos.insert (c.promos.begin(), promo ("z")); } },
        { "the promotions reversed", [] (VeskCatalog& c) { std::reverse (c.promos.begin(), c.promos.end()); } },
    };

    for (const auto& change : changes)
    {
        for (const bool card : { false, true })
        {
            SCOPED_TRACE (juce::String (change.name) + (card ? ", the large card" : ", the dot of c"));
            auto after = threePromotions();
            change.change (after);

            Carousel carousel;
            // Starting at order 3 makes the comparison with a fresh panel depend on the order
            // passed in, not only on positions.
            carousel.panel.setContent (threePromotions(), 3);
            // The SafePointer becomes null if the rebuild deletes the control, which the check
            // right after the rebuild relies on.
            juce::Component::SafePointer<juce::Button> control (card ? &carousel.current()
                                                                     : dotOf (carousel.panel, "c"));
            ASSERT_NE (control, nullptr);

            // The kept control must end up with the same focus orders, returned next order and
            // bounds as a panel built from the changed content alone.
            const auto next = carousel.panel.setContent (after, 3);
            ASSERT_NE (control, nullptr) << "deleted by a rebuild that left it showing the same";
            EXPECT_EQ (card ? &carousel.current() : dotOf (carousel.panel, "c"), control.getComponent());

            Carousel fresh;
            EXPECT_EQ (next, fresh.panel.setContent (after, 3));
            EXPECT_EQ (focusOrdersOf (carousel.panel), focusOrdersOf (fresh.panel));
            EXPECT_EQ (control->getBounds(), (card ? &fresh.current() : dotOf (fresh.panel, "c"))->getBounds());

            // A press split by a rebuild is one click, on what the control shows now: the dot
            // selects its promotion wherever the list moved it.
            carousel.panel.setContent (threePromotions(), 3);
            int opened = 0;
            carousel.panel.onOpenPage = [&opened] (std::string) { ++opened; };
            // The rebuild happens between press and release. The card must open a page exactly
            // once, and the dot must select c even where the change moved c.
            ASSERT_TRUE (test::pressAcross (*control, [&] { carousel.panel.setContent (after, 3); }));
            if (card)
                EXPECT_EQ (opened, 1);
            else
                EXPECT_EQ (carousel.current().getTitle(), titleOf ("c"));
        }
    }
}

TEST (VeskFeaturedPanelKept, TheSameContentRepaintsNothingAndAChangedPromotionOnlyItsCard)
{
    Carousel carousel;
    // Made visible so that its repaint requests are issued and can be recorded.
    carousel.panel.setVisible (true);
    carousel.panel.setContent (threePromotions(), 1);

    test::RepaintRecord record (carousel.panel);
    auto catalog = threePromotions();
    // The same content, and then a change only to units, must both leave the panel without any
    // repaint request.
    carousel.panel.setContent (catalog, 1);
    catalog.units.push_back (test::unit (VeskSku::lumenEq, {}, true));
    carousel.panel.setContent (catalog, 1);
    EXPECT_FALSE (record.any()) << "nothing the carousel shows changed";

    catalog.promos[1].title = "Halden, now in 3D";
    carousel.panel.setContent (catalog, 1);
    ASSERT_TRUE (record.any());
    // a is selected, so b's title change touches only the card under UP NEXT, and every repaint
    // must fall inside that card's bounds.
    EXPECT_TRUE (carousel.next().getBounds().contains (record.united())) << "only the card under UP NEXT";

    // The 6-second tick repaints the cards and the two dots that changed, never the caption.
    record.clear();
    carousel.panel.timerCallback();
    ASSERT_TRUE (record.any());
    // The caption area checked is the one the FEATURED heading occupies at the top left.
    for (const auto& area : record.asked())
        EXPECT_FALSE (area.intersects (juce::Rectangle<int> (14, 14, 80, 32))) << area.toString();
}

TEST (VeskFeaturedPanelKept, NewContentReplacesOnlyTheDotsOfPromotionsThatLeft)
{
    Carousel carousel;
    carousel.panel.setContent (threePromotions(), 1);
    const juce::Component::SafePointer<juce::Button> a (dotOf (carousel.panel, "a"));
    const juce::Component::SafePointer<juce::Button> b (dotOf (carousel.panel, "b"));
    const juce::Component::SafePointer<juce::Button> c (dotOf (carousel.panel, "c"));

    // The new list keeps a and c, drops b and adds e. Only b's dot goes, and the kept dots are
    // renumbered by their new positions.
    carousel.panel.setContent (catalogWith ({ "c", "a", "e" }), 1);
    EXPECT_EQ (b, nullptr);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getTitle(), "Featured slide 1: Title c");
    EXPECT_EQ (a->getTitle(), "Featured slide 2: Title a");
    EXPECT_EQ (carousel.dots().size(), 3u);
    // The child order follows the new list, so c, now first, is the first dot.
    EXPECT_EQ (carousel.dots()[0], c.getComponent()) << "children follow the list";
    // a keeps the selection by id, now at index 1.
    EXPECT_EQ (carousel.dotTexts(), kWhiteCircle + kBlackCircle + kWhiteCircle) << "a stays selected";

    c->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (carousel.current().getTitle(), titleOf ("c"));
    EXPECT_EQ (carousel.dotTexts(), kBlackCircle + kWhiteCircle + kWhiteCircle);
}

TEST (VeskFeaturedPanelKept, AClickWhoseOwnHandlingSetsContentWithoutItsPromotionFinishesCleanly)
{
    for (const bool byMouse : { false, true })
    {
        SCOPED_TRACE (byMouse ? "released by the mouse" : "by triggerClick");
        Carousel carousel;
        carousel.panel.setContent (threePromotions(), 1);

        // A dot whose click is followed by new content without its promotion.
        auto* dot = dotOf (carousel.panel, "b");
        // Wraps the panel's own handler so that the content losing b is set after the selection,
        // from within the dot's own click.
        dot->onClick = [own = dot->onClick, &carousel]
        {
            own();
            carousel.panel.setContent (catalogWith ({ "a", "c" }), 1);
        };
        if (byMouse)
            ASSERT_TRUE (test::pressAcross (*dot, [] {}));
        else
            dot->triggerClick();
        test::pumpMessages();
        // b's dot is gone after its own click, and the click still completed.
        EXPECT_EQ (dotOf (carousel.panel, "b"), nullptr);
        // b was at index 1, and in {a, c} index 1 is c, as the refresh rule gives.
        EXPECT_EQ (carousel.current().getTitle(), titleOf ("c")) << "b's index, as a refresh without it keeps";

        // A card whose page opens while the owner drops its promotion.
        int opened = 0;
        carousel.panel.onOpenPage = [&] (std::string)
        {
            ++opened;
            // The owner replaces the content while the card's click is still being handled, so the
            // large card must now show x.
            carousel.panel.setContent (catalogWith ({ "x" }), 1);
        };
        if (byMouse)
            ASSERT_TRUE (test::pressAcross (carousel.current(), [] {}));
        else
            carousel.current().triggerClick();
        test::pumpMessages();
        EXPECT_EQ (opened, 1);
        EXPECT_EQ (carousel.current().getTitle(), titleOf ("x"));
    }
}

TEST (VeskFeaturedPanelPixels, AResizedCardShowsItsPictureScaledForTheNewSize)
{
    Carousel resized;
    resized.panel.setContent (threePromotions(), 1);
    // The first render shows the pictures at the old size, before the resize, so the second render
    // must draw them at the new size.
    test::renderComponent (resized.panel);
    resized.panel.setSize (340, 720);
    const auto shown = test::renderComponent (resized.panel);

    Carousel fresh (340, 720);
    fresh.panel.setContent (threePromotions(), 1);
    const auto expected = test::renderComponent (fresh.panel);
    // A panel resized after a render must match, pixel for pixel, one laid out at 340 by 720 from
    // the start.
    EXPECT_EQ (test::pixelsDifferentBetween (shown, expected), 0);
}

} // namespace
} // namespace quillfen::vesk
