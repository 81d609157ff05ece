/*
 * Checks the updater's snapshot revisions and its configured test, the default update paths, the
 * per-format naming and folder helpers, and how update offers rewrite product rows.
 * ScopedEnvironment changes HOME for one block and puts it back when the block ends. offerFor and
 * rowFor build minimal offers and rows, so each case sets only the fields it examines. Tests that
 * need real bundles use an UpdaterWorld in a scratch folder. The row tests call
 * applyVeskUpdateOffers directly on a hand-built snapshot, with no updater involved.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/FakeUpdatePlatform.h"
#include "support/ScratchFolder.h"
#include "support/VeskSessionTestKit.h"
#include "support/VeskUpdaterTestKit.h"
#include "updates/VeskBundleSwap.h"
#include "updates/VeskUpdater.h"

namespace fs = std::filesystem;
using namespace quillfen::vesk;
using namespace quillfen::vesk::updaterformats;
using quillfen::testing::ScratchFolder;
using quillfen::vesk::test::SessionWorld;
using quillfen::vesk::test::UpdaterWorld;

namespace
{

/** Sets or unsets one environment variable for a scope. */
class ScopedEnvironment
{
public:
    // The old value is copied into a string, because the pointer getenv returns may be overwritten
    // by the setenv that follows.
    ScopedEnvironment (const char* variable, const char* value)
        : name (variable)
    {
        if (const char* old = std::getenv (variable))
            previous = old;
        // A null value unsets the variable; any other value, including "", overwrites it.
        if (value == nullptr)
            ::unsetenv (variable);
        else
            ::setenv (variable, value, 1);
    }

    // Restores the saved value, or unsets the variable if it was unset before, even when the
    // constructor set it.
    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    // Only the pointer is kept, so the caller's string must outlive this object; every caller
    // passes a literal.
    const char* name;
    std::optional<std::string> previous;
};

// The default version "2.0.1" is the one the row cases expect in their texts; the sequence is
// fixed at 9.
VeskUpdateOffer offerFor (VeskSku sku, std::string version = "2.0.1")
{
    VeskUpdateOffer offer;
    offer.sku = sku;
    offer.version = std::move (version);
    offer.sequence = 9;
    return offer;
}

// Installed rows open the app and uninstalled rows go to the product page with "Not installed".
// The accessible name starts as the plain display name, so tests can check exactly what an offer
// appends to it.
VeskProductRow rowFor (VeskSku sku, bool installed)
{
    VeskProductRow row;
    row.product = veskProduct (sku);
    row.installed = installed;
    row.verb = installed ? VeskProductVerb::open : VeskProductVerb::get;
    row.action = installed ? VeskProductAction::openApp : VeskProductAction::openProductPage;
    row.stateLine = installed ? "" : "Not installed";
    row.accessibleName = std::string (row.product.displayName);
    return row;
}

} // namespace

//==============================================================================
TEST (VeskUpdaterSnapshot, FreshUpdaterIsIdleAndEachReportOrForgettingRaisesTheRevisionByOne)
{
    ScratchFolder scratch;
    UpdaterWorld world (scratch.path(), false);

    const auto fresh = world.updater->snapshot();
    EXPECT_EQ (fresh.phase, VeskUpdatePhase::idle);
    EXPECT_EQ (fresh.message, "");
    EXPECT_EQ (fresh.progress, 0.0);
    EXPECT_TRUE (fresh.offers.empty());
    EXPECT_EQ (fresh.revision, 0u);

    // Forgetting offers counts as a report even when there are none, raising the revision from 0
    // to 1.
    world.updater->forgetOffers();
    auto after = world.updater->snapshot();
    EXPECT_EQ (after.revision, 1u);
    EXPECT_EQ (after.phase, VeskUpdatePhase::idle);
    EXPECT_EQ (after.message, "");

    // Two failures raise the revision from 1 to 3, and only the last message remains.
    world.updater->reportFailure ("first text");
    world.updater->reportFailure ("The worker could not start.");
    after = world.updater->snapshot();
    EXPECT_EQ (after.revision, 3u);
    EXPECT_EQ (after.phase, VeskUpdatePhase::failed);
    EXPECT_EQ (after.message, "The worker could not start.");
    EXPECT_EQ (after.progress, 0.0);
}

TEST (VeskUpdaterSnapshot, ConfiguredNeedsPlatformKeysAndAccounts)
{
    struct Case
    {
        const char* what;
        bool withPlatform;
        bool platformConfigured;
        bool withKeys;
        bool accountsConfigured;
        bool expected;
    };
    const Case cases[] = {
        { "everything in place", true, true, true, true, true },
        { "no platform", false, true, true, true, false },
        { "platform without its build settings", true, false, true, true, false },
        { "empty key set", true, true, false, true, false },
        { "accounts not configured", true, true, true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto config = test::testConfig();
        // Clearing the configuration's origin is how this test makes the accounts unconfigured.
        if (! c.accountsConfigured)
            config.origin.clear();
        SessionWorld account (true, config);
        auto platform = std::make_shared<test::FakeUpdatePlatform>();
        platform->isConfigured = c.platformConfigured;
        int keyCalls = 0;
        // Counts its calls and returns a single key only when the case asks for keys; otherwise it
        // returns an empty set.
        const auto keys = [&]
        {
            ++keyCalls;
            VeskReleaseKeys set;
            if (c.withKeys)
                set["release-a"] = {};
            return set;
        };

        // Passing a null platform is the "no platform" case; every other case passes the fake
        // platform.
        VeskUpdater updater (*account.session, {}, c.withPlatform ? platform : nullptr, keys);
        // Only the row with all four conditions true expects configured() to hold.
        EXPECT_EQ (updater.configured(), c.expected);
        // The key provider is asked only once the platform passed.
        EXPECT_EQ (keyCalls, c.withPlatform && c.platformConfigured ? 1 : 0);
    }
}

TEST (VeskUpdaterSnapshot, DefaultPathsLieUnderHomeAndAreAllEmptyWithoutHome)
{
    {
        // With a fixed HOME, the cache, state and user plug-in folders are built under it, while
        // the system VST3 folder does not depend on HOME.
        const ScopedEnvironment home ("HOME", "/Users/tester");
        const auto paths = defaultVeskUpdatePaths();
        EXPECT_EQ (paths.cache, fs::path ("/Users/tester/Library/Caches/com.quillfenaudio.vesk/updates"));
        EXPECT_EQ (paths.state, fs::path ("/Users/tester/Library/Application Support/Quillfen Audio/VeskUpdates"));
        EXPECT_EQ (paths.roots.userVst3, fs::path ("/Users/tester/Library/Audio/Plug-Ins/VST3"));
        EXPECT_EQ (paths.roots.systemVst3, fs::path ("/Library/Audio/Plug-Ins/VST3"));
    }
    // An unset HOME and an empty HOME must behave the same way.
    for (const char* value : { static_cast<const char*> (nullptr), "" })
    {
        SCOPED_TRACE (value == nullptr ? "unset" : "empty");
        const ScopedEnvironment home ("HOME", value);
        const auto paths = defaultVeskUpdatePaths();
        const auto& r = paths.roots;
        // The system folders are empty too, so without HOME the updater has no folder to write
        // anywhere.
        for (const auto& path : { paths.cache, paths.state, r.userComponents, r.systemComponents, r.userVst3,
                                  r.systemVst3, r.aax, r.userApplications, r.systemApplications })
            EXPECT_TRUE (path.empty()) << path;
        // Unlike the installed scan's own roots, which keep the system folders.
        EXPECT_FALSE (defaultVeskInstallRoots().systemVst3.empty());
    }
}

TEST (VeskUpdaterFormats, NamesAndFoldersOfEachFormat)
{
    VeskUpdatePaths paths;
    paths.roots.userComponents = "/u/Components";
    paths.roots.userVst3 = "/u/VST3";
    paths.roots.userApplications = "/u/Applications";
    paths.roots.aax = "/s/AAX";

    EXPECT_EQ (name (VeskSku::lumenEq, VeskPluginFormat::standalone), "Lumen Equalizer.app");
    EXPECT_EQ (name (VeskSku::lumenEq, VeskPluginFormat::audioUnit), "Lumen Equalizer.component");
    EXPECT_EQ (extension (VeskPluginFormat::aax), ".aaxplugin");
    // A value cast from 7 is expected to give no extension here, and no parent folder below.
    EXPECT_EQ (extension (static_cast<VeskPluginFormat> (7)), "");
    // The parent for AAX is empty even though paths.roots.aax is set.
    EXPECT_EQ (parent (paths, VeskPluginFormat::aax), fs::path());
    EXPECT_EQ (parent (paths, static_cast<VeskPluginFormat> (7)), fs::path());
    EXPECT_EQ (parent (paths, VeskPluginFormat::vst3), fs::path ("/u/VST3"));
    EXPECT_EQ (parent (paths, VeskPluginFormat::standalone), fs::path ("/u/Applications"));
    // Names are joined with ", " in the order given, and an empty list gives an empty string.
    EXPECT_EQ (formatNames ({ VeskPluginFormat::vst3, VeskPluginFormat::audioUnit, VeskPluginFormat::aax }),
               "VST3, Audio Unit, AAX");
    EXPECT_EQ (formatNames ({}), "");
}

TEST (VeskUpdaterFormats, OnlyUserBundlesWithTheUpdatersNameAndReceiptAreManaged)
{
    ScratchFolder scratch;
    UpdaterWorld world (scratch.path(), false);
    const auto sku = VeskSku::marrowComp;

    // A user VST3 bundle with a valid receipt: managed.
    world.installOld (sku, VeskPluginFormat::vst3, 4);
    // A system Audio Unit bundle and an AAX bundle: the account installer's.
    test::makeVersionedBundle (world.paths.roots.systemComponents / name (sku, VeskPluginFormat::audioUnit), "1.0.0",
                               "x");
    test::makeVersionedBundle (world.paths.roots.aax / name (sku, VeskPluginFormat::aax), "1.0.0", "x");

    // Before the later bundles are added, only the system Audio Unit and the AAX bundle are listed
    // for the account installer; the user VST3 bundle with a receipt is not.
    auto scan = scanInstalledProducts (world.paths.roots);
    EXPECT_EQ (installerFormats (scan[0]),
               (std::vector<VeskPluginFormat>{ VeskPluginFormat::audioUnit, VeskPluginFormat::aax }));

    // A correctly named user bundle without a receipt, and a user bundle under the legacy name.
    test::makeVersionedBundle (world.bundle (sku, VeskPluginFormat::standalone), "1.0.0", "x");
    // Afterwards the unreceipted standalone bundle is added, while Audio Unit still appears only
    // once.
    test::makeVersionedBundle (world.paths.roots.userComponents / "QF Marrow.component", "1.0.0", "x");
    scan = scanInstalledProducts (world.paths.roots);
    EXPECT_EQ (installerFormats (scan[0]),
               (std::vector<VeskPluginFormat>{ VeskPluginFormat::audioUnit, VeskPluginFormat::aax,
                                               VeskPluginFormat::standalone }));
}

//==============================================================================
TEST (VeskUpdaterOffersOnRows, BusyUpdaterHidesEveryButton)
{
    std::vector<VeskProductRow> rows{ rowFor (VeskSku::marrowComp, true), rowFor (VeskSku::lumenEq, false) };
    VeskUpdateSnapshot snapshot;
    snapshot.offers.push_back (offerFor (VeskSku::lumenEq));

    // With the busy flag set, every row loses its verb, action and release version, whether or not
    // an offer names it.
    applyVeskUpdateOffers (rows, snapshot, true);
    for (const auto& row : rows)
    {
        EXPECT_EQ (row.verb, VeskProductVerb::none);
        EXPECT_EQ (row.action, VeskProductAction::none);
        EXPECT_EQ (row.releaseVersion, "");
    }
}

TEST (VeskUpdaterOffersOnRows, OfferDecidesVerbActionAndTexts)
{
    struct Case
    {
        const char* what;
        bool installed;
        bool installerOnly;
        bool outdated;
        std::vector<VeskPluginFormat> installerFormats;
        VeskProductVerb verb;
        VeskProductAction action;
        std::string stateLine;
        std::vector<std::string> details;
        std::string accessibleEnd;
    };
    // The offer's version 2.0.1 appears in every case. Installed rows get the update verb, and
    // only installer-only offers send the user to downloads. The detail line appears only when
    // installer formats are listed.
    const Case cases[] = {
        { "not installed",
          false,
          false,
          false,
          {},
          VeskProductVerb::get,
          VeskProductAction::chooseFormats,
          "Not installed",
          {},
          ". Install verified release 2.0.1" },
        { "installed",
          true,
          false,
          false,
          {},
          VeskProductVerb::update,
          VeskProductAction::chooseFormats,
          "",
          {},
          ". Update verified release 2.0.1" },
        { "installed, installer formats outdated",
          true,
          false,
          true,
          { VeskPluginFormat::aax },
          VeskProductVerb::update,
          VeskProductAction::chooseFormats,
          "Update here, then use the account installer",
          { "AAX: account installer required" },
          ". Update verified release 2.0.1" },
        { "installer only and outdated",
          true,
          true,
          true,
          { VeskPluginFormat::audioUnit, VeskPluginFormat::aax },
          VeskProductVerb::update,
          VeskProductAction::openDownloads,
          "Use the installer in your account",
          { "Audio Unit, AAX: account installer required" },
          ". Update verified release 2.0.1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<VeskProductRow> rows{ rowFor (VeskSku::haldenVerb, c.installed) };
        VeskUpdateSnapshot snapshot;
        auto offer = offerFor (VeskSku::haldenVerb);
        offer.installerOnly = c.installerOnly;
        offer.installerFormatsOutdated = c.outdated;
        offer.accountInstallerFormats = c.installerFormats;
        snapshot.offers.push_back (offer);

        applyVeskUpdateOffers (rows, snapshot, false);
        const auto& row = rows[0];
        EXPECT_EQ (row.releaseVersion, "2.0.1");
        EXPECT_EQ (row.verb, c.verb);
        EXPECT_EQ (row.action, c.action);
        EXPECT_EQ (row.stateLine, c.stateLine);
        EXPECT_EQ (row.detailLines, c.details);
        // The accessible name is the display name followed by the case's ending.
        EXPECT_EQ (row.accessibleName, "Halden Reverb" + c.accessibleEnd);
    }
}

TEST (VeskUpdaterOffersOnRows, RowsWithoutOfferStayAndOnlyTheFirstOfferApplies)
{
    std::vector<VeskProductRow> rows{ rowFor (VeskSku::marrowComp, true), rowFor (VeskSku::cinderDrive, true) };
    // A copy of the row is kept so the test can show that a row with no offer is left as it was.
    const auto untouched = rows[0];
    VeskUpdateSnapshot snapshot;
    // Two offers name the same product; only the first one, 3.0.0, may reach the row.
    snapshot.offers.push_back (offerFor (VeskSku::cinderDrive, "3.0.0"));
    snapshot.offers.push_back (offerFor (VeskSku::cinderDrive, "9.9.9"));

    applyVeskUpdateOffers (rows, snapshot, false);
    EXPECT_EQ (rows[0].verb, untouched.verb);
    EXPECT_EQ (rows[0].action, untouched.action);
    EXPECT_EQ (rows[0].accessibleName, untouched.accessibleName);
    EXPECT_EQ (rows[1].releaseVersion, "3.0.0");
    // The offer's verb and version are appended to the display name as a second sentence.
    EXPECT_EQ (rows[1].accessibleName, "Cinder Drive. Update verified release 3.0.0");
}
