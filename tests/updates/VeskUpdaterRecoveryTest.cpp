/*
 * Checks the updater's start-up recovery. Each case builds installed bundles, bundle journals and
 * per-product record files under a scratch folder, then calls recover with a cancel flag. It then
 * checks the snapshot's phase, message and revision, along with each bundle's version, its receipt
 * sequence and which records remain. The UpdaterRecovery fixture owns the scratch folder and an
 * UpdaterWorld rooted in it, and its helpers derive bundle, journal and receipt paths from that
 * world. exchangeDeferred needs the bundle installed first, since it swaps a prepared release in
 * for it. The crash tests run a separate driver process, require it to die by SIGKILL, and recover
 * with a fresh world over the same folder.
 */
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/ScratchFolder.h"
#include "support/VeskUpdaterTestKit.h"
#include "updates/VeskBundleSwap.h"
#include "updates/VeskUpdateFiles.h"
#include "updates/VeskUpdater.h"

// Declared here because posix_spawn takes the environment explicitly; passing it lets the driver
// inherit this process's environment.
extern char** environ;

namespace fs = std::filesystem;
using namespace quillfen::vesk;
using quillfen::testing::readTextFile;
using quillfen::testing::ScratchFolder;
using quillfen::testing::writeTextFile;
using quillfen::vesk::test::UpdaterWorld;
using Format = VeskPluginFormat;

namespace
{

// The product most cases install and record; other products appear only where the order of names
// in a failure message matters.
constexpr auto kSku = VeskSku::marrowComp;
// The message a recovery leaves when every record it found was settled, including when there was
// nothing to settle.
constexpr auto kComplete = "Update recovery complete.";

class UpdaterRecovery : public ::testing::Test
{
protected:
    fs::path bundle (VeskSku sku, Format format) const { return world.bundle (sku, format); }
    std::string version (VeskSku sku, Format format) const { return readVeskBundleVersion (bundle (sku, format)); }
    // Reads the receipt's sequence number from the bundle's folder and file name; for example, it
    // gives 3 after installOld with sequence 3.
    std::uint64_t sequence (VeskSku sku, Format format) const
    {
        const auto path = bundle (sku, format);
        return veskInstalledSequence (path.parent_path(), path.filename());
    }
    // For a bundle "X.component" in folder P this gives P/.X.component.update/journal; settled
    // bundles must have no such file.
    fs::path journal (VeskSku sku, Format format) const
    {
        const auto path = bundle (sku, format);
        return path.parent_path() / ("." + path.filename().string() + ".update") / "journal";
    }

    /** The state folder as an installation leaves it: private, with its lock file. */
    void makeStateFolder() { ASSERT_TRUE (updatefiles::safeDirectory (world.paths.state, true, true)); }

    /** Exchanges a prepared release-7 bundle in and stops with the journal kept, as an
        installation does before its commit record. */
    void exchangeDeferred (VeskSku sku, Format format)
    {
        // The new release is staged as a hidden ".<name>.next" sibling, which commitVeskBundleSwap
        // exchanges in under sequence 7.
        const auto path = bundle (sku, format);
        const auto name = path.filename().string();
        test::makeVersionedBundle (path.parent_path() / ("." + name + ".next"), test::kNewVersion, "new");
        const VeskBundleSwapRequest request{ path.parent_path(), name, 7, [] { return true; }, true };
        // Only the deferred result leaves the journal behind, so later tests have a half-finished
        // exchange for recovery to settle.
        ASSERT_EQ (commitVeskBundleSwap (request, {}), VeskBundleSwapResult::swappedFinalizeDeferred);
    }

    VeskUpdateSnapshot recoverNow (bool cancelled = false)
    {
        // A flag that is already true models a cancellation that arrives before recovery starts.
        const std::atomic<bool> cancel{ cancelled };
        world.updater->recover (cancel);
        return world.updater->snapshot();
    }

    // Declared before world, so the scratch path exists when world is built from it and is removed
    // only after world is gone.
    ScratchFolder scratch;
    UpdaterWorld world{ scratch.path(), false };
};

} // namespace

//==============================================================================
TEST_F (UpdaterRecovery, WithoutAStateFolderNothingIsReported)
{
    // Without a state folder, recovery publishes no report at all, so the revision stays at the
    // fresh updater's 0.
    const auto after = recoverNow();
    EXPECT_EQ (after.phase, VeskUpdatePhase::idle);
    EXPECT_EQ (after.message, "");
    EXPECT_EQ (after.revision, 0u);
}

TEST_F (UpdaterRecovery, StateFolderThatIsNotPrivateNeedsSupport)
{
    struct Case
    {
        const char* what;
        std::function<void (const fs::path&)> make;
    };
    // Three ways a state folder can fail to be private; each must produce a failure report rather
    // than silence.
    const Case cases[] = {
        { "mode 0750",
          [] (const fs::path& state)
          {
              // Mode 0750 gives the group read and search access, so the folder is not owner-only.
              fs::create_directories (state);
              ::chmod (state.c_str(), 0750);
          } },
        { "a link to a private folder",
          [] (const fs::path& state)
          {
              // The target is owner-only, but the state path itself is a link, and that alone must
              // be rejected.
              fs::create_directories (state.parent_path() / "elsewhere");
              ::chmod ((state.parent_path() / "elsewhere").c_str(), 0700);
              fs::create_directory_symlink (state.parent_path() / "elsewhere", state);
          } },
        // Whether the folder exists cannot be told: that is no reason to report nothing.
        { "a folder above it that is a link loop",
          [] (const fs::path& state)
          {
              // The parent is removed and recreated as a link to itself, so any lookup below it
              // fails with a loop instead of an answer.
              fs::remove_all (state.parent_path());
              fs::create_directory_symlink (state.parent_path(), state.parent_path());
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts with the previous case's state path removed.
        fs::remove_all (world.paths.state);
        c.make (world.paths.state);
        // The revision before recovery is captured so that exactly one new report is required per
        // case.
        const auto before = world.updater->snapshot().revision;
        const auto after = recoverNow();
        EXPECT_EQ (after.revision, before + 1); // a report of its own, not the previous case's
        EXPECT_EQ (after.phase, VeskUpdatePhase::failed);
        EXPECT_EQ (after.message, "Update recovery needs support. Installed products were preserved.");
    }
}

TEST_F (UpdaterRecovery, EmptyStateFolderCompletes)
{
    makeStateFolder();
    const auto after = recoverNow();
    EXPECT_EQ (after.phase, VeskUpdatePhase::idle);
    EXPECT_EQ (after.message, kComplete);
    // The lock file that makeStateFolder created is still a plain file after recovery.
    EXPECT_TRUE (fs::is_regular_file (world.paths.state / "lock"));
}

TEST_F (UpdaterRecovery, UndoRecordRollsBackWhatWasExchangedAndIsRemoved)
{
    makeStateFolder();
    world.installOld (kSku, Format::audioUnit, 3);
    world.installOld (kSku, Format::vst3, 3);
    exchangeDeferred (kSku, Format::audioUnit); // VST3 was never exchanged
    // The undo record carries sequence 7, the same as the deferred exchange, and covers both
    // formats, including the VST3 bundle that was never exchanged.
    writeTextFile (world.record (kSku), "7 undo 0 1\n");
    ASSERT_EQ (version (kSku, Format::audioUnit), test::kNewVersion);

    // Undo must restore the exchanged Audio Unit to the old release with receipt 3, leave VST3 as
    // it was, and remove both the journals and the record.
    const auto after = recoverNow();
    EXPECT_EQ (after.phase, VeskUpdatePhase::idle);
    EXPECT_EQ (after.message, kComplete);
    for (const auto format : { Format::audioUnit, Format::vst3 })
    {
        SCOPED_TRACE (veskPluginFormatName (format));
        EXPECT_EQ (version (kSku, format), test::kOldVersion);
        EXPECT_EQ (sequence (kSku, format), 3u);
        EXPECT_FALSE (fs::exists (journal (kSku, format)));
    }
    EXPECT_FALSE (fs::exists (world.record (kSku)));
}

TEST_F (UpdaterRecovery, CommitRecordFinishesEveryFormatEvenWhenAlreadyFinal)
{
    makeStateFolder();
    world.installOld (kSku, Format::audioUnit, 3);
    exchangeDeferred (kSku, Format::audioUnit);              // journal kept, receipt still 3
    // This bundle already holds receipt 7 and has no journal, so the commit must accept a format
    // that is already final.
    world.installOld (kSku, Format::standalone, 7, "1.4.2"); // receipt already written
    writeTextFile (world.record (kSku), "7 commit 0 3\n");

    // Committing advances the Audio Unit receipt from 3 to the record's 7 and keeps the new
    // bundle.
    EXPECT_EQ (recoverNow().message, kComplete);
    EXPECT_EQ (sequence (kSku, Format::audioUnit), 7u);
    EXPECT_EQ (sequence (kSku, Format::standalone), 7u);
    EXPECT_EQ (version (kSku, Format::audioUnit), test::kNewVersion);
    EXPECT_FALSE (fs::exists (journal (kSku, Format::audioUnit)));
    EXPECT_FALSE (fs::exists (world.record (kSku)));

    // Settled records are gone, so running again changes nothing.
    EXPECT_EQ (recoverNow().message, kComplete);
}

TEST_F (UpdaterRecovery, UnsettledRecordsStayAndAreNamedInTableOrder)
{
    makeStateFolder();
    // Halden's record has no formats; Lumen's names a bundle whose journal disagrees with it; the
    // first product's record is fine.
    writeTextFile (world.record (VeskSku::haldenVerb), "5 undo\n");
    world.installOld (VeskSku::lumenEq, Format::vst3, 3);
    // The record is written after Halden's, yet the expected message names Lumen first, so the
    // order of names does not follow the order of writes.
    writeTextFile (world.record (VeskSku::lumenEq), "9 commit 1\n");
    world.installOld (kSku, Format::vst3, 3);
    writeTextFile (world.record (kSku), "7 undo 1\n");

    // One unsettled record is enough to make the phase failed, even though this product's record
    // was settled and removed.
    const auto after = recoverNow();
    EXPECT_EQ (after.phase, VeskUpdatePhase::failed);
    EXPECT_EQ (after.message, "Update recovery needs support for Lumen Equalizer, Halden Reverb. Other products were "
                              "recovered; affected products were preserved.");
    // Records that recovery cannot settle are left byte for byte as written.
    EXPECT_EQ (readTextFile (world.record (VeskSku::haldenVerb)), "5 undo\n");
    EXPECT_EQ (readTextFile (world.record (VeskSku::lumenEq)), "9 commit 1\n");
    EXPECT_FALSE (fs::exists (world.record (kSku)));
}

TEST_F (UpdaterRecovery, HeldLockOrCancelLeavesEveryRecord)
{
    makeStateFolder();
    writeTextFile (world.record (kSku), "7 undo 1\n");

    {
        // This takes the same exclusive lock recovery needs, without blocking, so recovery meets a
        // held lock; closing the descriptor afterwards releases it.
        const int fd = ::open ((world.paths.state / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::flock (fd, LOCK_EX | LOCK_NB), 0);
        const auto after = recoverNow();
        ::close (fd);
        EXPECT_EQ (after.phase, VeskUpdatePhase::failed);
        EXPECT_EQ (after.message, "Another Vesk is updating products. Try again when it finishes.");
    }

    // A lock file that is a symbolic link is not followed.
    {
        // The lock file is replaced by a link to a file outside the state folder; recovery reports
        // the same busy message instead of locking through the link.
        writeTextFile (world.root / "lock-target", "");
        fs::remove (world.paths.state / "lock");
        fs::create_symlink (world.root / "lock-target", world.paths.state / "lock");
        const auto after = recoverNow();
        fs::remove (world.paths.state / "lock");
        EXPECT_EQ (after.phase, VeskUpdatePhase::failed);
        EXPECT_EQ (after.message, "Another Vesk is updating products. Try again when it finishes.");
    }

    // In all three runs the record survives unchanged; a cancel flag set in advance yields the
    // cancelled phase.
    const auto after = recoverNow (true);
    EXPECT_EQ (after.phase, VeskUpdatePhase::cancelled);
    EXPECT_EQ (after.message, "Update recovery cancelled.");
    EXPECT_EQ (readTextFile (world.record (kSku)), "7 undo 1\n");
}

//==============================================================================
// A real process killed mid-installation, then the next start's recovery

namespace
{

/** Runs the crash driver on `root` and returns its wait status. */
int runDriver (const fs::path& root, const char* mode)
{
    // posix_spawn takes non-const char*, so the path arguments are first copied into owned
    // strings; the argument list ends with a null pointer.
    std::string rootText = root.string();
    std::string modeText = mode;
    std::vector<char*> argv{ const_cast<char*> (VESK_UPDATER_DRIVER), rootText.data(), modeText.data(), nullptr };
    pid_t pid = -1;
    // A spawn failure returns -1 in place of a wait status.
    if (::posix_spawn (&pid, VESK_UPDATER_DRIVER, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // waitpid is retried only when a signal interrupts it; any other error leaves status at 0.
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    return status;
}

} // namespace

TEST (VeskUpdaterCrash, KilledBetweenTwoExchangesComesBackWithTheOldVersions)
{
    ScratchFolder scratch;
    {
        // The installing world is scoped, so it is destroyed before the driver runs on the same
        // folder.
        UpdaterWorld before (scratch.path(), false);
        before.installOld (kSku, Format::audioUnit, 3);
        before.installOld (kSku, Format::vst3, 3);
    }

    // In "between" mode the driver must be killed by SIGKILL; any other exit fails the test and
    // prints the raw status.
    const int status = runDriver (scratch.path(), "between");
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL) << "wait status " << status;

    // A new world over the same folder stands for the next start of the application.
    UpdaterWorld next (scratch.path(), false);
    const auto audioUnit = next.bundle (kSku, Format::audioUnit);
    const auto vst3 = next.bundle (kSku, Format::vst3);
    EXPECT_EQ (readTextFile (next.record (kSku)), "7 undo 0 1\n");
    // The record still says undo, so recovery must roll this already exchanged bundle back, along
    // with the untouched VST3.
    EXPECT_EQ (readVeskBundleVersion (audioUnit), test::kNewVersion); // the crash came after this exchange

    next.updater->recover (next.noCancel);
    EXPECT_EQ (next.updater->snapshot().phase, VeskUpdatePhase::idle);
    EXPECT_EQ (next.updater->snapshot().message, kComplete);
    for (const auto& path : { audioUnit, vst3 })
    {
        SCOPED_TRACE (path.filename().string());
        EXPECT_EQ (readVeskBundleVersion (path), test::kOldVersion);
        EXPECT_EQ (veskInstalledSequence (path.parent_path(), path.filename()), 3u);
    }
    EXPECT_FALSE (fs::exists (next.record (kSku)));
}

TEST (VeskUpdaterCrash, KilledAfterTheCommitRecordIsFinishedAtTheNextStart)
{
    ScratchFolder scratch;
    {
        UpdaterWorld before (scratch.path(), false);
        before.installOld (kSku, Format::audioUnit, 3);
        before.installOld (kSku, Format::vst3, 3);
    }

    // In "after-commit" mode the kill comes once the commit record exists, so recovery must carry
    // both formats forward to sequence 7.
    const int status = runDriver (scratch.path(), "after-commit");
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL) << "wait status " << status;

    UpdaterWorld next (scratch.path(), false);
    EXPECT_EQ (readTextFile (next.record (kSku)), "7 commit 0 1\n");

    next.updater->recover (next.noCancel);
    EXPECT_EQ (next.updater->snapshot().message, kComplete);
    for (const auto format : { Format::audioUnit, Format::vst3 })
    {
        const auto path = next.bundle (kSku, format);
        SCOPED_TRACE (path.filename().string());
        EXPECT_EQ (readVeskBundleVersion (path), test::kNewVersion);
        EXPECT_EQ (veskInstalledSequence (path.parent_path(), path.filename()), 7u);
        // This is the same journal path the recovery fixture's journal helper builds.
        EXPECT_FALSE (fs::exists (path.parent_path() / ("." + path.filename().string() + ".update") / "journal"));
    }
    EXPECT_FALSE (fs::exists (next.record (kSku)));
}
