/*
 * Checks the product page: where it places the refresh button and each card's verb and "More"
 * buttons, the focus orders and preferred height that follow from setContent, and how clicks reach
 * onVerb and onRefresh. Repeated setContent calls must keep the buttons of still-listed products,
 * with their press, focus order and new place. The "More" menu's answer must reveal an entry only
 * while it is unchanged, absolute and present on disk, and the painted cards must show plates,
 * text and release lines. Helpers build rows, replace Page::revealItem for a test and put a script
 * named xdg-open first on PATH.
 */
#include "VeskUiChildren.h"
#include "VeskUiRebuilds.h"
#include "VeskUiTestSupport.h"
#include "support/ScratchFolder.h"
#include "ui/VeskShellViews.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace quillfen::vesk
{
namespace
{

namespace fs = std::filesystem;
using namespace theme::palette;
using test::coloursNear;
using Page = VeskProductPage;

// A row for one catalogue product. The verb defaults to none, which gives the card no verb button.
VeskProductRow rowFor (VeskSku sku, VeskProductVerb verb = VeskProductVerb::none)
{
    VeskProductRow row;
    row.product = veskProduct (sku);
    row.verb = verb;
    return row;
}

VeskProductRow withOverflow (VeskProductRow row, std::vector<fs::path> paths = { "/nowhere/A.vst3" })
{
    for (const auto& path : paths)
        row.overflow.push_back ({ "VST3 - " + path.filename().string() + " (User)", path });
    return row;
}

/** Puts a recorder in place of the reveal function for one test. */
class RevealRecorder
{
public:
    // Replaces the static Page::revealItem for this object's lifetime. The lambda captures this,
    // so the recorder must outlive any call made through it, and copying is deleted because a copy
    // would restore the saved function twice.
    RevealRecorder()
        : saved (Page::revealItem)
    {
        Page::revealItem = [this] (const juce::File& item) { revealed.push_back (item); };
    }
    // Puts back the function that was in place before, so later tests reveal as usual.
    ~RevealRecorder() { Page::revealItem = saved; }

    RevealRecorder (const RevealRecorder&) = delete;
    RevealRecorder& operator= (const RevealRecorder&) = delete;

    // Every item passed to revealItem, in call order.
    std::vector<juce::File> revealed;

private:
    std::function<void (const juce::File&)> saved;
};

//==============================================================================
// Layout and content

TEST (VeskProductPageLayout, PlacesRefreshCardsAndCardButtonsAt1050Wide)
{
    Page page;
    page.setBounds (0, 0, 1050, 400);
    page.setContent ("Your plug-ins",
                     { withOverflow (rowFor (VeskSku::marrowComp, VeskProductVerb::get)),
                       withOverflow (rowFor (VeskSku::lumenEq, VeskProductVerb::open)) },
                     "", 1);
    // 264 = 58 above the first card + 84 + 10 for each of the two plain cards + 18 below, the sum
    // PrefersAHeightFromEachCardsLines spells out.
    ASSERT_EQ (page.preferredHeight(), 264);

    const auto verbs = test::childrenOfType<Page::VerbButton> (page);
    const auto menus = test::childrenOfType<Page::OverflowButton> (page);
    const auto refresh = test::childrenOfType<Page::RefreshButton> (page);
    ASSERT_EQ (verbs.size(), 2u);
    ASSERT_EQ (menus.size(), 2u);
    ASSERT_EQ (refresh.size(), 1u);

    const struct
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> expected;
    } cases[] = {
        { "refresh", refresh[0], { 946, 6, 104, 28 } },
        { "first overflow", menus[0], { 1003, 85, 30, 30 } },
        { "first verb", verbs[0], { 910, 85, 92, 30 } },
        // The second card starts at 152: its buttons are centred 27 pixels below that.
        { "second overflow", menus[1], { 1003, 179, 30, 30 } },
        { "second verb", verbs[1], { 910, 179, 92, 30 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.component->getBounds(), c.expected);
    }

    // The cards themselves, read in a column clear of text and pictures: 58 to 142, then 152 to 236.
    const auto image = test::renderComponent (page);
    // x = 700 lies clear of text and pictures, so each pixel shows the card fill or the page ink.
    const struct
    {
        int y;
        bool onCard;
    } column[] = { { 56, false },  { 60, true },  { 140, true }, { 144, false },
                   { 150, false }, { 154, true }, { 234, true }, { 238, false } };
    for (const auto& c : column)
    {
        SCOPED_TRACE (c.y);
        EXPECT_TRUE (coloursNear (image.getPixelAt (700, c.y), c.onCard ? card : ink));
    }
}

TEST (VeskProductPageContent, MakesButtonsOnlyWhereARowHasThemAndReturnsTheNextFocusOrder)
{
    const auto marrow = rowFor (VeskSku::marrowComp, VeskProductVerb::update);
    const struct
    {
        const char* name;
        std::vector<VeskProductRow> rows;
        int verbs;
        int menus;
    } cases[] = {
        { "no rows", {}, 0, 0 },
        { "verb none and no overflow", { rowFor (VeskSku::lumenEq) }, 0, 0 },
        { "verb none with overflow", { withOverflow (rowFor (VeskSku::lumenEq)) }, 0, 1 },
        { "a verb without overflow", { marrow }, 1, 0 },
        { "two rows with both", { withOverflow (marrow), withOverflow (marrow) }, 2, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Page page;
        page.setBounds (0, 0, 900, 400);
        // The returned value is the next free focus order: 7, plus 1 for refresh, plus one per
        // button. Two rows with both buttons give 7 + 1 + 2 + 2 = 12.
        const auto next = page.setContent ("T", c.rows, "", 7);

        EXPECT_EQ (next, 7 + 1 + c.verbs + c.menus);
        EXPECT_EQ (static_cast<int> (test::childrenOfType<Page::VerbButton> (page).size()), c.verbs);
        EXPECT_EQ (static_cast<int> (test::childrenOfType<Page::OverflowButton> (page).size()), c.menus);
        // The refresh button first, then the card buttons in row order, verb before "More".
        int expectedOrder = 7;
        EXPECT_EQ (test::childrenOfType<Page::RefreshButton> (page).at (0)->getExplicitFocusOrder(), expectedOrder++);
        // Every child other than refresh must carry the next order in child order, so the children
        // must be arranged row by row, verb before "More", and no other kind of child may be
        // present.
        for (auto* child : page.getChildren())
        {
            if (dynamic_cast<Page::RefreshButton*> (child) == nullptr)
            {
                EXPECT_EQ (child->getExplicitFocusOrder(), expectedOrder++);
            }
        }
    }
}

TEST (VeskProductPageContent, RowsThatGoTakeTheirCardButtonsAndTheRefreshButtonStays)
{
    Page page;
    page.setBounds (0, 0, 900, 400);
    page.setContent ("T", { withOverflow (rowFor (VeskSku::marrowComp, VeskProductVerb::get)) }, "", 1);
    auto* refresh = test::childrenOfType<Page::RefreshButton> (page).at (0);
    juce::Component::SafePointer<juce::Component> oldVerb (test::childrenOfType<Page::VerbButton> (page).at (0));

    // With no rows only the refresh button remains, so the next order is 1 + 1 = 2. The empty text
    // is not a child, which leaves a child count of 1.
    EXPECT_EQ (page.setContent ("T", {}, "Nothing here", 1), 2);
    EXPECT_EQ (oldVerb.getComponent(), nullptr);
    EXPECT_EQ (page.getNumChildComponents(), 1);
    // The very same refresh object stays, not a new one.
    EXPECT_EQ (test::childrenOfType<Page::RefreshButton> (page).at (0), refresh);
}

TEST (VeskProductPageContent, PrefersAHeightFromEachCardsLines)
{
    auto detailed = rowFor (VeskSku::marrowComp);
    detailed.detailLines = { "Checked today", "Signed release" };
    detailed.releaseVersion = "1.3.0";
    auto oneLine = rowFor (VeskSku::marrowComp);
    oneLine.detailLines = { "Checked today" };
    auto releaseOnly = rowFor (VeskSku::marrowComp);
    releaseOnly.releaseVersion = "2.0.0";

    const struct
    {
        const char* name;
        std::vector<VeskProductRow> rows;
        // Heights are 58 above the cards, each card plus a 10 gap, and 18 below. A plain card is
        // 84 high, one detail line makes it 92, a release alone 100, and two detail lines with a
        // release 124. With no rows the page is 118, 58 plus the 60 of empty text.
        int expected;
    } cases[] = {
        { "no rows", {}, 118 },
        { "two plain cards", { rowFor (VeskSku::marrowComp), rowFor (VeskSku::lumenEq) }, 58 + 94 + 94 + 18 },
        { "two detail lines and a release: a card of 124", { detailed }, 58 + 124 + 10 + 18 },
        { "one detail line", { oneLine }, 58 + 92 + 10 + 18 },
        { "a release only", { releaseOnly }, 58 + 100 + 10 + 18 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Page page;
        page.setContent ("T", c.rows, "", 1);
        EXPECT_EQ (page.preferredHeight(), c.expected);
    }
}

TEST (VeskProductPageContent, JoinsVersionAndFormatsInTheMetaText)
{
    const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    const struct
    {
        const char* version;
        const char* formats;
        juce::String expected;
    } cases[] = {
        { "1.2.0", "Audio Unit, VST3", "v1.2.0" + dot + "Audio Unit, VST3" },
        { "", "Audio Unit, VST3", "Audio Unit, VST3" },
        { "1.2.0", "", "v1.2.0" },
        { "", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        auto row = rowFor (VeskSku::marrowComp);
        row.version = c.version;
        row.formats = c.formats;
        // The version gets a "v" and the separator dot goes only between two non-empty parts, so
        // "1.2.0" alone gives "v1.2.0" and two empty parts give "".
        EXPECT_EQ (Page::metaTextFor (row), c.expected);
    }
}

//==============================================================================
// Buttons and callbacks

TEST (VeskProductPageVerbButton, NamesLabelsAndTitlesTheButtonFromItsRow)
{
    const struct
    {
        const char* name;
        VeskProductVerb verb;
        const char* verbLabel;
        bool enabled;
        const char* componentName;
        const char* label;
    } cases[] = {
        { "open", VeskProductVerb::open, "", true, "open", "OPEN" },
        { "get", VeskProductVerb::get, "", true, "get", "GET" },
        { "update", VeskProductVerb::update, "", true, "update", "UPDATE" },
        { "the row's own label, as written", VeskProductVerb::update, "Install", true, "update", "Install" },
        { "disabled", VeskProductVerb::get, "", false, "get", "GET" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto row = rowFor (VeskSku::haldenVerb, c.verb);
        row.verbLabel = c.verbLabel;
        row.verbEnabled = c.enabled;

        Page page;
        page.setContent ("T", { row }, "", 1);
        const auto verbs = test::childrenOfType<Page::VerbButton> (page);
        ASSERT_EQ (verbs.size(), 1u);
        // The component name is the verb's own lower-case name even when the row gives its own
        // label, which is shown exactly as written.
        EXPECT_EQ (verbs[0]->getName(), c.componentName);
        EXPECT_EQ (verbs[0]->getLabel(), c.label);
        // The accessible title is the label followed by the product name, e.g. "Install Halden
        // Reverb".
        EXPECT_EQ (verbs[0]->getTitle(), juce::String (c.label) + " Halden Reverb");
        EXPECT_EQ (verbs[0]->isEnabled(), c.enabled);
        EXPECT_EQ (verbs[0]->getWantsKeyboardFocus(), c.enabled) << "a disabled button takes no focus";
    }
}

TEST (VeskProductPageOverflowButton, IsTitledForShowInFinderAndKeepsTheRowsEntries)
{
    Page page;
    page.setContent ("T", { withOverflow (rowFor (VeskSku::sorrelSynth), { "/a/S.component", "/b/S.vst3" }) }, "", 1);
    const auto menus = test::childrenOfType<Page::OverflowButton> (page);
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (menus[0]->getButtonText(), "More");
    EXPECT_EQ (menus[0]->getTitle(), "Show in Finder, Sorrel Synth");
    // The entries stay as the row gave them and in its order: the second is the VST3 bundle.
    ASSERT_EQ (menus[0]->getItems().size(), 2u);
    EXPECT_EQ (menus[0]->getItems()[1].path, fs::path ("/b/S.vst3"));
}

TEST (VeskProductPageClicks, HandTheButtonsRowToOnVerbAndRefreshToOnRefresh)
{
    Page page;
    page.setBounds (0, 0, 900, 400);
    auto disabled = rowFor (VeskSku::tallowTape, VeskProductVerb::get);
    disabled.verbEnabled = false;
    page.setContent ("T",
                     { rowFor (VeskSku::marrowComp, VeskProductVerb::open),
                       rowFor (VeskSku::lumenEq, VeskProductVerb::update), disabled },
                     "", 1);
    const auto verbs = test::childrenOfType<Page::VerbButton> (page);
    ASSERT_EQ (verbs.size(), 3u);
    auto* refresh = test::childrenOfType<Page::RefreshButton> (page).at (0);

    // Unset callbacks: the clicks do nothing.
    verbs[0]->triggerClick();
    // Clicked before any callback is set; these clicks must not be counted later.
    refresh->triggerClick();
    test::pumpMessages();

    std::vector<std::string> chosen;
    int refreshes = 0;
    page.onVerb = [&] (const VeskProductRow& row) { chosen.emplace_back (row.product.code); };
    page.onRefresh = [&] { ++refreshes; };

    verbs[1]->triggerClick();
    verbs[2]->triggerClick(); // disabled
    refresh->triggerClick();
    test::pumpMessages();

    // Only Lumen's click counts: Marrow's came before onVerb was set and Tallow's button is
    // disabled.
    EXPECT_EQ (chosen, std::vector<std::string>{ "lumen-eq" });
    EXPECT_EQ (refreshes, 1);
}

TEST (VeskProductPageClicks, AVerbWhoseCallbackRebuildsThePageFinishesCleanly)
{
    Page page;
    page.setBounds (0, 0, 900, 400);
    const std::vector<VeskProductRow> rows = { withOverflow (rowFor (VeskSku::marrowComp, VeskProductVerb::get)) };
    page.setContent ("T", rows, "", 1);

    std::vector<std::string> chosen;
    page.onVerb = [&] (const VeskProductRow& row)
    {
        page.setContent ("T", rows, "", 1); // deletes the button whose click is running
        page.onVerb = nullptr;              // and the callback that is running
        chosen.emplace_back (row.product.code);
    };
    // The click must finish after its own button and the running callback were replaced. chosen
    // shows that the callback body went on after onVerb was cleared.
    test::childrenOfType<Page::VerbButton> (page).at (0)->triggerClick();
    test::pumpMessages();

    EXPECT_EQ (chosen, std::vector<std::string>{ "marrow-comp" });
    // The rebuild made one new verb button for the same row.
    EXPECT_EQ (test::childrenOfType<Page::VerbButton> (page).size(), 1u);
}

//==============================================================================
// Rebuilds: the owner sets the content again on every tick of its work

/** Marrow (GET, "More") and Lumen (OPEN, "More"), two cards of 84 at 1050 wide: 58 to 142, 152 to 236. */
std::vector<VeskProductRow> twoProducts()
{
    return { withOverflow (rowFor (VeskSku::marrowComp, VeskProductVerb::get)),
             withOverflow (rowFor (VeskSku::lumenEq, VeskProductVerb::open)) };
}

// Returns twoProducts() after the given change, so each case states only how it differs.
template <typename Change>
std::vector<VeskProductRow> twoProductsWith (Change change)
{
    auto rows = twoProducts();
    change (rows);
    return rows;
}

TEST (VeskProductPageRebuild, AButtonThatStillShowsItsProductStaysWithItsPressAndFocusOrder)
{
    // The header band and the two cards at 1050 wide, where a rebuild may repaint.
    const juce::Rectangle<int> header (0, 0, 1050, 40);
    const juce::Rectangle<int> marrowCard (0, 58, 1050, 84);
    const juce::Rectangle<int> lumenCard (0, 152, 1050, 84);
    using Repaint = test::RepaintWatcher::Expected;
    // Lumen's verb button is pressed before the rebuild and released after it.
    const struct
    {
        const char* name;
        juce::String title;
        std::vector<VeskProductRow> rows;
        int firstFocusOrder;
        std::vector<int> focusOrders; // refresh, then each row's verb and "More"
        Repaint repaint;              // anything: cards or buttons came or went, the page lays out and repaints
        VeskProductVerb lumenVerb;
    } cases[] = {
        { "the same content", "T", twoProducts(), 1, { 1, 2, 3, 4, 5 }, Repaint::nothing(), VeskProductVerb::open },
        { "the same content, later focus orders",
          "T",
          twoProducts(),
          9,
          { 9, 10, 11, 12, 13 },
          Repaint::nothing(),
          VeskProductVerb::open },
        { "another title",
          "Your plug-ins",
          twoProducts(),
          1,
          { 1, 2, 3, 4, 5 },
          Repaint::within ({ header }),
          VeskProductVerb::open },
        { "another card's state line",
          "T",
          twoProductsWith ([] (auto& rows) { rows[0].stateLine = "Downloading"; }),
          1,
          { 1, 2, 3, 4, 5 },
          Repaint::within ({ marrowCard }),
          VeskProductVerb::open },
        { "the pressed button's verb changed",
          "T",
          twoProductsWith ([] (auto& rows) { rows[1].verb = VeskProductVerb::update; }),
          1,
          { 1, 2, 3, 4, 5 },
          Repaint::within ({ lumenCard }),
          VeskProductVerb::update },
        { "another card's verb gone",
          "T",
          twoProductsWith ([] (auto& rows) { rows[0].verb = VeskProductVerb::none; }),
          1,
          { 1, 2, 3, 4 },
          Repaint::anything(),
          VeskProductVerb::open },
        { "another card gone",
          "T",
          twoProductsWith ([] (auto& rows) { rows.erase (rows.begin()); }),
          1,
          { 1, 2, 3 },
          Repaint::anything(),
          VeskProductVerb::open },
    };

    // Each case starts a fresh page from twoProducts(), presses Lumen's verb, rebuilds with the
    // case's content, and only then releases.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Page page;
        page.setBounds (0, 0, 1050, 400);
        // Watches repaints from the start; take () below discards those from setup and the press,
        // so only the rebuild's repaints are judged.
        test::RepaintWatcher watcher (page);
        page.setContent ("T", twoProducts(), "", 1);
        std::vector<VeskProductRow> chosen;
        page.onVerb = [&] (const VeskProductRow& row) { chosen.push_back (row); };

        const juce::Component::SafePointer<Page::VerbButton> lumenVerb (
            test::childrenOfType<Page::VerbButton> (page).at (1));
        const juce::Component::SafePointer<Page::OverflowButton> lumenMore (
            test::childrenOfType<Page::OverflowButton> (page).at (1));
        test::pressOn (*lumenVerb);
        watcher.take();

        // setContent returns the first order plus one per focusable button, e.g. 1 + 5 = 6 when
        // all five remain.
        EXPECT_EQ (page.setContent (c.title, c.rows, "", c.firstFocusOrder),
                   c.firstFocusOrder + static_cast<int> (c.focusOrders.size()));
        EXPECT_TRUE (watcher.repainted (c.repaint));

        // Released through a SafePointer, so a button deleted by the rebuild would receive no
        // release.
        test::releaseOn (juce::Component::SafePointer<juce::Component> (lumenVerb.getComponent()));
        test::pumpMessages();
        ASSERT_EQ (chosen.size(), 1u) << "the press split by the rebuild is a click";
        EXPECT_EQ (chosen[0].product.code, "lumen-eq");
        // The callback is handed the row as the rebuild left it: in the changed-verb case it
        // reports update, not open.
        EXPECT_EQ (chosen[0].verb, c.lumenVerb) << "the row as it is now, not as it was";

        // Checked after the click, so a button that was replaced would already have failed the
        // click count above.
        ASSERT_NE (lumenVerb.getComponent(), nullptr) << "the pressed button was replaced";
        ASSERT_NE (lumenMore.getComponent(), nullptr);
        EXPECT_EQ (lumenVerb->getLabel(), c.lumenVerb == VeskProductVerb::open ? "OPEN" : "UPDATE");
        EXPECT_EQ (test::explicitFocusOrders (page), c.focusOrders);
        // Laid out in Lumen's card, the first one when Marrow's has gone.
        const auto lumenCardTop = c.rows.size() == 2 ? 152 : 58;
        // Lumen's card top plus 27: 152 + 27 = 179 with two cards, 58 + 27 = 85 when Marrow's has
        // gone.
        EXPECT_EQ (lumenVerb->getBounds(), juce::Rectangle<int> (910, lumenCardTop + 27, 92, 30));
        EXPECT_EQ (lumenMore->getBounds(), juce::Rectangle<int> (1003, lumenCardTop + 27, 30, 30));
    }
}

TEST (VeskProductPageRebuild, AnotherProductListKeepsTheButtonsOfTheProductsStillListed)
{
    Page page;
    page.setBounds (0, 0, 1050, 400);
    page.setContent ("T", twoProducts(), "", 1);
    const juce::Component::SafePointer<Page::VerbButton> marrowVerb (
        test::childrenOfType<Page::VerbButton> (page).at (0));
    const juce::Component::SafePointer<Page::VerbButton> lumenVerb (
        test::childrenOfType<Page::VerbButton> (page).at (1));
    const juce::Component::SafePointer<Page::OverflowButton> marrowMore (
        test::childrenOfType<Page::OverflowButton> (page).at (0));

    // Lumen moves first, Marrow loses its "More" button, Halden comes in last.
    auto rows = twoProducts();
    std::swap (rows[0], rows[1]);
    rows[1].overflow.clear();
    rows.push_back (withOverflow (rowFor (VeskSku::haldenVerb, VeskProductVerb::get)));
    // Orders: refresh 1, Lumen's verb and "More" 2 and 3, Marrow's verb 4, Halden's verb and
    // "More" 5 and 6, so 7 is next.
    ASSERT_EQ (page.setContent ("T", rows, "", 1), 7);

    // Marrow's "More" was deleted, since its row no longer has entries.
    EXPECT_EQ (marrowMore.getComponent(), nullptr);
    const auto verbs = test::childrenOfType<Page::VerbButton> (page);
    ASSERT_EQ (verbs.size(), 3u);
    // The same button objects, now in the new row order: Lumen's first and Marrow's second.
    ASSERT_EQ (verbs[0], lumenVerb.getComponent());
    ASSERT_EQ (verbs[1], marrowVerb.getComponent());
    EXPECT_EQ (verbs[2]->getRow().product.code, "halden-verb");
    // Children, focus orders and places follow the new rows: Lumen's card first.
    EXPECT_EQ (test::explicitFocusOrders (page), (std::vector<int>{ 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ (lumenVerb->getBounds(), juce::Rectangle<int> (910, 85, 92, 30));
    EXPECT_EQ (marrowVerb->getBounds(), juce::Rectangle<int> (910, 179, 92, 30));
    // Cards start at 58, 152 and 246, each 84 high with a 10 gap, so the third card's buttons are
    // at 246 + 27 = 273.
    EXPECT_EQ (verbs[2]->getBounds(), juce::Rectangle<int> (910, 273, 92, 30));
    // The first "More" button is Lumen's, now the first card's, and holds Lumen's entries.
    EXPECT_EQ (test::childrenOfType<Page::OverflowButton> (page).at (0)->getItems().front().path,
               rows[0].overflow.front().path);

    std::vector<std::string> chosen;
    page.onVerb = [&] (const VeskProductRow& row) { chosen.emplace_back (row.product.code); };
    for (auto* verb : verbs)
        verb->triggerClick();
    test::pumpMessages();
    // Each verb reports its own product, in child order, so every kept button holds its current
    // row.
    EXPECT_EQ (chosen, (std::vector<std::string>{ "lumen-eq", "marrow-comp", "halden-verb" }));
}

TEST (VeskProductPageRebuild, AKeptButtonMovesWithItsProductToAnotherCard)
{
    // Marrow's GET, the only card button, goes from the first card to the second.
    Page page;
    page.setBounds (0, 0, 1050, 400);
    page.setContent ("T", { rowFor (VeskSku::marrowComp, VeskProductVerb::get), rowFor (VeskSku::lumenEq) }, "", 1);
    const juce::Component::SafePointer<Page::VerbButton> marrow (test::childrenOfType<Page::VerbButton> (page).at (0));
    // Marrow's button starts in the first card, at 58 + 27 = 85.
    ASSERT_EQ (marrow->getBounds(), juce::Rectangle<int> (910, 85, 92, 30));

    page.setContent ("T", { rowFor (VeskSku::lumenEq), rowFor (VeskSku::marrowComp, VeskProductVerb::get) }, "", 1);
    // The same object, moved to the second card: 152 + 27 = 179.
    ASSERT_EQ (test::childrenOfType<Page::VerbButton> (page).at (0), marrow.getComponent());
    EXPECT_EQ (marrow->getBounds(), juce::Rectangle<int> (910, 179, 92, 30));
}

TEST (VeskProductPageRebuild, CardsUpdatedInPlacePaintAsNewCards)
{
    const auto changed = twoProductsWith (
        [] (auto& rows)
        {
            rows[0].stateLine = "Downloading";
            rows[0].releaseVersion = "1.3.0";
            rows[1].verb = VeskProductVerb::update;
            rows[1].verbLabel = "Install";
        });
    Page updated;
    updated.setBounds (0, 0, 1050, 400);
    updated.setContent ("T", twoProducts(), "", 1);
    updated.setContent ("Your plug-ins", changed, "", 1);
    Page fresh;
    fresh.setBounds (0, 0, 1050, 400);
    fresh.setContent ("Your plug-ins", changed, "", 1);
    // A page updated in place must paint exactly as a page built directly from the changed
    // content, so nothing drawn from the old content remains.
    EXPECT_TRUE (test::samePixels (test::renderComponent (updated), test::renderComponent (fresh)));
}

TEST (VeskProductPageRebuild, AVerbWhoseCallbackSetsTheContentAgainFinishesCleanly)
{
    // Released by the mouse, as a user clicks: the owner acts and rebuilds at once.
    const struct
    {
        const char* name;
        std::vector<VeskProductRow> rows;
        std::size_t verbs;
    } cases[] = {
        { "the same content", twoProducts(), 2 },
        { "the pressed button's verb changed",
          twoProductsWith ([] (auto& rows) { rows[1].verb = VeskProductVerb::update; }), 2 },
        { "the pressed button gone", twoProductsWith ([] (auto& rows) { rows[1].verb = VeskProductVerb::none; }), 1 },
        { "no rows", {}, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Page page;
        page.setBounds (0, 0, 1050, 400);
        // Visible so that the mouse press and release below reach the button as a user's would.
        page.setVisible (true);
        page.setContent ("T", twoProducts(), "", 1);

        std::vector<std::string> chosen;
        page.onVerb = [&] (const VeskProductRow& row)
        {
            // Rebuilds and swaps onVerb while the click is still running; only the old callback's
            // entry may appear for this click.
            page.setContent ("T", c.rows, "", 1);
            page.onVerb = [&] (const VeskProductRow& next)
            { chosen.emplace_back ("again " + std::string (next.product.code)); };
            chosen.emplace_back (row.product.code);
        };
        const juce::Component::SafePointer<juce::Component> lumenVerb (
            test::childrenOfType<Page::VerbButton> (page).at (1));
        test::pressOn (*lumenVerb);
        // A real release over the pressed button, so the click happens inside the mouse handling
        // while the rebuild deletes or keeps its button.
        test::releaseOn (lumenVerb);
        test::pumpMessages();
        // Exactly one entry: the rebuild must not cause a second click.
        ASSERT_EQ (chosen, std::vector<std::string>{ "lumen-eq" });
        const auto verbs = test::childrenOfType<Page::VerbButton> (page);
        ASSERT_EQ (verbs.size(), c.verbs);

        if (! verbs.empty())
        {
            // Whenever a verb remains it is Marrow's, and a new click must reach the replacement
            // callback.
            verbs[0]->triggerClick();
            test::pumpMessages();
            EXPECT_EQ (chosen, (std::vector<std::string>{ "lumen-eq", "again marrow-comp" }));
        }
    }
}

//==============================================================================
// The "More" menu's answer

TEST (VeskProductPageMenu, ShowsOnlyAnEntryThatStillExistsOnAButtonThatStillExists)
{
    // What changes between reading the shown entries and the menu's answer.
    enum class Before
    {
        nothing,
        removeSecondBundle,
        rebuildPage,
        changeEntries,
        removeProduct,
    };
    const struct
    {
        const char* name;
        int result;
        Before before;
        // The answer is 1-based: 2 reveals the entry at index 1. 0, -1 and 3 reveal nothing.
        std::optional<int> shown; // index of the entry shown
    } cases[] = {
        { "second entry", 2, Before::nothing, 1 },
        { "first entry", 1, Before::nothing, 0 },
        { "dismissed", 0, Before::nothing, std::nullopt },
        { "negative answer", -1, Before::nothing, std::nullopt },
        { "past the list", 3, Before::nothing, std::nullopt },
        { "the file has gone", 2, Before::removeSecondBundle, std::nullopt },
        // The button outlives a rebuild that leaves its entries as the menu showed them.
        { "the page was rebuilt", 2, Before::rebuildPage, 1 },
        { "the entries changed while the menu was open", 2, Before::changeEntries, std::nullopt },
        { "the product left the page", 2, Before::removeProduct, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testing::ScratchFolder scratch;
        // Real folders: an entry whose bundle is missing is not revealed, as the removed-bundle
        // case shows.
        const std::vector<fs::path> bundles = { scratch / "Components/Marrow.component", scratch / "VST3/Marrow.vst3" };
        for (const auto& bundle : bundles)
            fs::create_directories (bundle);

        Page page;
        page.setBounds (0, 0, 900, 400);
        page.setContent ("T", { withOverflow (rowFor (VeskSku::marrowComp), bundles) }, "", 1);
        juce::Component::SafePointer<Page::OverflowButton> button (
            test::childrenOfType<Page::OverflowButton> (page).at (0));
        // A copy of the entries at the time the menu was shown. The answer is judged against these
        // even after the page changes.
        const auto shown = button->getItems();

        if (c.before == Before::removeSecondBundle)
            fs::remove_all (bundles[1]);
        if (c.before == Before::rebuildPage)
            page.setContent ("T", { withOverflow (rowFor (VeskSku::marrowComp), bundles) }, "", 1);
        if (c.before == Before::changeEntries)
            page.setContent ("T", { withOverflow (rowFor (VeskSku::marrowComp), { bundles[1], bundles[0] }) }, "", 1);
        if (c.before == Before::removeProduct)
            page.setContent ("T", { withOverflow (rowFor (VeskSku::lumenEq), bundles) }, "", 1);

        // Made after the rebuilds, just before the answer, so only the answer's reveals are
        // recorded.
        RevealRecorder recorder;
        // Given the button through a SafePointer, so the answer can tell whether the button still
        // exists.
        Page::OverflowButton::menuChosen (button, shown, c.result);

        if (c.shown)
        {
            ASSERT_EQ (recorder.revealed.size(), 1u);
            EXPECT_EQ (recorder.revealed[0].getFullPathName().toStdString(), bundles[*c.shown].string());
        }
        else
        {
            EXPECT_TRUE (recorder.revealed.empty());
        }
    }
}

TEST (VeskProductPageMenu, ARelativeEntryIsNeverShown)
{
    // Resolved against the working folder it could name anything; it is not an installed item.
    testing::ScratchFolder scratch;
    const auto previous = fs::current_path();
    // The relative path exists under the working folder, so only its being relative can keep it
    // from being revealed.
    fs::current_path (scratch.path());
    fs::create_directories ("Plug-Ins/Marrow.vst3");

    Page page;
    page.setContent ("T", { withOverflow (rowFor (VeskSku::marrowComp), { "Plug-Ins/Marrow.vst3" }) }, "", 1);
    RevealRecorder recorder;
    auto* button = test::childrenOfType<Page::OverflowButton> (page).at (0);
    Page::OverflowButton::menuChosen (button, button->getItems(), 1);
    // The working folder is restored before the checks, so a failed expectation leaves it as it
    // was.
    fs::current_path (previous);

    EXPECT_TRUE (recorder.revealed.empty());
}

/** A stand-in xdg-open, first on PATH, that writes "<argument count>|<first argument>" to a log. */
class FakeXdgOpen
{
public:
    // The script writes its log under a ".part" name and then moves it into place, so waitForLog
    // never reads a half-written log. It is made executable and its folder is put first on PATH,
    // so a lookup of xdg-open finds it.
    explicit FakeXdgOpen (const fs::path& folder)
        : log (folder / "opened.log")
    {
        const auto script = folder / "xdg-open";
        std::ofstream (script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << log.string() << ".part'\nmv '"
                               << log.string() << ".part' '" << log.string() << "'\n";
        fs::permissions (script, fs::perms::owner_all);
        if (const char* path = std::getenv ("PATH"))
            savedPath = path;
        ::setenv ("PATH", (folder.string() + ":" + savedPath).c_str(), 1);
    }
    // Puts back the PATH saved by the constructor.
    ~FakeXdgOpen() { ::setenv ("PATH", savedPath.c_str(), 1); }

    FakeXdgOpen (const FakeXdgOpen&) = delete;
    FakeXdgOpen& operator= (const FakeXdgOpen&) = delete;

    /** What xdg-open was given, waiting up to 20 s for it to run. */
    std::string waitForLog() const
    {
        // Polls up to 1000 times at 20 ms, 20 seconds in all, for the script to have run.
        for (int i = 0; i < 1000 && ! fs::exists (log); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        return testing::readTextFile (log);
    }

private:
    fs::path log;
    std::string savedPath;
};

TEST (VeskProductPageMenu, ShowInFinderOpensTheBundlesFolderWithNoShellBetween)
{
    testing::ScratchFolder scratch;
    // The folder name holds command substitutions, backticks and both kinds of quote. A shell that
    // parsed the path would run the touch commands and create files.
    const auto folder = scratch / "Plug $(touch made-by-shell) `touch also` \"q\" 'q'";
    const auto bundle = folder / "Marrow.vst3";
    fs::create_directories (bundle);
    fs::create_directories (scratch / "bin");
    FakeXdgOpen xdgOpen (scratch / "bin");

    Page page;
    page.setContent ("T", { withOverflow (rowFor (VeskSku::marrowComp), { bundle }) }, "", 1);
    auto* button = test::childrenOfType<Page::OverflowButton> (page).at (0);
    Page::OverflowButton::menuChosen (button, button->getItems(), 1);

    // Exactly one argument, the bundle's parent folder with its name unchanged, so the name
    // reached xdg-open as a single argument.
    EXPECT_EQ (xdgOpen.waitForLog(), "1|" + folder.string());
    EXPECT_FALSE (fs::exists (scratch / "made-by-shell"));
    // Relative paths are checked in the working folder, where a shell started there would have
    // created them.
    EXPECT_FALSE (fs::exists ("made-by-shell"));
    EXPECT_FALSE (fs::exists ("also"));
}

//==============================================================================
// Painting

/** The page at 1050 wide with the rows given, rendered. */
juce::Image renderPage (Page& page, std::vector<VeskProductRow> rows, const juce::String& renderName)
{
    // The page is then sized to its preferred height, so every card is rendered.
    page.setContent ("Your plug-ins", std::move (rows), "", 1);
    page.setSize (1050, page.preferredHeight());
    auto image = test::renderComponent (page);
    test::keepRenderIfAsked (image, renderName);
    return image;
}

TEST (VeskProductPagePaint, DrawsTheCardNamePlateStateAndGreenRelease)
{
    auto published = withOverflow (rowFor (VeskSku::marrowComp, VeskProductVerb::update));
    published.installed = true;
    published.version = "1.2.0";
    published.formats = "Audio Unit, VST3";
    published.detailLines = { "Update checked just now", "Signed by QuillFen Audio" };
    published.releaseVersion = "1.3.0";
    published.pill = "New";
    auto unpublished = rowFor (VeskSku::wicketMeter);
    unpublished.stateLine = "Not installed";

    Page page;
    // The first card has two detail lines and a release, 124 high; the second, a plain card,
    // follows after a 10 gap.
    const auto image = renderPage (page, { published, unpublished }, "product-page");

    // First card: 58 to 182 (124 high), its plate square 124 wide; the text column starts at 140.
    const juce::Rectangle<int> plate (0, 58, 124, 124);
    // The text column starts at x 140 and stops 132 from the right edge: 1050 - 132 - 140 = 778
    // wide.
    const auto text = juce::Rectangle<int> (140, 70, 1050 - 132 - 140, 100);
    // x 132 lies between the 124-wide plate and the text column at 140, where only the card fill
    // shows.
    EXPECT_TRUE (coloursNear (image.getPixelAt (132, 120), card)) << "card fill between plate and text";
    EXPECT_TRUE (test::areaHasDetail (image, plate.reduced (10), 200)) << "plate not drawn";
    EXPECT_TRUE (coloursNear (image.getPixelAt (62, 61), deep)) << "picture well above the plate";
    EXPECT_TRUE (test::areaHasDetail (image, text.withHeight (20))) << "name strip flat";
    EXPECT_TRUE (test::areaHasDetail (image, text.withY (93).withHeight (17))) << "state strip flat";

    // The release strip, below two detail lines: clearly green text.
    const auto release = text.withY (70 + 20 + 3 + 17 + 32).withHeight (16);
    // Counts pixels where green exceeds red by more than 60 and blue by more than 40; more than 40
    // such pixels count as green text.
    int green = 0;
    for (int y = release.getY(); y < release.getBottom(); ++y)
        for (int x = release.getX(); x < release.getRight(); ++x)
            if (const auto p = image.getPixelAt (x, y);
                p.getGreen() > p.getRed() + 60 && p.getGreen() > p.getBlue() + 40)
                ++green;
    EXPECT_GT (green, 40);

    // Second card: 192 to 276, an unpublished product: the drawn thumbnail, opaque black round the mark.
    EXPECT_TRUE (coloursNear (image.getPixelAt (42, 195), juce::Colours::black));
    EXPECT_TRUE (coloursNear (image.getPixelAt (6, 234), juce::Colours::black));
    EXPECT_TRUE (test::areaHasDetail (image, { 10, 200, 64, 64 }, 100)) << "no mark in the thumbnail";
    EXPECT_TRUE (test::areaHasDetail (image, { 100, 204, 400, 20 })) << "second name strip flat";
}

TEST (VeskProductPagePaint, PicksThePlateByTheProductsPictureRules)
{
    // The well above a plate is the deep colour; a thumbnail is black there.
    const auto withCode = [] (std::string_view code)
    {
        auto row = rowFor (VeskSku::marrowComp);
        row.product.code = code;
        return row;
    };
    const struct
    {
        const char* name;
        VeskProductRow row;
        bool plate;
    } cases[] = {
        { "a published product", rowFor (VeskSku::brackenGate), true },
        { "the last published product", rowFor (VeskSku::tallowTape), true },
        { "an unpublished product", rowFor (VeskSku::osierTuner), false },
        { "the first product's code inside a longer name", withCode ("old-marrow-comp-v1"), true },
        { "the first product's older plate name", withCode ("x-marrow-panel"), true },
        { "an unknown code", withCode ("unknown-thing"), false },
        { "the logo's name under a plate path", withCode ("logo-gold"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Page page;
        const auto image = renderPage (page, { c.row }, "product-page-plate");
        // Above the plate the well shows the deep colour; a thumbnail is black at the same point.
        EXPECT_TRUE (coloursNear (image.getPixelAt (42, 61), c.plate ? deep : juce::Colours::black));
    }
}

TEST (VeskProductPagePaint, AnEmptyPageShowsTitleAndAtMostThreeLinesOfEmptyText)
{
    Page page;
    page.setContent ("Your plug-ins", {},
                     juce::String::repeatedString ("No Quillfen products were found on this computer. ", 12), 1);
    page.setSize (420, 240);
    const auto image = test::renderComponent (page);
    test::keepRenderIfAsked (image, "product-page-empty");

    EXPECT_TRUE (test::areaHasDetail (image, { 0, 0, 300, 40 })) << "title";
    EXPECT_TRUE (test::areaHasDetail (image, { 0, 58, 420, 16 })) << "first line";
    EXPECT_TRUE (test::areaHasDetail (image, { 0, 90, 420, 20 })) << "third line";
    // From 118 down (58 + 60) the page must be plain ink, so text beyond the third line is not
    // drawn.
    EXPECT_EQ (test::pixelsDifferentFrom (image, { 0, 118, 420, 122 }, ink), 0) << "nothing below the 60 pixels";
    // The rows from 41 to 56, between the 40-pixel header and the text at 58, stay empty.
    EXPECT_EQ (test::pixelsDifferentFrom (image, { 0, 41, 420, 16 }, ink), 0) << "the gap under the header";
}

} // namespace
} // namespace quillfen::vesk
