/*
 * Tests the update check of VeskUpdater through the UpdaterWorld test kit. Each test arranges
 * server replies, installed bundles or account state, runs a check, and inspects the snapshot's
 * phase, message, offers and revision. Most tests share the UpdaterCheck fixture. Cases that need
 * a different sign-in state, or a fresh world for each case, build their own scratch folder and
 * world. The world's onDownloadRequest hook records or counts the product requests. That shows
 * which products a check asked about and where it stopped.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ScratchFolder.h"
#include "support/VeskUpdaterTestKit.h"
#include "updates/VeskUpdater.h"

namespace fs = std::filesystem;
namespace transport = quillfen::transport;
using namespace quillfen::vesk;
using quillfen::testing::ScratchFolder;
using quillfen::vesk::test::failedReply;
using quillfen::vesk::test::jsonReply;
using quillfen::vesk::test::UpdaterWorld;
using Format = VeskPluginFormat;

namespace
{

// The tests compare these messages verbatim. kUnavailable is shared by the connection failure, the
// 503 and the 500 cases below. kUpToDate and kReady mark a finished check without and with offers.
constexpr auto kUpToDate = "Your available products are up to date.";
constexpr auto kReady = "Verified releases are ready to download.";
constexpr auto kUnavailable = "Updates are unavailable. Check your connection and try again.";

// Fixture that gives a test one default world. The cases inside such a test share it, so replies
// and request counters carry over from case to case.
class UpdaterCheck : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    // Declared after scratch because members are built in declaration order, so the folder exists
    // before the world is given its path.
    UpdaterWorld world{ scratch.path() };
};

// Copies the release status text into a std::string, so expected messages can be built with
// operator+, as in "Lumen Equalizer: " + message (...).
std::string message (VeskReleaseStatus status)
{
    return std::string (veskReleaseMessage (status));
}

} // namespace

//==============================================================================
TEST (VeskUpdaterCheckSetup, UnconfiguredOrSignedOutFailsWithoutAnyRequest)
{
    // One row per reason the check must refuse before asking the server about any product.
    struct Case
    {
        const char* what;
        bool signIn;
        bool emptyKeys;
        bool platformConfigured;
        std::string text;
    };
    // Both configuration gaps, an empty key set and a platform that reports itself unconfigured,
    // share one text. Only the signed-out row differs.
    const Case cases[] = {
        { "empty key set", true, true, true, "Updates are not configured for this Vesk yet." },
        { "platform without build settings", true, false, false, "Updates are not configured for this Vesk yet." },
        { "signed out", false, false, true, "Sign in to check your product updates." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each row gets its own folder and world, because sign-in is fixed when UpdaterWorld is
        // constructed.
        ScratchFolder scratch;
        UpdaterWorld world (scratch.path(), c.signIn);
        if (c.emptyKeys)
            world.keys.clear();
        world.platform->isConfigured = c.platformConfigured;

        const auto snapshot = world.checkNow();
        EXPECT_EQ (snapshot.phase, VeskUpdatePhase::failed);
        EXPECT_EQ (snapshot.message, c.text);
        EXPECT_EQ (snapshot.revision, 2u); // forgetting the offers, then the one report
        // Zero requests shows that the refusal comes before any product is asked about.
        EXPECT_EQ (world.downloadRequests(), 0);
    }
}

TEST_F (UpdaterCheck, EveryListedProductIsAskedOnceAndNoReleaseMeansUpToDate)
{
    // An unpublished product is asked only when it is installed.
    test::makeVersionedBundle (world.paths.roots.systemVst3 / "Wicket Meter.vst3", "1.0.0", "x");
    // Records every product code in request order. With no release arranged, the check should end
    // up to date.
    std::vector<std::string> asked;
    world.onDownloadRequest = [&] (const std::string& code) { asked.push_back (code); };

    const auto snapshot = world.checkNow();
    EXPECT_EQ (snapshot.phase, VeskUpdatePhase::checked);
    EXPECT_EQ (snapshot.message, kUpToDate);
    EXPECT_TRUE (snapshot.offers.empty());
    // The exact sequence is asserted: the listed products in their fixed order, then wicket-meter
    // last, which is asked only because of the bundle made above.
    EXPECT_EQ (asked,
               (std::vector<std::string>{ "marrow-comp", "lumen-eq", "cinder-drive", "halden-verb", "ferrule-delay",
                                          "sorrel-synth", "tallow-tape", "bracken-gate", "wicket-meter" }));
}

TEST_F (UpdaterCheck, FirstFailingAnswerStopsTheWholeCheck)
{
    struct Case
    {
        const char* what;
        transport::HttpResponse reply;
        std::string text;
    };
    // A 503 carrying the MAINTENANCE code ends the whole check. The DOWNLOAD_UNAVAILABLE 503 in
    // the next test only skips one product.
    const Case cases[] = {
        { "429", jsonReply (429, "{}"), "Too many update checks. Wait a minute and try again." },
        { "connection failure", failedReply (transport::HttpTransportError::network), kUnavailable },
        { "503 without the unavailable code", jsonReply (503, "{\"code\":\"MAINTENANCE\"}"), kUnavailable },
        { "500", jsonReply (500, "{\"state\":\"ready\"}"), kUnavailable },
        // Last: a 401 also ends the session's access.
        { "401", jsonReply (401, "{}"), "Sign in again to check for updates." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        world.offerRelease (VeskSku::marrowComp, 3); // would be an offer, but is dropped
        world.answer (VeskSku::lumenEq, c.reply);
        // The cases share the fixture's world, so the request count is measured from its value
        // before each check.
        const int before = world.downloadRequests();

        const auto snapshot = world.checkNow();
        EXPECT_EQ (snapshot.phase, VeskUpdatePhase::failed);
        EXPECT_EQ (snapshot.message, c.text);
        EXPECT_TRUE (snapshot.offers.empty());
        // Two means marrow-comp, then lumen-eq, whose reply fails. marrow-comp's offer is dropped
        // along with the failure.
        EXPECT_EQ (world.downloadRequests() - before, 2); // nothing after the failing product
    }
}

TEST_F (UpdaterCheck, VerifiedReleaseBecomesAnOfferWithoutItsDownloadAddress)
{
    // The returned token is the signed manifest the offer must carry unchanged, together with
    // version 2.3.4 and sequence 12 given here.
    const auto token = world.offerRelease (VeskSku::cinderDrive, 12, "cinder release", "2.3.4");

    const auto snapshot = world.checkNow();
    EXPECT_EQ (snapshot.phase, VeskUpdatePhase::checked);
    EXPECT_EQ (snapshot.message, kReady);
    ASSERT_EQ (snapshot.offers.size(), 1u);
    const auto& offer = snapshot.offers[0];
    EXPECT_EQ (offer.sku, VeskSku::cinderDrive);
    EXPECT_EQ (offer.manifest, token);
    EXPECT_EQ (offer.version, "2.3.4");
    EXPECT_EQ (offer.sequence, 12u);
    EXPECT_FALSE (offer.installerOnly); // not installed at all: "Get"
    EXPECT_TRUE (offer.accountInstallerFormats.empty());
    EXPECT_FALSE (offer.installerFormatsOutdated);
    // The address is a credential: no snapshot copy carries it.
    EXPECT_TRUE (offer.url.empty());
}

TEST_F (UpdaterCheck, ProductTroubleSkipsOnlyThatProductAndIsSummarised)
{
    // A 503 whose code is DOWNLOAD_UNAVAILABLE counts against one product instead of stopping the
    // check.
    const auto unavailable = jsonReply (503, "{\"code\":\"DOWNLOAD_UNAVAILABLE\"}");
    // A well-formed lumen-eq payload signed by a different signer than the world's, so only the
    // signing key makes it unacceptable.
    const auto untrustedToken = [&]
    {
        const quillfen::testing::TestReleaseSigner stranger (0x33);
        auto payload =
            quillfen::testing::ReleasePayload::valid ("release-stranger", "lumen-eq", 4, 10, std::string (64, 'a'));
        return stranger.token (payload.text());
    }();

    struct Case
    {
        const char* what;
        transport::HttpResponse marrow;
        transport::HttpResponse lumen;
        bool cinderOffered;
        VeskUpdatePhase phase;
        std::string text;
    };
    // When cinder-drive yields a verified release, the phase is checked and the skipped names
    // follow kReady. With no offer, the phase is failed and the names prefix a status message. The
    // pending_delivery, no_release and not_entitled answers are not counted as trouble. A
    // non-string url, an unknown state and a body that is not JSON are.
    const Case cases[] = {
        { "unavailable beside a verified release", unavailable, jsonReply (200, "{\"state\":\"no_release\"}"), true,
          VeskUpdatePhase::checked,
          "Verified releases are ready to download. Marrow Compressor could not be verified and was skipped." },
        { "two skipped beside a verified release", unavailable,
          jsonReply (200, "{\"state\":\"ready\",\"manifest\":\"x.y\",\"url\":5}"), true, VeskUpdatePhase::checked,
          "Verified releases are ready to download. Marrow Compressor, Lumen Equalizer could not be verified and "
          "were skipped." },
        { "untrusted key, no offer", jsonReply (200, "{\"state\":\"pending_delivery\"}"),
          jsonReply (200, "{\"state\":\"ready\",\"manifest\":\"" + untrustedToken + "\",\"url\":\"https://d/x\"}"),
          false, VeskUpdatePhase::failed, "Lumen Equalizer: " + message (VeskReleaseStatus::untrustedKey) },
        { "only an unavailable download", unavailable, jsonReply (200, "{\"state\":\"not_entitled\"}"), false,
          VeskUpdatePhase::failed, "Marrow Compressor: " + message (VeskReleaseStatus::invalid) },
        { "url not a string", jsonReply (200, "{\"state\":\"ready\",\"manifest\":\"a.b\",\"url\":7}"),
          jsonReply (200, "{\"state\":\"no_release\"}"), false, VeskUpdatePhase::failed,
          "Marrow Compressor: " + message (VeskReleaseStatus::invalid) },
        { "unknown state and a body that is not JSON", jsonReply (200, "{\"state\":\"later\"}"),
          jsonReply (200, "not json"), false, VeskUpdatePhase::failed,
          "Marrow Compressor, Lumen Equalizer: " + message (VeskReleaseStatus::invalid) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        world.answer (VeskSku::marrowComp, c.marrow);
        world.answer (VeskSku::lumenEq, c.lumen);
        // cinder-drive decides whether a case ends with an offer. Its no_release reply keeps it
        // out of the skipped list.
        if (c.cinderOffered)
            world.offerRelease (VeskSku::cinderDrive, 2);
        else
            world.answer (VeskSku::cinderDrive, jsonReply (200, "{\"state\":\"no_release\"}"));

        const auto snapshot = world.checkNow();
        EXPECT_EQ (snapshot.phase, c.phase);
        EXPECT_EQ (snapshot.message, c.text);
        EXPECT_EQ (snapshot.offers.size(), c.cinderOffered ? 1u : 0u);
    }
}

TEST_F (UpdaterCheck, ReleaseIsComparedWithTheBundlesOnTheComputer)
{
    const auto sku = VeskSku::marrowComp;
    // Puts all three managed formats at the given sequence with the new version, so only the
    // sequence can differ from the release.
    const auto allManaged = [&] (std::uint64_t sequence)
    {
        for (const auto format : { Format::audioUnit, Format::vst3, Format::standalone })
            world.installOld (sku, format, sequence, test::kNewVersion);
    };

    // The release is older than the user's VST3 bundle: no offer, no skip.
    world.installOld (sku, Format::vst3, 6);
    world.offerRelease (sku, 5);
    auto snapshot = world.checkNow();
    EXPECT_EQ (snapshot.message, kUpToDate);
    EXPECT_TRUE (snapshot.offers.empty());

    // Every managed format at the release's sequence: up to date.
    fs::remove_all (world.paths.roots.userVst3);
    // Removing the user VST3 folder clears the sequence-6 bundle. Then sequence 5 in every managed
    // format equals release 5, which must count as up to date rather than as an offer.
    allManaged (5);
    snapshot = world.checkNow();
    EXPECT_EQ (snapshot.message, kUpToDate);

    // A receipt whose bundle is gone still needs the release.
    fs::remove_all (world.bundle (sku, Format::standalone));
    snapshot = world.checkNow();
    // installerOnly is false because the missing bundle is a managed format the updater can
    // install itself.
    ASSERT_EQ (snapshot.offers.size(), 1u);
    EXPECT_FALSE (snapshot.offers[0].installerOnly);
}

TEST_F (UpdaterCheck, InstallerManagedItemsWithAnotherVersionGiveAnInstallerOnlyOffer)
{
    const auto sku = VeskSku::tallowTape;
    // All managed formats already match release 8, so any offer can only come from the system
    // Audio Unit below.
    for (const auto format : { Format::audioUnit, Format::vst3, Format::standalone })
        world.installOld (sku, format, 8, test::kNewVersion);
    // The copy in the system Components folder is not managed by the updater. When its version
    // differs, the offer lists it under accountInstallerFormats.
    const auto systemAu = world.paths.roots.systemComponents / "Tallow Tape Echo.component";
    world.offerRelease (sku, 8);

    // Same version in the system folder: nothing to do.
    test::makeVersionedBundle (systemAu, test::kNewVersion, "x");
    auto snapshot = world.checkNow();
    EXPECT_EQ (snapshot.message, kUpToDate);

    // Another version there: only the account installer has work left.
    test::makeVersionedBundle (systemAu, "1.3.0", "x");
    // A version other than kNewVersion in that copy makes the offer installerOnly, flags installer
    // formats as outdated, and names only the Audio Unit.
    snapshot = world.checkNow();
    ASSERT_EQ (snapshot.offers.size(), 1u);
    EXPECT_TRUE (snapshot.offers[0].installerOnly);
    EXPECT_TRUE (snapshot.offers[0].installerFormatsOutdated);
    EXPECT_EQ (snapshot.offers[0].accountInstallerFormats, std::vector<Format>{ Format::audioUnit });
}

TEST (VeskUpdaterCheckCancel, CancelOrSignOutDuringARequestReportsCancellationAndKeepsNoOffers)
{
    struct Case
    {
        const char* what;
        bool signOut;
    };
    // A cancel flag and a sign-out raised during the second request must end the check the same
    // way.
    for (const auto& c : { Case{ "cancel flag", false }, Case{ "sign-out", true } })
    {
        SCOPED_TRACE (c.what);
        ScratchFolder scratch;
        UpdaterWorld local (scratch.path());
        // marrow-comp is asked first and is offered, so an offer already exists when the stop is
        // raised.
        local.offerRelease (VeskSku::marrowComp, 3);
        std::atomic<bool> cancel{ false };
        int seen = 0;
        // The hook runs as each request is made. The stop is raised from inside the second one.
        local.onDownloadRequest = [&] (const std::string&)
        {
            if (++seen == 2)
            {
                if (c.signOut)
                    local.account.session->signOut();
                else
                    cancel = true;
            }
        };

        // check is called directly instead of checkNow, so the case's own cancel flag is passed
        // in.
        local.updater->check (cancel);
        const auto snapshot = local.updater->snapshot();
        EXPECT_EQ (snapshot.phase, VeskUpdatePhase::cancelled);
        EXPECT_EQ (snapshot.message, "Update check cancelled.");
        // The offer found before the stop is not kept. seen staying at two shows that no product
        // after the interrupted one was asked.
        EXPECT_TRUE (snapshot.offers.empty());
        EXPECT_EQ (seen, 2);
    }
}

TEST_F (UpdaterCheck, CancelBeforeTheFirstProductAsksNothingAndForgetsEarlierOffers)
{
    world.offerRelease (VeskSku::marrowComp, 3);
    // A first check leaves one offer, which the cancelled check must then discard.
    ASSERT_EQ (world.checkNow().offers.size(), 1u);
    const int before = world.downloadRequests();

    // The flag is already set, so the check should stop before its first request.
    const std::atomic<bool> cancel{ true };
    world.updater->check (cancel);
    const auto snapshot = world.updater->snapshot();
    EXPECT_EQ (snapshot.phase, VeskUpdatePhase::cancelled);
    // Cancelling also clears offers from earlier checks. downloadRequests staying at its previous
    // value shows nothing was asked.
    EXPECT_TRUE (snapshot.offers.empty());
    EXPECT_EQ (world.downloadRequests(), before);
}
