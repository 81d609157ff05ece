/*
 * Tests VeskUpdater::install and recover end to end through the UpdaterWorld kit. Most tests first
 * run a check that finds release 7 of Marrow Compressor. Installation then downloads and unpacks
 * the package, prepares each selected bundle beside its target, writes an undo record, exchanges
 * the bundles and removes the record. The platform's onVerifyBundle hook gets a running call
 * count, and tests use it to act at a chosen step. For two formats, calls 1 and 2 are preparations
 * and calls 3 to 6 are two checks per exchange. HeldLock holds a lock from outside to make a later
 * step fail.
 */
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/ScratchFolder.h"
#include "support/VeskUpdaterTestKit.h"
#include "updates/VeskBundleSwap.h"
#include "updates/VeskUpdateFiles.h"
#include "updates/VeskUpdater.h"

namespace fs = std::filesystem;
namespace transport = quillfen::transport;
using namespace quillfen::vesk;
using quillfen::testing::readTextFile;
using quillfen::testing::ReleasePayload;
using quillfen::testing::ScratchFolder;
using quillfen::testing::sha256Hex;
using quillfen::testing::writeTextFile;
using quillfen::vesk::test::jsonReply;
using quillfen::vesk::test::UpdaterWorld;
using Format = VeskPluginFormat;

namespace
{

// Every installation in these tests is for this product. world.bundle and world.record are keyed
// by it.
constexpr auto kSku = VeskSku::marrowComp;
// Release content. An installed bundle holds it followed by a space and the format's name, as the
// two-format test checks.
constexpr auto kContent = "marrow release 7";
// Shared by the cancel-flag roll-back, the cancelled AAX selection and the cancelled fresh reply.
constexpr auto kCancelled = "Update cancelled. Your previous install is preserved.";

// Returns the entry's inode number, or 0 when lstat fails, for example on a missing path.
ino_t inodeOf (const fs::path& path)
{
    struct stat info
    {
    };
    // lstat rather than stat, so a symbolic link is identified by itself and not by its target.
    // Comparing two results shows whether a bundle was replaced or left in place.
    return ::lstat (path.c_str(), &info) == 0 ? info.st_ino : 0;
}

/** An open, exclusively locked file; the lock goes with the object. */
class HeldLock
{
public:
    // Opens or creates the file with mode 0600 and tries a non-blocking exclusive flock. A failed
    // open or a lock already taken leaves locked false without waiting, so tests must check it.
    explicit HeldLock (const fs::path& file)
        : fd (::open (file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        locked = fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0;
    }
    // Closing the descriptor releases the flock. Resetting the owning unique_ptr is how tests let
    // the updater take the lock again.
    ~HeldLock()
    {
        if (fd >= 0)
            ::close (fd);
    }
    // Copying is deleted because two objects would close one descriptor.
    HeldLock (const HeldLock&) = delete;
    HeldLock& operator= (const HeldLock&) = delete;

    // Public, so tests can assert the lock was really taken before judging the updater's result.
    bool locked = false;

private:
    int fd = -1;
};

// Fixture for tests that run installations in one shared world. Tests that need a fresh world for
// each case build a local UpdaterWorld instead.
class UpdaterInstall : public ::testing::Test
{
protected:
    /** Old Audio Unit and VST3 bundles at sequence 3, and a check that found release 7. */
    void offerOverOldBundles (bool overLoopback = true)
    {
        // Both old bundles sit at sequence 3, below release 7, which expectOldVersionsIntact
        // relies on.
        world.installOld (kSku, Format::audioUnit, 3);
        world.installOld (kSku, Format::vst3, 3);
        if (overLoopback)
            world.serveOverLoopback();
        // The token is kept so tests can compare or alter the approval the check found.
        token = world.offerRelease (kSku, 7, kContent);
        const auto checked = world.checkNow();
        // An ASSERT in a void helper only returns from the helper. Callers wrap the helper in
        // ASSERT_NO_FATAL_FAILURE so the test stops too.
        ASSERT_EQ (checked.phase, VeskUpdatePhase::checked);
        ASSERT_EQ (checked.offers.size(), 1u);
    }

    fs::path bundle (Format format) const { return world.bundle (kSku, format); }
    std::string version (Format format) const { return readVeskBundleVersion (bundle (format)); }
    // Asks veskInstalledSequence with the bundle's folder and name. In these tests 3 marks the old
    // install and 7 the release.
    std::uint64_t sequence (Format format) const
    {
        return veskInstalledSequence (bundle (format).parent_path(), bundle (format).filename());
    }
    // Names an entry in the hidden swap folder beside a bundle, for example .Marrow
    // Compressor.component.update/lock next to Marrow Compressor.component. Journal and lock files
    // are looked up there.
    fs::path swapFile (Format format, const char* file) const
    {
        return bundle (format).parent_path() / ("." + bundle (format).filename().string() + ".update") / file;
    }
    // The hidden .next sibling holds the prepared bundle before an exchange and the previous
    // version after it.
    fs::path prepared (Format format) const
    {
        return bundle (format).parent_path() / ("." + bundle (format).filename().string() + ".next");
    }
    // Work folder under the cache, which must be gone once an installation ends.
    fs::path work() const { return world.paths.cache / "marrow-comp-work"; }

    /** The cache holds nothing of an ended installation but the staging lock. */
    std::vector<std::string> cacheEntries() const
    {
        // Only names are collected, so a test can compare them with an exact vector such as {
        // ".stage.lock" }.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator (world.paths.cache))
            names.push_back (entry.path().filename().string());
        return names;
    }

    // Asserts the state after a stop before any exchange: old version at sequence 3 in both
    // formats, no swap journal and no record.
    void expectOldVersionsIntact()
    {
        for (const auto format : { Format::audioUnit, Format::vst3 })
        {
            SCOPED_TRACE (veskPluginFormatName (format));
            EXPECT_EQ (version (format), test::kOldVersion);
            EXPECT_EQ (sequence (format), 3u);
            EXPECT_FALSE (fs::exists (swapFile (format, "journal")));
        }
        EXPECT_FALSE (fs::exists (world.record (kSku)));
    }

    // scratch comes before world so the folder exists when world is constructed with its path.
    ScratchFolder scratch;
    UpdaterWorld world{ scratch.path() };
    std::string token;
};

} // namespace

//==============================================================================
// Whole installations

TEST_F (UpdaterInstall, TwoFormatInstallationExchangesBothBundlesUnderAnUndoRecord)
{
    ASSERT_NO_FATAL_FAILURE (offerOverOldBundles());
    // Kept to show that the installation publishes a newer revision.
    const auto before = world.updater->snapshot();

    // What the installation shows while it runs: preparing while bundles are checked beside their
    // targets, then installing with the undo record on disk during the exchanges.
    std::vector<std::pair<VeskUpdatePhase, std::string>> seen;
    // Captures the phase and the record text at every bundle check. That places the record's
    // lifetime between the preparations and the exchanges.
    world.platform->onVerifyBundle = [&] (int, const fs::path&)
    { seen.emplace_back (world.updater->snapshot().phase, readTextFile (world.record (kSku))); };

    const auto after = world.installNow (kSku, { Format::audioUnit, Format::vst3 });
    EXPECT_EQ (after.phase, VeskUpdatePhase::installed);
    EXPECT_EQ (after.message, "Marrow Compressor 1.4.2 is installed.");
    EXPECT_EQ (after.progress, 1.0);

    ASSERT_EQ (seen.size(), 6u); // two preparations, two checks per exchange
    // The first preparation runs before any record is written, so the expected record text is
    // empty.
    EXPECT_EQ (seen[0], std::make_pair (VeskUpdatePhase::preparing, std::string()));
    // Indexes 2 to 5 are the four exchange checks, and each sees the installing phase and the same
    // undo record. Index 1, the second preparation, is not asserted.
    for (std::size_t i = 2; i < seen.size(); ++i)
        EXPECT_EQ (seen[i], std::make_pair (VeskUpdatePhase::installing, std::string ("7 undo 0 1\n")));

    for (const auto format : { Format::audioUnit, Format::vst3 })
    {
        SCOPED_TRACE (veskPluginFormatName (format));
        EXPECT_EQ (version (format), test::kNewVersion);
        // Each bundle must hold the payload for its own format: kContent, a space, and the format
        // name.
        EXPECT_EQ (test::bundleContent (bundle (format)),
                   std::string (kContent) + " " + std::string (veskPluginFormatName (format)));
        EXPECT_EQ (sequence (format), 7u);
        EXPECT_FALSE (fs::exists (swapFile (format, "journal")));
        EXPECT_EQ (readVeskBundleVersion (prepared (format)), test::kOldVersion); // the previous version
    }
    EXPECT_FALSE (fs::exists (world.record (kSku)));
    // The standalone format was not selected, so no bundle is created for it.
    EXPECT_FALSE (fs::exists (bundle (Format::standalone)));

    // Every running-host check, before the record and in each exchange check, covers both targets.
    const auto hostChecks = world.platform->hostCheckedBundles();
    // Five host checks: one before the record is written plus one in each of the four exchange
    // checks. Each covers both selected targets, in selection order.
    EXPECT_EQ (hostChecks.size(), 5u);
    for (const auto& bundles : hostChecks)
        EXPECT_EQ (bundles, (std::vector<fs::path>{ bundle (Format::audioUnit), bundle (Format::vst3) }));

    // The release came from the loopback server, once; work folder and staged file are gone.
    ASSERT_EQ (world.platform->downloadedUrls().size(), 1u);
    EXPECT_TRUE (world.platform->downloadedUrls()[0].starts_with ("http://127.0.0.1:"));
    // Only the staging lock is left in the cache. The work folder and the downloaded file were
    // removed.
    EXPECT_EQ (cacheEntries(), std::vector<std::string>{ ".stage.lock" });

    // The standalone format still needs the release, so the offer stays.
    EXPECT_EQ (after.offers.size(), 1u);
    // The installed state is published as a new snapshot revision.
    EXPECT_GT (after.revision, before.revision);
}

TEST_F (UpdaterInstall, EveryManagedFormatInstalledRemovesTheOffer)
{
    ASSERT_NO_FATAL_FAILURE (offerOverOldBundles (false));
    // Selecting all three managed formats, listed out of order, leaves nothing the release can
    // still update, so the offer is removed.
    const auto after = world.installNow (kSku, { Format::standalone, Format::vst3, Format::audioUnit });
    EXPECT_EQ (after.message, "Marrow Compressor 1.4.2 is installed.");
    EXPECT_TRUE (after.offers.empty());
    EXPECT_EQ (sequence (Format::standalone), 7u);

    // Without an offer a second installation reports nothing at all.
    world.updater->install (kSku, { Format::vst3 }, world.noCancel);
    // install without a matching offer must not even publish a new snapshot, which the unchanged
    // revision shows.
    EXPECT_EQ (world.updater->snapshot().revision, after.revision);
}

TEST_F (UpdaterInstall, InstallingOneOfTwoOutdatedFormatsKeepsTheOffer)
{
    ASSERT_NO_FATAL_FAILURE (offerOverOldBundles (false));
    const auto offerBefore = world.updater->snapshot().offers;
    // Only VST3 is selected. The Audio Unit stays at the old version and still needs release 7.
    const auto after = world.installNow (kSku, { Format::vst3 });
    EXPECT_EQ (after.phase, VeskUpdatePhase::installed);
    EXPECT_EQ (version (Format::vst3), test::kNewVersion);
    EXPECT_EQ (version (Format::audioUnit), test::kOldVersion);
    ASSERT_EQ (after.offers.size(), 1u);
    // The remaining offer keeps the installerOnly value it had before.
    EXPECT_EQ (after.offers[0].installerOnly, offerBefore[0].installerOnly);
}

TEST_F (UpdaterInstall, OutdatedInstallerFormatsLeaveAnInstallerOnlyOffer)
{
    // An AAX bundle at another version in the AAX folder is a format only the account installer
    // handles, so the check flags installer formats as outdated.
    test::makeVersionedBundle (world.paths.roots.aax / "Marrow Compressor.aaxplugin", "1.1.0", "aax");
    world.offerRelease (kSku, 7, kContent);
    const auto checked = world.checkNow();
    ASSERT_EQ (checked.offers.size(), 1u);
    ASSERT_TRUE (checked.offers[0].installerFormatsOutdated);

    // Every user format is installed, yet AAX remains. The offer turns installerOnly and the
    // message points to the account installer.
    const auto after = world.installNow (kSku, { Format::audioUnit, Format::vst3, Format::standalone });
    EXPECT_EQ (after.phase, VeskUpdatePhase::installed);
    EXPECT_EQ (after.message, "Marrow Compressor 1.4.2: user formats installed. Use the account installer for AAX.");
    ASSERT_EQ (after.offers.size(), 1u);
    EXPECT_TRUE (after.offers[0].installerOnly);

    // That offer now sends the user to the account installer.
    world.updater->install (kSku, { Format::vst3 }, world.noCancel);
    // With an installerOnly offer, install answers with the account installer message instead of
    // installing.
    EXPECT_EQ (world.updater->snapshot().message, "Update this copy with the installer from your Quillfen account.");
}

TEST_F (UpdaterInstall, RunningAudioHostStopsBeforeAnyRecordWithBundlesPrepared)
{
    ASSERT_NO_FATAL_FAILURE (offerOverOldBundles (false));
    // With idle false the host check reports a running audio app, and the updater stops before
    // writing its record.
    world.platform->idle = false;

    const auto after = world.installNow (kSku, { Format::audioUnit, Format::vst3 });
    EXPECT_EQ (after.phase, VeskUpdatePhase::waitingForApps);
    EXPECT_EQ (after.message, "Close your DAWs and Quillfen standalone apps, then try again.");
    expectOldVersionsIntact();
    // The VST3 bundle was still prepared in its .next sibling before the stop. Only the exchange
    // and the record were skipped.
    EXPECT_EQ (readVeskBundleVersion (prepared (Format::vst3)), test::kNewVersion);
    EXPECT_EQ (after.offers.size(), 1u);

    // Once the host has quit, a retry installs.
    world.platform->idle = true;
    // The retry succeeds with the earlier .next entries still present, so a prepared leftover does
    // not block a later installation.
    EXPECT_EQ (world.installNow (kSku, { Format::audioUnit, Format::vst3 }).phase, VeskUpdatePhase::installed);
    EXPECT_EQ (version (Format::audioUnit), test::kNewVersion);
}

TEST_F (UpdaterInstall, AccountChangeDuringTheExchangesRollsBack)
{
    struct Case
    {
        const char* what;
        bool signOut;
        VeskUpdatePhase phase;
        std::string text;
    };
    // A sign-out ends in the failed phase with its own text. The cancel flag gives the cancelled
    // phase. Both restore the old bundles.
    const Case cases[] = {
        { "sign-out", true, VeskUpdatePhase::failed,
          "The update stopped and your previous versions were restored. Close audio apps and retry." },
        { "cancel flag", false, VeskUpdatePhase::cancelled, kCancelled },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder folder;
        // Each case needs a fresh world and folder, because a case leaves its updater rolled back
        // and possibly signed out.
        UpdaterWorld local (folder.path());
        local.installOld (kSku, Format::audioUnit, 3);
        local.installOld (kSku, Format::vst3, 3);
        local.offerRelease (kSku, 7, kContent);
        ASSERT_EQ (local.checkNow().offers.size(), 1u);

        std::atomic<bool> cancel{ false };
        // Set inside the hook to prove the roll-back undid a real exchange rather than stopping
        // before one.
        bool firstExchanged = false;
        // Call 5 is the first check of the second exchange: the first bundle is already in place.
        local.platform->onVerifyBundle = [&] (int call, const fs::path&)
        {
            if (call != 5)
                return;
            firstExchanged = readVeskBundleVersion (local.bundle (kSku, Format::audioUnit)) == test::kNewVersion;
            if (c.signOut)
                local.account.session->signOut();
            else
                cancel = true;
        };
        // install is called directly so the case's own cancel flag reaches it.
        local.updater->install (kSku, { Format::audioUnit, Format::vst3 }, cancel);

        const auto after = local.updater->snapshot();
        EXPECT_TRUE (firstExchanged);
        EXPECT_EQ (after.phase, c.phase);
        EXPECT_EQ (after.message, c.text);
        for (const auto format : { Format::audioUnit, Format::vst3 })
        {
            const auto path = local.bundle (kSku, format);
            // Both formats are back at the old version and sequence 3, including the Audio Unit
            // that was already exchanged.
            EXPECT_EQ (readVeskBundleVersion (path), test::kOldVersion);
            EXPECT_EQ (veskInstalledSequence (path.parent_path(), path.filename()), 3u);
        }
        EXPECT_FALSE (fs::exists (local.record (kSku)));
    }
}

TEST_F (UpdaterInstall, ChangeAfterAnExchangeCheckRollsBackOrKeepsTheUndoRecord)
{
    // A two-format installation checks bundles six times: two preparations, then two checks per
    // exchange. At call 5 the first bundle is exchanged and the second exchange is under way; at
    // call 6 the last exchange check has passed everything but the bundle itself.
    struct Case
    {
        const char* what;
        int call;
        bool signOut;       // else the release keys are withdrawn
        bool holdFirstLock; // the Audio Unit's swap lock is held, so rolling it back fails
        std::string text;
    };
    // Without a held lock, the roll-back at call 6 succeeds with the cancelled text. With the
    // Audio Unit's swap lock held, calls 5 and 6 give different recovery texts.
    const Case cases[] = {
        { "sign-out after the last exchange check", 6, true, false,
          "The update was cancelled and previous versions were restored." },
        { "keys withdrawn after the last exchange check", 6, false, false,
          "The update was cancelled and previous versions were restored." },
        { "sign-out during the second exchange, roll-back blocked", 5, true, true,
          "An interrupted update needs recovery. Keep the Vesk open and contact support." },
        { "sign-out after the last exchange check, roll-back blocked", 6, true, true,
          "Update recovery needs support. Keep the Vesk open." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder folder;
        UpdaterWorld local (folder.path());
        local.installOld (kSku, Format::audioUnit, 3);
        local.installOld (kSku, Format::vst3, 3);
        local.offerRelease (kSku, 7, kContent);
        ASSERT_EQ (local.checkNow().offers.size(), 1u);

        const auto audioUnit = local.bundle (kSku, Format::audioUnit);
        // Kept outside the hook so the lock stays held until the test resets it.
        std::unique_ptr<HeldLock> held;
        local.platform->onVerifyBundle = [&] (int call, const fs::path&)
        {
            if (call != c.call)
                return;
            // Takes the Audio Unit's swap lock at the chosen call, while the installation is still
            // running.
            if (c.holdFirstLock)
                held = std::make_unique<HeldLock> (audioUnit.parent_path()
                                                   / ("." + audioUnit.filename().string() + ".update") / "lock");
            // The other branch clears the keys, which withdraws release approval instead of ending
            // the session.
            if (c.signOut)
                local.account.session->signOut();
            else
                local.keys.clear();
        };

        const auto after = local.installNow (kSku, { Format::audioUnit, Format::vst3 });
        EXPECT_EQ (after.phase, VeskUpdatePhase::failed);
        EXPECT_EQ (after.message, c.text);
        if (c.holdFirstLock)
        {
            // When roll-back was blocked, the undo record stays on disk and the Audio Unit is
            // still at the new version. Releasing the lock and calling recover finishes the
            // roll-back.
            ASSERT_TRUE (held && held->locked);
            EXPECT_EQ (readTextFile (local.record (kSku)), "7 undo 0 1\n");
            EXPECT_EQ (readVeskBundleVersion (audioUnit), test::kNewVersion);
            held.reset();
            local.updater->recover (local.noCancel);
            EXPECT_EQ (local.updater->snapshot().message, "Update recovery complete.");
        }
        // Whether rolled back at once or by recover, both formats end at the old version and
        // sequence 3, and the record is gone.
        for (const auto format : { Format::audioUnit, Format::vst3 })
        {
            SCOPED_TRACE (veskPluginFormatName (format));
            const auto path = local.bundle (kSku, format);
            EXPECT_EQ (readVeskBundleVersion (path), test::kOldVersion);
            EXPECT_EQ (veskInstalledSequence (path.parent_path(), path.filename()), 3u);
        }
        EXPECT_FALSE (fs::exists (local.record (kSku)));
    }
}

TEST_F (UpdaterInstall, LastCheckOrUnsavedRecordStopsBeforeAnyExchange)
{
    struct Case
    {
        const char* what;
        // Runs inside the bundle-check hook. The before step runs once, ahead of the installation.
        std::function<void (UpdaterWorld&)> whilePreparing; // at the last preparation's check
        std::function<void (UpdaterWorld&)> before;
        std::string text;
    };
    const auto approvalChanged = "Release approval or account access changed. Check for updates again.";
    const Case cases[] = {
        { "signed out while preparing", [] (UpdaterWorld& w) { w.account.session->signOut(); }, {}, approvalChanged },
        { "keys withdrawn while preparing", [] (UpdaterWorld& w) { w.keys.clear(); }, {}, approvalChanged },
        { "staged release altered while preparing",
          [] (UpdaterWorld& w)
          {
              // Appends to every staged file in the cache except the staging lock, so its content
              // no longer matches the approval.
              for (const auto& entry : fs::directory_iterator (w.paths.cache))
                  if (entry.is_regular_file() && entry.path().filename() != ".stage.lock")
                  {
                      // Adds owner write permission first so the append can open the file.
                      fs::permissions (entry.path(), fs::perms::owner_write, fs::perm_options::add);
                      std::ofstream (entry.path(), std::ios::app) << "tampered";
                  }
          },
          {},
          approvalChanged },
        { "record cannot be saved",
          {},
          [] (UpdaterWorld& w)
          {
              // Makes sure the state folder exists so the blocking entry can be placed in it.
              ASSERT_TRUE (updatefiles::safeDirectory (w.paths.state, true, true));
              // A folder at the record's temporary name keeps the record from being saved.
              fs::create_directory (w.paths.state / "marrow-comp.transaction.tmp");
          },
          "Could not save update recovery information." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder folder;
        UpdaterWorld local (folder.path());
        local.installOld (kSku, Format::audioUnit, 3);
        local.installOld (kSku, Format::vst3, 3);
        local.offerRelease (kSku, 7, kContent);
        ASSERT_EQ (local.checkNow().offers.size(), 1u);
        if (c.before)
            c.before (local);
        local.platform->onVerifyBundle = [&] (int call, const fs::path&)
        {
            // With two formats, call 2 is the last preparation, the step just before the record
            // would be written.
            if (call == 2 && c.whilePreparing)
                c.whilePreparing (local);
        };

        const auto after = local.installNow (kSku, { Format::audioUnit, Format::vst3 });
        EXPECT_EQ (after.phase, VeskUpdatePhase::failed);
        EXPECT_EQ (after.message, c.text);
        EXPECT_EQ (local.platform->verifications, 2); // no exchange was checked
        // No record was written, and neither old bundle has a swap journal.
        EXPECT_FALSE (fs::exists (local.record (kSku)));
        for (const auto format : { Format::audioUnit, Format::vst3 })
        {
            SCOPED_TRACE (veskPluginFormatName (format));
            const auto path = local.bundle (kSku, format);
            EXPECT_EQ (readVeskBundleVersion (path), test::kOldVersion);
            EXPECT_FALSE (fs::exists (path.parent_path() / ("." + path.filename().string() + ".update") / "journal"));
        }
    }
}

TEST_F (UpdaterInstall, FailedFinishKeepsTheCommitRecordForRecovery)
{
    // Only the Audio Unit is installed beforehand. The standalone target does not exist yet.
    world.installOld (kSku, Format::audioUnit, 3);
    world.offerRelease (kSku, 7, kContent);
    ASSERT_EQ (world.checkNow().offers.size(), 1u);

    // While the last exchange is checked, something else holds the Audio Unit's swap lock, so
    // finishing it after the commit record fails.
    std::unique_ptr<HeldLock> held;
    world.platform->onVerifyBundle = [&] (int call, const fs::path&)
    {
        if (call == 6)
            held = std::make_unique<HeldLock> (swapFile (Format::audioUnit, "lock"));
    };
    const auto after = world.installNow (kSku, { Format::audioUnit, Format::standalone });
    ASSERT_TRUE (held && held->locked);
    EXPECT_EQ (after.phase, VeskUpdatePhase::failed);
    EXPECT_EQ (after.message, "The update needs recovery. Restart the Vesk before opening your DAW.");
    // The record was written as a commit. Unlike the undo cases, the new bundles are kept rather
    // than restored.
    EXPECT_EQ (readTextFile (world.record (kSku)), "7 commit 0 3\n");
    // The new versions stay.
    EXPECT_EQ (version (Format::audioUnit), test::kNewVersion);
    EXPECT_EQ (version (Format::standalone), test::kNewVersion);

    held.reset();
    // With the lock released, recover completes the commit: both formats report sequence 7 and the
    // record is removed.
    world.updater->recover (world.noCancel);
    EXPECT_EQ (world.updater->snapshot().message, "Update recovery complete.");
    EXPECT_EQ (sequence (Format::audioUnit), 7u);
    EXPECT_EQ (sequence (Format::standalone), 7u);
    EXPECT_FALSE (fs::exists (world.record (kSku)));
}

//==============================================================================
// Stops before anything is exchanged

TEST_F (UpdaterInstall, RefusedSelectionsAndOffersChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE (offerOverOldBundles (false));
    const std::string selection = "This format selection requires the account installer or a new update check.";
    struct Case
    {
        const char* what;
        std::vector<Format> formats;
        bool cancel;
        VeskUpdatePhase phase;
        std::string text;
    };
    // A repeated, AAX or out-of-range selection gets the shared selection text, and an empty one
    // has its own. A set cancel flag wins over the AAX refusal and reports cancellation.
    const Case cases[] = {
        { "no format", {}, false, VeskUpdatePhase::failed, "Choose at least one format to install." },
        { "repeated format", { Format::vst3, Format::vst3 }, false, VeskUpdatePhase::failed, selection },
        { "AAX", { Format::aax }, false, VeskUpdatePhase::failed, selection },
        { "AAX while cancelled", { Format::aax }, true, VeskUpdatePhase::cancelled, kCancelled },
        { "value outside the enumeration", { static_cast<Format> (9) }, false, VeskUpdatePhase::failed, selection },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const std::atomic<bool> cancel{ c.cancel };
        // The fixture's world is reused, so each refusal must leave the offer and the bundles as
        // the next case expects.
        world.updater->install (kSku, c.formats, cancel);
        const auto after = world.updater->snapshot();
        EXPECT_EQ (after.phase, c.phase);
        EXPECT_EQ (after.message, c.text);
    }
    // No case reached the download, and the old bundles are untouched.
    EXPECT_EQ (world.platform->downloads, 0);
    expectOldVersionsIntact();
}

TEST_F (UpdaterInstall, StopsBeforeTheDownloadWithTheirTexts)
{
    struct Case
    {
        const char* what;
        std::function<void (UpdaterWorld&)> arrange;
        std::string text;
    };
    // Each row breaks one precondition after the check. A system VST3 appearing afterwards changes
    // the formats the offer was computed for. A 403 on the fresh request gets the same text as a
    // changed approval.
    const Case cases[] = {
        { "signed out since the check", [] (UpdaterWorld& w) { w.account.session->signOut(); },
          "Sign in again and check for updates." },
        { "another copy holds the update lock", [] (UpdaterWorld&) {}, // arranged below with a held lock
          "Another Vesk is updating products. Try again when it finishes." },
        { "update lock with a second link",
          [] (UpdaterWorld& w)
          {
              // A second hard link to the lock file is expected to be treated like a lock held
              // elsewhere.
              ASSERT_TRUE (updatefiles::safeDirectory (w.paths.state, true, true));
              writeTextFile (w.paths.state / "lock", "");
              fs::create_hard_link (w.paths.state / "lock", w.paths.state / "lock-elsewhere");
          },
          "Another Vesk is updating products. Try again when it finishes." },
        { "update lock is a symbolic link",
          [] (UpdaterWorld& w)
          {
              // A symbolic link at the lock's path is expected to be refused the same way.
              ASSERT_TRUE (updatefiles::safeDirectory (w.paths.state, true, true));
              writeTextFile (w.root / "lock-target", "");
              fs::create_symlink (w.root / "lock-target", w.paths.state / "lock");
          },
          "Another Vesk is updating products. Try again when it finishes." },
        { "an unreadable left-over record",
          [] (UpdaterWorld& w)
          {
              // A record already left for the product must be recovered before a new installation
              // can start.
              fs::create_directories (w.paths.state);
              fs::permissions (w.paths.state, fs::perms::owner_all, fs::perm_options::replace);
              writeTextFile (w.record (kSku), "7 undo\n");
          },
          "An interrupted update needs recovery before continuing." },
        { "formats installed by other means since the check",
          [] (UpdaterWorld& w)
          { test::makeVersionedBundle (w.paths.roots.systemVst3 / "Marrow Compressor.vst3", "1.0.0", "x"); },
          "Installed formats changed. Check for updates again." },
        { "state folder behind a file",
          [] (UpdaterWorld& w)
          {
              // A plain file where the state folder's parent should be keeps the private folder
              // from being created.
              fs::create_directories (w.paths.state.parent_path().parent_path());
              writeTextFile (w.paths.state.parent_path(), "not a folder");
          },
          "The private update folder is unavailable." },
        { "fresh reply carries another approval",
          [] (UpdaterWorld& w)
          {
              // Replaces the token's last character with a different one: B if it was A, otherwise
              // A. That guarantees the fresh reply carries another approval.
              auto changed = w.releaseToken (kSku, 7, kContent);
              changed.back() = changed.back() == 'A' ? 'B' : 'A';
              w.answer (kSku, jsonReply (200, "{\"state\":\"ready\",\"manifest\":\"" + changed
                                                  + "\",\"url\":\"https://d/x\"}"));
          },
          "The release changed or download access expired. Check for updates again." },
        { "download access ended", [] (UpdaterWorld& w) { w.answer (kSku, jsonReply (403, "{}")); },
          "The release changed or download access expired. Check for updates again." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder folder;
        UpdaterWorld local (folder.path());
        local.offerRelease (kSku, 7, kContent);
        ASSERT_EQ (local.checkNow().offers.size(), 1u);
        c.arrange (local);

        std::unique_ptr<HeldLock> held;
        // Only this case takes the update lock, after safeDirectory has made the state folder it
        // lives in.
        if (std::string (c.what).starts_with ("another copy"))
        {
            ASSERT_TRUE (updatefiles::safeDirectory (local.paths.state, true, true));
            held = std::make_unique<HeldLock> (local.paths.state / "lock");
            ASSERT_TRUE (held->locked);
        }

        const auto after = local.installNow (kSku, { Format::vst3 });
        EXPECT_EQ (after.phase, VeskUpdatePhase::failed);
        EXPECT_EQ (after.message, c.text);
        // Every case stops before downloading, and no VST3 bundle was installed beforehand, so the
        // target never appears.
        EXPECT_EQ (local.platform->downloads, 0);
        EXPECT_FALSE (fs::exists (local.bundle (kSku, Format::vst3)));
    }
}

TEST_F (UpdaterInstall, ReleaseLargerThanTheFreeSpaceAllowsIsNotDownloaded)
{
    // A release whose eightfold size fills what is free now (approvals allow at most 20 GiB).
    std::filesystem::create_directories (world.root / "home");
    // size is one eighth of the free space plus 16 MiB, so eight times size exceeds the free space
    // by 128 MiB. With 100 GiB free, size is 12.5 GiB plus 16 MiB.
    const auto available = fs::space (world.root).available;
    const std::uint64_t size = available / 8 + 16 * 1024 * 1024;
    // Above 20 GiB the approval itself would be refused, and that refusal would come before the
    // free-space check.
    if (size > 20ull * 1024 * 1024 * 1024)
        GTEST_SKIP() << "more than 160 GiB free";
    const auto payload = ReleasePayload::valid (test::kUpdaterKid, "marrow-comp", 7, size, sha256Hex ("x"));
    // The reply is built by hand so the signed payload carries this size.
    world.answer (kSku, jsonReply (200, "{\"state\":\"ready\",\"manifest\":\"" + world.signer.token (payload.text())
                                            + "\",\"url\":\"https://d/x\"}"));
    ASSERT_EQ (world.checkNow().offers.size(), 1u);

    const auto after = world.installNow (kSku, { Format::vst3 });
    // The free-space check stops the installation before any download is attempted.
    EXPECT_EQ (after.message, "Free more disk space before downloading this update.");
    EXPECT_EQ (world.platform->downloads, 0);
}

TEST_F (UpdaterInstall, StopsAfterTheDownloadWithTheirTextsAndCleansTheCache)
{
    struct Case
    {
        const char* what;
        std::function<void (UpdaterWorld&)> arrange;
        std::string text;
        // True when the file was downloaded. One entry is then left in the cache, otherwise none.
        bool downloaded;
    };
    // In order, the rows cover: a URL the platform does not serve, served content differing from
    // the approved digest, and a cleared payloadFormats that makes unpacking fail. They continue
    // with bundles that fail verification and a VST3 at sequence 9 (version 1.5.0), which makes
    // release 7 older than an installed format.
    const Case cases[] = {
        { "file not served", [] (UpdaterWorld& w) { w.platform->serveFile ("unused", "/nonexistent"); },
          "The download failed. Check your connection and try again.", false },
        { "served file differs from the approval",
          [] (UpdaterWorld& w) { writeTextFile (w.root / "served-marrow-comp-7", "marrow release X"); },
          std::string (veskReleaseMessage (VeskReleaseStatus::digestMismatch)), true },
        { "package that does not unpack", [] (UpdaterWorld& w) { w.platform->payloadFormats.clear(); },
          "This installer did not pass Apple signing, notarization or product verification.", true },
        { "package without a VST3 bundle",
          [] (UpdaterWorld& w) {
              // VST3 is selected but missing from this package, and doubled in the next row. Both
              // get the same text and install nothing.
              w.platform->payloadFormats = { Format::audioUnit, Format::standalone };
          },
          "A selected format is missing or duplicated in this package. No formats were installed.", true },
        { "package with two VST3 bundles",
          [] (UpdaterWorld& w) {
              w.platform->payloadFormats = { Format::vst3, Format::audioUnit, Format::vst3 };
          },
          "A selected format is missing or duplicated in this package. No formats were installed.", true },
        { "prepared bundle fails verification", [] (UpdaterWorld& w) { w.platform->bundlesValid = false; },
          "The prepared product did not pass verification.", true },
        { "VST3 folder writable by others",
          [] (UpdaterWorld& w)
          {
              fs::create_directories (w.paths.roots.userVst3);
              // Permissions for all users on the install folder send the user to the system
              // installer.
              fs::permissions (w.paths.roots.userVst3, fs::perms::all, fs::perm_options::replace);
          },
          "This install location requires the system installer.", true },
        { "a newer VST3 installed since the check",
          [] (UpdaterWorld& w) { w.installOld (kSku, Format::vst3, 9, "1.5.0"); },
          "This download is older than an installed format.", true },
        { "a link in place of the prepared VST3 bundle",
          [] (UpdaterWorld& w)
          {
              fs::create_directories (w.paths.roots.userVst3);
              fs::permissions (w.paths.roots.userVst3, fs::perms::owner_all, fs::perm_options::replace);
              // A directory link where the VST3's .next entry would be prepared blocks the backup
              // step.
              fs::create_directory_symlink (w.root, w.paths.roots.userVst3 / ".Marrow Compressor.vst3.next");
          },
          "The previous update backup could not be prepared.", true },
        { "a link in place of the VST3 bundle",
          [] (UpdaterWorld& w)
          {
              fs::create_directories (w.paths.roots.userVst3);
              fs::permissions (w.paths.roots.userVst3, fs::perms::owner_all, fs::perm_options::replace);
              // A link, or a plain file in the next row, at the bundle's own path is treated as an
              // install made outside the Vesk.
              fs::create_directory_symlink (w.root, w.bundle (kSku, Format::vst3));
          },
          "This copy was installed outside the Vesk. Use the original installer to update it.", true },
        { "a plain file in place of the VST3 bundle",
          [] (UpdaterWorld& w)
          {
              fs::create_directories (w.paths.roots.userVst3);
              fs::permissions (w.paths.roots.userVst3, fs::perms::owner_all, fs::perm_options::replace);
              writeTextFile (w.bundle (kSku, Format::vst3), "file");
          },
          "This copy was installed outside the Vesk. Use the original installer to update it.", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder folder;
        UpdaterWorld local (folder.path());
        local.offerRelease (kSku, 7, kContent);
        ASSERT_EQ (local.checkNow().offers.size(), 1u);
        // Points the fresh reply at a URL that is not served, so the download itself fails.
        if (std::string (c.what) == "file not served")
            local.answer (kSku, jsonReply (200, "{\"state\":\"ready\",\"manifest\":\""
                                                    + local.releaseToken (kSku, 7, kContent)
                                                    + "\",\"url\":\"https://d/missing\"}"));
        c.arrange (local);

        const auto after = local.installNow (kSku, { Format::audioUnit, Format::vst3 });
        EXPECT_EQ (after.phase, VeskUpdatePhase::failed);
        EXPECT_EQ (after.message, c.text);
        EXPECT_EQ (local.platform->downloads, 1);
        // The Audio Unit had no old bundle and nothing was exchanged in, so its target still does
        // not exist.
        EXPECT_FALSE (fs::exists (local.bundle (kSku, Format::audioUnit)));
        EXPECT_FALSE (fs::exists (local.record (kSku)));
        // Whatever the download and the unpacking left is removed once the installation ends.
        EXPECT_FALSE (fs::exists (local.paths.cache / "marrow-comp-work"));
        std::vector<std::string> cache;
        for (const auto& entry : fs::directory_iterator (local.paths.cache))
            cache.push_back (entry.path().filename().string());
        // The one remaining entry's name is printed if the count is wrong.
        EXPECT_EQ (cache.size(), c.downloaded ? 1u : 0u) << (cache.empty() ? "" : cache[0]);
        if (std::string (c.what).starts_with ("a link") || std::string (c.what).starts_with ("a plain"))
        {
            // The Audio Unit came first and stays prepared; nothing was exchanged.
            EXPECT_EQ (readVeskBundleVersion (local.paths.roots.userComponents / ".Marrow Compressor.component.next"),
                       test::kNewVersion);
        }
    }
}

TEST_F (UpdaterInstall, FormatsAlreadyAtTheReleaseAreNotInstalledAgain)
{
    // Both selected formats are already at release 7. Only the missing standalone keeps the offer
    // alive.
    world.installOld (kSku, Format::audioUnit, 7, test::kNewVersion);
    world.installOld (kSku, Format::vst3, 7, test::kNewVersion);
    world.offerRelease (kSku, 7, kContent); // the standalone format is missing
    ASSERT_EQ (world.checkNow().offers.size(), 1u);
    // Comparing the inode before and after shows the VST3 bundle was not replaced.
    const auto inodeBefore = inodeOf (bundle (Format::vst3));

    const auto after = world.installNow (kSku, { Format::vst3, Format::audioUnit });
    EXPECT_EQ (after.phase, VeskUpdatePhase::installed);
    EXPECT_EQ (after.message, "The selected formats are already installed and up to date.");
    EXPECT_EQ (after.progress, 1.0);
    // No host check and no record: the updater finishes without touching the bundles.
    EXPECT_EQ (world.platform->hostChecks, 0);
    EXPECT_EQ (inodeOf (bundle (Format::vst3)), inodeBefore);
    EXPECT_FALSE (fs::exists (world.record (kSku)));
}

TEST_F (UpdaterInstall, ExceptionInsideIsContainedRecoveredAndReported)
{
    ASSERT_NO_FATAL_FAILURE (offerOverOldBundles (false));
    // Makes the platform throw while unpacking, to show the exception is caught inside install.
    world.platform->throwOnUnpack = true;

    const auto after = world.installNow (kSku, { Format::vst3 });
    EXPECT_EQ (after.phase, VeskUpdatePhase::failed);
    EXPECT_EQ (after.message, "The update stopped safely. Check disk access and try again.");
    expectOldVersionsIntact();
    // The work folder is removed even after the exception.
    EXPECT_FALSE (fs::exists (work()));

    // The update lock was released on the way out.
    world.platform->throwOnUnpack = false;
    EXPECT_EQ (world.installNow (kSku, { Format::vst3 }).phase, VeskUpdatePhase::installed);
}

TEST_F (UpdaterInstall, ExceptionWhoseRecoveryFailsKeepsTheRecoveryReport)
{
    ASSERT_NO_FATAL_FAILURE (offerOverOldBundles (false));
    // Another product's record that no recovery can settle.
    ASSERT_TRUE (updatefiles::safeDirectory (world.paths.state, true, true));
    // Record for another product that recovery cannot settle. The recovery run after the exception
    // meets it.
    writeTextFile (world.record (VeskSku::haldenVerb), "5 undo\n");
    world.platform->throwOnUnpack = true;

    const auto after = world.installNow (kSku, { Format::vst3 });
    EXPECT_EQ (after.phase, VeskUpdatePhase::failed);
    // The report names Halden Reverb, whose record stays unchanged, while Marrow Compressor's old
    // bundles are kept.
    EXPECT_EQ (after.message, "Update recovery needs support for Halden Reverb. Other products were recovered; "
                              "affected products were preserved.");
    expectOldVersionsIntact();
    EXPECT_EQ (readTextFile (world.record (VeskSku::haldenVerb)), "5 undo\n");
}

TEST_F (UpdaterInstall, PublicOverloadInstallsEveryFormatTheOfferLeavesToTheUpdater)
{
    // An Audio Unit in the system Components folder makes the Audio Unit an account-installer
    // format.
    test::makeVersionedBundle (world.paths.roots.systemComponents / "Marrow Compressor.component", "1.4.2", "x");
    world.offerRelease (kSku, 7, kContent);
    const auto checked = world.checkNow();
    ASSERT_EQ (checked.offers.size(), 1u);
    ASSERT_EQ (checked.offers[0].accountInstallerFormats, std::vector<Format>{ Format::audioUnit });

    // The overload without a format list installs the offer's remaining formats, VST3 and
    // standalone, and leaves the Audio Unit to the account installer.
    world.updater->install (kSku, world.noCancel);
    EXPECT_EQ (world.updater->snapshot().phase, VeskUpdatePhase::installed);
    EXPECT_EQ (sequence (Format::vst3), 7u);
    EXPECT_EQ (sequence (Format::standalone), 7u);
    // No user Audio Unit bundle is created.
    EXPECT_FALSE (fs::exists (bundle (Format::audioUnit)));
}

TEST_F (UpdaterInstall, CancelWhileTheFreshReplyIsFetchedReportsCancellation)
{
    ASSERT_NO_FATAL_FAILURE (offerOverOldBundles());
    std::atomic<bool> cancel{ false };
    // Raising cancel on the fresh release request stops the installation before the download.
    world.onDownloadRequest = [&] (const std::string&) { cancel = true; };

    world.updater->install (kSku, { Format::audioUnit, Format::vst3 }, cancel);
    const auto after = world.updater->snapshot();
    EXPECT_EQ (after.phase, VeskUpdatePhase::cancelled);
    EXPECT_EQ (after.message, kCancelled);
    EXPECT_EQ (world.platform->downloads, 0);
    expectOldVersionsIntact();
    EXPECT_FALSE (fs::exists (work()));
    // A cancelled check drops its offers, but a cancelled installation keeps the offer.
    EXPECT_EQ (after.offers.size(), 1u);
}
