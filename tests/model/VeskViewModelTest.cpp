// Navigation items, product rows, page titles and empty-page text computed from hand-made scans.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/VeskViewModel.h"

using namespace quillfen::vesk;

// Pins the numeric values of the navigation kinds that the tests name, so renumbering these
// enumerators fails the build; the value 3 is left unchecked.
static_assert (static_cast<int> (VeskNavKind::home) == 0 && static_cast<int> (VeskNavKind::plugins) == 1
               && static_cast<int> (VeskNavKind::product) == 2 && static_cast<int> (VeskNavKind::account) == 4);
// Pins the five product actions to 0 through 4, so a reordered enum fails here at compile time
// rather than as a mismatched expectation.
static_assert (static_cast<int> (VeskProductAction::none) == 0 && static_cast<int> (VeskProductAction::openApp) == 1
               && static_cast<int> (VeskProductAction::openProductPage) == 2
               && static_cast<int> (VeskProductAction::chooseFormats) == 3
               && static_cast<int> (VeskProductAction::openDownloads) == 4);

namespace
{
using Format = VeskPluginFormat;
using Paths = std::vector<std::filesystem::path>;
using Texts = std::vector<std::string>;

// The published product codes in table order; tests compare whole vectors, so order matters as
// well as content. Later tests treat these as the first eight rows of the product table.
const Texts kPublishedCodes { "marrow-comp",   "lumen-eq",     "cinder-drive", "halden-verb",
                              "ferrule-delay", "sorrel-synth", "tallow-tape",  "bracken-gate" };

// Fields follow the aggregate order format, path, version, user. The user flag defaults to true,
// which overflow labels show as "(User)"; false shows as "(System)".
VeskInstalledFormat item (Format format, std::filesystem::path path, std::string version = {}, bool user = true)
{
    return { format, std::move (path), std::move (version), user };
}

// Pairs the table row for the SKU with the scanned formats. An entry with no formats is what the
// view model treats as not installed.
VeskInstalledProduct entry (VeskSku sku, std::vector<VeskInstalledFormat> formats = {})
{
    return { veskProduct (sku), std::move (formats) };
}

/** What the real scan gives for a machine without any product: one empty entry per table row. */
std::vector<VeskInstalledProduct> scanOfNothing()
{
    // Filled in table order, so the entry at index i has the SKU whose integer value is i;
    // scanWith depends on this.
    std::vector<VeskInstalledProduct> scan;
    for (const auto& row : allVeskProducts())
        scan.push_back (entry (row.sku));
    return scan;
}

/** The scan of nothing with some entries replaced. */
std::vector<VeskInstalledProduct> scanWith (std::vector<VeskInstalledProduct> installed)
{
    auto scan = scanOfNothing();
    for (auto& product : installed)
        scan[static_cast<std::size_t> (product.product.sku)] = std::move (product);
    return scan;
}

// The account defaults to an empty snapshot; only the account-item tests pass one.
VeskViewInputs inputsWith (std::vector<VeskInstalledProduct> installed, VeskAccountSnapshot account = {})
{
    VeskViewInputs inputs;
    inputs.account = std::move (account);
    inputs.installed = std::move (installed);
    return inputs;
}

// Adds the "product:" prefix that navigation ids and product selections use for a product code.
Texts productIds (const Texts& codes)
{
    Texts ids;
    for (const auto& code : codes)
        ids.push_back ("product:" + code);
    return ids;
}

Texts navIds (const std::vector<VeskNavItem>& items)
{
    Texts ids;
    for (const auto& navItem : items)
        ids.push_back (navItem.id);
    return ids;
}

// Collects every selected id rather than the first one, so comparing with a one-element list also
// checks that exactly one item is selected.
Texts selectedIds (const std::vector<VeskNavItem>& items)
{
    Texts ids;
    for (const auto& navItem : items)
        if (navItem.selected)
            ids.push_back (navItem.id);
    return ids;
}

Texts rowCodes (const std::vector<VeskProductRow>& rows)
{
    Texts codes;
    for (const auto& row : rows)
        codes.emplace_back (row.product.code);
    return codes;
}

// Labels of the row's overflow entries, in the order the view model produced them.
Texts overflowLabels (const VeskProductRow& row)
{
    Texts labels;
    for (const auto& overflow : row.overflow)
        labels.push_back (overflow.label);
    return labels;
}

// Paths of the overflow entries, checked against the scanned paths in scan order.
Paths overflowPaths (const VeskProductRow& row)
{
    Paths paths;
    for (const auto& overflow : row.overflow)
        paths.push_back (overflow.path);
    return paths;
}

// Returns nullptr when no item has the id, so callers assert on the result before dereferencing
// it.
const VeskNavItem* findItem (const std::vector<VeskNavItem>& items, std::string_view id)
{
    for (const auto& navItem : items)
        if (navItem.id == id)
            return &navItem;
    return nullptr;
}

// Linear search by product code. A missing code records a non-fatal failure and returns a
// default-constructed static row, so the caller's later expectations run against default values
// instead of crashing.
const VeskProductRow& rowFor (const std::vector<VeskProductRow>& rows, std::string_view code)
{
    for (const auto& row : rows)
        if (row.product.code == code)
            return row;
    ADD_FAILURE() << "no row for " << code;
    static const VeskProductRow missing;
    return missing;
}

// A single system-scope VST3 at version 0.9 for an unpublished product. Tests use it to show that
// installing such a product adds both a navigation item and a product row.
VeskInstalledProduct wicketAsVst3()
{
    return entry (VeskSku::wicketMeter,
                  { item (Format::vst3, "/Library/Audio/Plug-Ins/VST3/Wicket Meter.vst3", "0.9", false) });
}

} // namespace

//==============================================================================
TEST (VeskViewModelNavigation, ItemsAndSelectionFollowTheSelectedPage)
{
    // The expected ids when the plug-ins section is collapsed: no product items, only the three
    // top-level entries.
    const Texts top { "family", "plugins", "account" };
    // Builds the expected ids when the plug-ins section is expanded: product items sit between the
    // plug-ins item and the account item, in the given order.
    auto withProducts = [] (Texts codes)
    {
        Texts ids { "family", "plugins" };
        for (const auto& id : productIds (codes))
            ids.push_back (id);
        ids.push_back ("account");
        return ids;
    };
    const auto published = withProducts (kPublishedCodes);
    auto publishedAndWicket = kPublishedCodes;
    publishedAndWicket.push_back ("wicket-meter");
    const auto withWicket = withProducts (publishedAndWicket);

    struct Case
    {
        const char* name;
        std::vector<VeskInstalledProduct> scan;
        std::string selection;
        Texts ids;
        std::string selected;
    };
    // Any selection that names no item falls back to selecting "family", even when it still
    // expands the plug-ins section, as with "product:nope". Matching is exact: case, blanks, and
    // the NUL byte kept by the length-8 string constructor all make a selection unknown.
    const Case cases[] = {
        { "default selection", {}, defaultVeskNavSelection(), top, "family" },
        { "home page", scanOfNothing(), "family", top, "family" },
        { "plug-ins page", {}, "plugins", published, "plugins" },
        { "plug-ins page, full scan of nothing", scanOfNothing(), "plugins", published, "plugins" },
        { "product page", {}, "product:lumen-eq", published, "product:lumen-eq" },
        { "unknown product", {}, "product:nope", published, "family" },
        { "bare product prefix", {}, "product:", published, "family" },
        { "unlisted unpublished product", scanOfNothing(), "product:wicket-meter", published, "family" },
        { "installed unpublished product", scanWith ({ wicketAsVst3() }), "product:wicket-meter", withWicket,
          "product:wicket-meter" },
        { "account page", {}, "account", top, "account" },
        { "unknown page", {}, "settings", top, "family" },
        { "empty selection", {}, "", top, "family" },
        { "case differs", {}, "Plugins", top, "family" },
        { "trailing blank", {}, "plugins ", top, "family" },
        { "trailing NUL byte", {}, std::string ("plugins\0", 8), top, "family" },
        { "prefix not at the start", {}, " product:lumen-eq", top, "family" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // An empty scan and a scan of empty entries give the same lists, so published products are
        // listed whether or not the scan mentions them.
        const auto items = buildVeskNavigation (inputsWith (c.scan), c.selection);
        EXPECT_EQ (navIds (items), c.ids);
        // Each case expects exactly one selected item.
        EXPECT_EQ (selectedIds (items), Texts { c.selected });
    }
}

TEST (VeskViewModelNavigation, ItemsCarryKindLabelLevelPillAndAccessibleName)
{
    // Only this product is installed. Every other published product is left as an empty entry, so
    // it appears as not installed.
    const auto marrowAu = item (Format::audioUnit, "/u/Marrow Compressor.component");
    const auto scan = scanWith ({ entry (VeskSku::marrowComp, { marrowAu }) });
    const auto items = buildVeskNavigation (inputsWith (scan), "plugins");

    struct Expected
    {
        std::string id;
        VeskNavKind kind;
        std::string label;
        std::string accessibleName;
        int level;
        std::string pill;
    };
    // Product items sit one level below the top-level items. Their label is a short name, while
    // the accessible name uses the full display name. For a not-installed product, the expected
    // accessible name has the pill text after the name twice. Lookup is by id, so item order is
    // not checked here.
    const Expected expected[] = {
        { "family", VeskNavKind::home, "Home", "Home", 0, "" },
        { "plugins", VeskNavKind::plugins, "Plugins", "Plugins", 0, "" },
        { "product:marrow-comp", VeskNavKind::product, "Marrow", "Marrow Compressor", 1, "" },
        { "product:lumen-eq", VeskNavKind::product, "Lumen", "Lumen Equalizer Not installed Not installed", 1,
          "Not installed" },
        { "product:bracken-gate", VeskNavKind::product, "Bracken", "Bracken Gate Not installed Not installed", 1,
          "Not installed" },
        { "account", VeskNavKind::account, "Account", "Account Not signed in", 0, "" },
    };

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.id);
        const auto* navItem = findItem (items, e.id);
        ASSERT_NE (navItem, nullptr);
        EXPECT_EQ (navItem->kind, e.kind);
        EXPECT_EQ (navItem->label, e.label);
        EXPECT_EQ (navItem->accessibleName, e.accessibleName);
        EXPECT_EQ (navItem->level, e.level);
        EXPECT_EQ (navItem->pill, e.pill);
    }
}

TEST (VeskViewModelNavigation, AccountItemNamesTheSignedInAddressOnly)
{
    struct Case
    {
        VeskAccountState state;
        std::string email;
        std::string accessibleName;
    };
    // An address appears only for the signedIn state and only when it is non-empty. An empty
    // address gives a bare "Account" with no trailing blank. Every other state gives "Not signed
    // in" even when an address is set.
    const Case cases[] = {
        { VeskAccountState::signedIn, "pat@example.com", "Account pat@example.com" },
        { VeskAccountState::signedIn, "", "Account" },
        { VeskAccountState::signedOut, "pat@example.com", "Account Not signed in" },
        { VeskAccountState::signingIn, "pat@example.com", "Account Not signed in" },
        { VeskAccountState::offline, "pat@example.com", "Account Not signed in" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (veskAccountStateName (c.state));
        SCOPED_TRACE (c.email);
        VeskAccountSnapshot account;
        account.state = c.state;
        account.email = c.email;
        // Checked with the section both collapsed and expanded, so the account item stays last
        // whether or not product items are inserted.
        for (const auto* selection : { "family", "plugins" })
        {
            const auto items = buildVeskNavigation (inputsWith ({}, account), selection);
            ASSERT_FALSE (items.empty());
            EXPECT_EQ (items.back().id, "account");
            EXPECT_EQ (items.back().label, "Account");
            EXPECT_EQ (items.back().accessibleName, c.accessibleName);
        }
    }
}

TEST (VeskViewModelNavigation, SelectionIsInPluginsForPluginsAndProductPages)
{
    // Only the exact "plugins" or a selection starting with lowercase "product:" counts as in the
    // section. The code after the prefix is not validated, so "product:" and "product:nope" count.
    // No trimming or case folding is done, and "plugins/x" is not a prefix match.
    const std::pair<std::string, bool> cases[] = {
        { "plugins", true },          { "product:", true },  { "product:lumen-eq", true }, { "product:nope", true },
        { "family", false },          { "account", false },  { "", false },                { "Plugins", false },
        { "plugins/x", false },       { "product", false },  { " product:x", false },      { "PRODUCT:x", false },
    };
    for (const auto& [selection, inPlugins] : cases)
        EXPECT_EQ (veskSelectionIsInPlugins (selection), inPlugins) << '"' << selection << '"';
}

//==============================================================================
TEST (VeskViewModelProductRows, NothingInstalledListsThePublishedProductsToGet)
{
    // Dropping the first eight table entries leaves only the unpublished ones, because the
    // published products take the first eight table positions.
    auto unpublishedOnly = scanOfNothing();
    unpublishedOnly.erase (unpublishedOnly.begin(), unpublishedOnly.begin() + 8);

    // All three scans carry nothing installed, so each must give the same eight published rows.
    // Unpublished entries without formats produce no row.
    const std::pair<const char*, std::vector<VeskInstalledProduct>> scans[] = {
        { "empty scan", {} },
        { "one empty entry per product", scanOfNothing() },
        { "only unpublished entries, empty", unpublishedOnly },
    };

    for (const auto& [name, scan] : scans)
    {
        SCOPED_TRACE (name);
        const auto rows = buildVeskProductRows (inputsWith (scan));
        ASSERT_EQ (rowCodes (rows), kPublishedCodes);

        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.product.code);
            EXPECT_EQ (row.product.displayName, veskProduct (row.product.sku).displayName);
            EXPECT_TRUE (row.product.published);
            EXPECT_FALSE (row.installed);
            EXPECT_EQ (row.stateLine, "Not installed");
            EXPECT_EQ (row.verb, VeskProductVerb::get);
            // A not-installed row offers Get, and its action opens the product page rather than an
            // application.
            EXPECT_EQ (row.action, VeskProductAction::openProductPage);
            EXPECT_EQ (row.formats, "");
            EXPECT_EQ (row.version, "");
            EXPECT_TRUE (row.overflow.empty());
            EXPECT_TRUE (row.standalonePath.empty());
            // Worked example: the display name plus " Not installed"; the state line is appended
            // after one blank.
            EXPECT_EQ (row.accessibleName, std::string (row.product.displayName) + " Not installed");
            // Members only the updater or nobody writes keep their defaults.
            EXPECT_EQ (row.releaseVersion, "");
            EXPECT_TRUE (row.detailLines.empty());
            EXPECT_EQ (row.pill, "");
            // showPicture and verbEnabled default to true, unlike the other untouched members,
            // which are empty.
            EXPECT_TRUE (row.showPicture);
            EXPECT_EQ (row.verbLabel, "");
            EXPECT_TRUE (row.verbEnabled);
        }
    }
}

TEST (VeskViewModelProductRows, ProductInAllThreeScopesListsFormatsAndOverflowInScanOrder)
{
    // One format in each scope: a user Audio Unit, a system VST3 and a user application. This
    // shows that scope only changes the label suffix, not the order.
    const std::filesystem::path au = "/home/pat/Library/Audio/Plug-Ins/Components/Marrow Compressor.component";
    const std::filesystem::path vst3 = "/Library/Audio/Plug-Ins/VST3/Marrow Compressor.vst3";
    const std::filesystem::path app = "/home/pat/Applications/Marrow Compressor.app";
    const auto scan = scanWith ({ entry (VeskSku::marrowComp, { item (Format::audioUnit, au, "2.1.0", true),
                                                                item (Format::vst3, vst3, "2.1.0", false),
                                                                item (Format::standalone, app, "2.1.0", true) }) });

    const auto rows = buildVeskProductRows (inputsWith (scan));
    // The installed product does not change which rows exist: all eight published rows come back,
    // and this product stays first in table order.
    ASSERT_EQ (rows.size(), 8u);
    const auto& row = rows.front();
    EXPECT_EQ (row.product.code, "marrow-comp");
    EXPECT_TRUE (row.installed);
    EXPECT_EQ (row.stateLine, "");
    // Format names are joined with ", " in scan order. The version is the first non-empty one,
    // here shared by all three items.
    EXPECT_EQ (row.formats, "Audio Unit, VST3, Standalone");
    EXPECT_EQ (row.version, "2.1.0");
    // Each overflow label is "format name - last path component (scope)". The scope comes from the
    // user flag, not from the path.
    EXPECT_EQ (overflowLabels (row), (Texts { "Audio Unit - Marrow Compressor.component (User)",
                                              "VST3 - Marrow Compressor.vst3 (System)",
                                              "Standalone - Marrow Compressor.app (User)" }));
    EXPECT_EQ (overflowPaths (row), (Paths { au, vst3, app }));
    // A standalone item makes the row openable, and standalonePath records which application the
    // openApp action launches.
    EXPECT_EQ (row.verb, VeskProductVerb::open);
    EXPECT_EQ (row.action, VeskProductAction::openApp);
    EXPECT_EQ (row.standalonePath, app);
    // An installed row's accessible name is the display name, a blank and the format list, with no
    // state line because it is empty.
    EXPECT_EQ (row.accessibleName, "Marrow Compressor Audio Unit, VST3, Standalone");

    EXPECT_FALSE (rowFor (rows, "lumen-eq").installed);
    EXPECT_EQ (rowFor (rows, "lumen-eq").verb, VeskProductVerb::get);
}

TEST (VeskViewModelProductRows, InstalledItemsGiveFormatsVersionVerbAndOverflow)
{
    struct Case
    {
        const char* name;
        std::vector<VeskInstalledFormat> items;
        std::string formats;
        std::string version;
        VeskProductVerb verb;
        VeskProductAction action;
        std::filesystem::path standalonePath;
        Texts overflow;
    };
    // Format names are deduplicated while overflow keeps every item. The version skips empty
    // strings; with "", "1.2.0" and "1.3.0" it is 1.2.0. Without a standalone item both verb and
    // action are none. With two applications the first is used, even when a plug-in comes before
    // it.
    const Case cases[] = {
        { "same format twice and under the legacy name; first non-empty version wins",
          { item (Format::audioUnit, "/Library/Components/QF Marrow.component", "", false),
            item (Format::audioUnit, "/u/Components/Marrow Compressor.component", "1.2.0", true),
            item (Format::vst3, "/u/VST3/Marrow Compressor.vst3", "1.3.0", true) },
          "Audio Unit, VST3",
          "1.2.0",
          VeskProductVerb::none,
          VeskProductAction::none,
          {},
          { "Audio Unit - QF Marrow.component (System)", "Audio Unit - Marrow Compressor.component (User)",
            "VST3 - Marrow Compressor.vst3 (User)" } },
        { "plug-in without a version and without an application",
          { item (Format::aax, "/Library/Avid/Marrow Compressor.aaxplugin", "", false) },
          "AAX",
          "",
          VeskProductVerb::none,
          VeskProductAction::none,
          {},
          { "AAX - Marrow Compressor.aaxplugin (System)" } },
        { "two applications: the first one is opened",
          { item (Format::standalone, "/Applications/Marrow Compressor.app", "", false),
            item (Format::standalone, "/u/Applications/QF Marrow.app", "3.0", true) },
          "Standalone",
          "3.0",
          VeskProductVerb::open,
          VeskProductAction::openApp,
          "/Applications/Marrow Compressor.app",
          { "Standalone - Marrow Compressor.app (System)", "Standalone - QF Marrow.app (User)" } },
        { "application after a plug-in",
          { item (Format::vst3, "/u/VST3/Marrow Compressor.vst3", "1.0", true),
            item (Format::standalone, "/u/Applications/Marrow Compressor.app", "1.1", true) },
          "VST3, Standalone",
          "1.0",
          VeskProductVerb::open,
          VeskProductAction::openApp,
          "/u/Applications/Marrow Compressor.app",
          { "VST3 - Marrow Compressor.vst3 (User)", "Standalone - Marrow Compressor.app (User)" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto rows = buildVeskProductRows (inputsWith (scanWith ({ entry (VeskSku::marrowComp, c.items) })));
        const auto& row = rowFor (rows, "marrow-comp");
        EXPECT_TRUE (row.installed);
        EXPECT_EQ (row.stateLine, "");
        EXPECT_EQ (row.formats, c.formats);
        EXPECT_EQ (row.version, c.version);
        EXPECT_EQ (row.verb, c.verb);
        EXPECT_EQ (row.action, c.action);
        EXPECT_EQ (row.standalonePath, c.standalonePath);
        EXPECT_EQ (overflowLabels (row), c.overflow);
        EXPECT_EQ (row.accessibleName, "Marrow Compressor " + c.formats);
        // Overflow has one entry per scanned item, duplicates included.
        EXPECT_EQ (row.overflow.size(), c.items.size());
        // Bounded by both sizes, so a size mismatch already reported above cannot index out of
        // range.
        for (std::size_t i = 0; i < row.overflow.size() && i < c.items.size(); ++i)
            EXPECT_EQ (row.overflow[i].path, c.items[i].path);
    }
}

TEST (VeskViewModelProductRows, UnpublishedProductsAreListedOnlyWhenInstalled)
{
    // An installed unpublished product is listed after all published ones, not among them.
    auto withWicket = kPublishedCodes;
    withWicket.push_back ("wicket-meter");

    const auto rows = buildVeskProductRows (inputsWith (scanWith ({ wicketAsVst3() })));
    EXPECT_EQ (rowCodes (rows), withWicket);
    const auto& wicket = rowFor (rows, "wicket-meter");
    EXPECT_TRUE (wicket.installed);
    EXPECT_EQ (wicket.formats, "VST3");
    EXPECT_EQ (wicket.version, "0.9");
    EXPECT_EQ (wicket.verb, VeskProductVerb::none);
    // The accessible name uses the unpublished product's display name from the table, followed by
    // its single format.
    EXPECT_EQ (wicket.accessibleName, "Wicket Meter VST3");

    std::vector<VeskInstalledProduct> everything;
    // Every table product gets one relative VST3 path built from its bundle name. Every row,
    // unpublished ones included, then counts as installed and keeps table order, which adds two
    // codes after the eight published ones.
    for (const auto& product : allVeskProducts())
        everything.push_back (entry (product.sku, { item (Format::vst3, std::string (product.bundleName) + ".vst3") }));
    auto allCodes = withWicket;
    allCodes.push_back ("osier-tuner");
    const auto allRows = buildVeskProductRows (inputsWith (everything));
    EXPECT_EQ (rowCodes (allRows), allCodes);
    for (const auto& row : allRows)
        EXPECT_TRUE (row.installed) << row.product.code;
}

TEST (VeskViewModelProductRows, RowsFollowTableOrderAndTheFirstScanEntryOfEachProduct)
{
    // Entries out of table order, and Lumen twice: only its first (empty) entry counts.
    const std::vector<VeskInstalledProduct> scan {
        entry (VeskSku::osierTuner, { item (Format::audioUnit, "/u/Osier Tuner.component") }),
        entry (VeskSku::haldenVerb, { item (Format::vst3, "/u/Halden Reverb.vst3", "4.0") }),
        entry (VeskSku::lumenEq),
        entry (VeskSku::lumenEq, { item (Format::vst3, "/u/Lumen Equalizer.vst3") }),
    };

    // The first entry for a product decides its row: the second Lumen entry is ignored despite its
    // VST3. The osier entry comes first in the scan, yet its row comes last because rows follow
    // table order.
    const auto rows = buildVeskProductRows (inputsWith (scan));
    auto expectedCodes = kPublishedCodes;
    expectedCodes.push_back ("osier-tuner");
    EXPECT_EQ (rowCodes (rows), expectedCodes);
    EXPECT_TRUE (rowFor (rows, "osier-tuner").installed);
    EXPECT_EQ (rowFor (rows, "halden-verb").version, "4.0");
    // The first Lumen entry has no formats, so the row stays not installed with an empty format
    // list.
    EXPECT_FALSE (rowFor (rows, "lumen-eq").installed);
    EXPECT_EQ (rowFor (rows, "lumen-eq").formats, "");
}

//==============================================================================
TEST (VeskViewModelPages, RowsForAPageAreOneProductOrAllRows)
{
    auto rows = buildVeskProductRows (inputsWith (scanOfNothing()));
    ASSERT_EQ (rows.size(), 8u);
    // A row amended by the updater is handed on as it is.
    rows[1].verb = VeskProductVerb::update;
    // rows[1] is the second published code; its changed verb and release version must come through
    // the selection unchanged.
    rows[1].releaseVersion = "9.9";

    // Only an exact "product:" plus the code of a listed row narrows the result to that row. Every
    // other selection returns all rows: top-level pages, codes absent from the rows such as the
    // uninstalled unpublished product, wrong case, a trailing blank, and a prefix not at the
    // start.
    const std::pair<std::string, Texts> cases[] = {
        { "family", kPublishedCodes },
        { "plugins", kPublishedCodes },
        { "account", kPublishedCodes },
        { "", kPublishedCodes },
        { "product:lumen-eq", { "lumen-eq" } },
        { "product:bracken-gate", { "bracken-gate" } },
        { "product:wicket-meter", kPublishedCodes },
        { "product:nope", kPublishedCodes },
        { "product:", kPublishedCodes },
        { "product:LUMEN-EQ", kPublishedCodes },
        { "product:lumen-eq ", kPublishedCodes },
        { "xproduct:lumen-eq", kPublishedCodes },
    };

    for (const auto& [selection, codes] : cases)
    {
        SCOPED_TRACE (selection);
        const auto shown = veskProductRowsFor (rows, selection);
        EXPECT_EQ (rowCodes (shown), codes);
        for (const auto& row : shown)
            EXPECT_EQ (row.releaseVersion, row.product.code == "lumen-eq" ? "9.9" : "") << row.product.code;
    }

    // With no rows both kinds of selection give nothing; a matching product code cannot conjure a
    // row.
    EXPECT_TRUE (veskProductRowsFor ({}, "product:lumen-eq").empty());
    EXPECT_TRUE (veskProductRowsFor ({}, "plugins").empty());
}

TEST (VeskViewModelPages, TitlesAndEmptyText)
{
    // Titles for product selections come from the product table, not from rows. So a code for an
    // unpublished product still gives its display name. Any unknown or differently cased selection
    // falls back to the plug-ins title.
    const std::pair<std::string, std::string> cases[] = {
        { "account", "Account" },
        { "family", "Home" },
        { "plugins", "Your plug-ins" },
        { "product:lumen-eq", "Lumen Equalizer" },
        { "product:osier-tuner", "Osier Tuner" },
        { "product:nope", "Your plug-ins" },
        { "product:", "Your plug-ins" },
        { "", "Your plug-ins" },
        { "Account", "Your plug-ins" },
        { "settings", "Your plug-ins" },
    };

    for (const auto& [selection, title] : cases)
    {
        SCOPED_TRACE (selection);
        EXPECT_EQ (veskPageTitleFor (selection), title);
        // The empty-page text is one fixed sentence, whatever the selection.
        EXPECT_EQ (veskEmptyDetailFor (selection), "No Quillfen products were found on this computer.");
    }
}

TEST (VeskViewModelPages, VerbNamesAndLabelsByValue)
{
    struct Case
    {
        int value;
        std::string name;
        std::string label;
    };
    // Only 1, 2 and 4 have names and labels. Any other value, including 3 and values outside the
    // enum's range, names "none" and has an empty label.
    const Case cases[] = {
        { 0, "none", "" },   { 1, "open", "Open" }, { 2, "get", "Get" }, { 3, "none", "" },
        { 4, "update", "Update" }, { 5, "none", "" }, { -1, "none", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        const auto verb = static_cast<VeskProductVerb> (c.value);
        EXPECT_EQ (veskProductVerbName (verb), c.name);
        EXPECT_EQ (veskProductVerbLabel (verb), c.label);
    }
}
