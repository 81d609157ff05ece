// Kills a real process in the middle of a bundle swap and checks what the next recovery makes of
// the files it left, and that the bundle lock holds across processes.
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "updates/VeskBundleSwapFixture.h"

// posix_spawn takes the environment explicitly, and passing `environ` lets the driver inherit this
// process's environment unchanged.
extern char** environ;

namespace fs = std::filesystem;
using quillfen::testing::BundleImage;
using quillfen::testing::entryExists;
using quillfen::testing::imageOf;
using quillfen::testing::readTextFile;
using quillfen::testing::SwapFolder;
using quillfen::vesk::veskInstalledSequence;
using Result = quillfen::vesk::VeskBundleSwapResult;

namespace
{

// The rename-refusal test treats this driver exit code as "system call filters are not available
// here" and skips instead of failing.
constexpr int kFilterUnavailable = 101;

/** One run of the crash driver, its standard output readable through a pipe. */
class Driver
{
public:
    // Builds the argument vector, then spawns the driver with its standard output sent to a pipe.
    // If pipe2 fails, pid stays -1 and started() reports false. The parent closes its copy of the
    // write end, so a read gives end-of-file once the driver is gone.
    Driver (const SwapFolder& folder, std::uint64_t sequence, const std::vector<std::string>& options)
    {
        // Example: root "/s/Components", sequence 7 and options {"--stop=swapped"} give argv
        // {driver, "/s/Components", name, "7", "--stop=swapped", nullptr}.
        std::vector<std::string> arguments{ VESK_BUNDLE_SWAP_DRIVER, folder.root.string(), folder.name,
                                            std::to_string (sequence) };
        arguments.insert (arguments.end(), options.begin(), options.end());
        // argv points into the strings held by `arguments`, so that vector must stay alive and
        // unchanged until posix_spawn returns.
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);

        // O_CLOEXEC keeps both ends out of any other spawned process. The dup2 copy made in the
        // child as its standard output does not carry the flag, so it survives the exec.
        int ends[2] = { -1, -1 };
        if (::pipe2 (ends, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_adddup2 (&actions, ends[1], STDOUT_FILENO);
        // posix_spawn does not promise a usable pid on failure, so pid is reset to -1, and the
        // destructor and started() rely on that.
        if (::posix_spawn (&pid, VESK_BUNDLE_SWAP_DRIVER, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        ::posix_spawn_file_actions_destroy (&actions);
        ::close (ends[1]);
        // The read end is kept even when the spawn failed. The write end is already closed, so a
        // later read sees end-of-file at once instead of blocking.
        output = ends[0];
    }

    // If a test ends early, for example on a failed ASSERT, a driver that is still running is
    // killed and reaped. It cannot stay alive holding the bundle lock or linger as a zombie.
    ~Driver()
    {
        if (pid > 0 && ! reaped)
        {
            ::kill (pid, SIGKILL);
            wait();
        }
        if (output >= 0)
            ::close (output);
    }

    // False when the pipe or the spawn failed.
    bool started() const { return pid > 0; }

    /** Blocks until the driver reports that it holds the lock at its stop point; false when it
        ended instead. */
    bool waitUntilHolding()
    {
        // Reads a single byte. 'R' is the driver's signal that it holds the lock. End-of-file (got
        // == 0) means the driver ended without sending it, and EINTR is retried.
        char ready = 0;
        ssize_t got;
        do
            got = ::read (output, &ready, 1);
        while (got < 0 && errno == EINTR);
        return got == 1 && ready == 'R';
    }

    // Sends SIGKILL only. The caller still has to wait() to reap the driver and read its status.
    void kill() { ::kill (pid, SIGKILL); }

    /** The wait status of the driver. */
    int wait()
    {
        // Retries on EINTR, then marks the driver reaped so the destructor never signals a pid
        // that may have been reused.
        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        reaped = true;
        return status;
    }

private:
    // -1 until a spawn succeeds.
    pid_t pid = -1;
    // Read end of the pipe carrying the driver's standard output.
    int output = -1;
    bool reaped = false;
};

// True only when SIGKILL ended the driver. A driver that ran past its stop point and exited
// normally fails this check.
bool killedForReal (int status)
{
    return WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL;
}

// Gives -1 for any end other than a normal exit, so a killed driver is never read as an exit code.
int exitCode (int status)
{
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

//==============================================================================
struct CrashCase
{
    const char* stop;   // the driver's stop point
    bool firstInstall;  // no bundle in place before
    bool deferFinalize; // the commit stops after the exchange
    bool newStays;      // after recovery: the new bundle (else the old state)
    // What recoverVeskBundleSwap must return on the files the killed driver left.
    Result recovery;
};

// Example: {"swapped", firstInstall false, deferFinalize true} is named "update_swapped_deferred".
std::string caseName (const ::testing::TestParamInfo<CrashCase>& info)
{
    return std::string (info.param.firstInstall ? "firstInstall_" : "update_") + info.param.stop
           + (info.param.deferFinalize ? "_deferred" : "");
}

// Google Test calls this to print the parameter in failure messages.
void PrintTo (const CrashCase& c, std::ostream* out)
{
    *out << (c.firstInstall ? "first install" : "update") << ", killed at " << c.stop
         << (c.deferFinalize ? ", deferred" : "");
}

// Covers first install and update, each with and without deferral. Each combination gets
// journalTmp, journalWritten and swapped; receiptWritten is added only without deferral, which
// gives 2 × (4 + 3) = 14 cases. Only receiptWritten keeps the new bundle. journalTmp expects
// nothingPending because the journal never reached its final name.
std::vector<CrashCase> crashCases()
{
    std::vector<CrashCase> cases;
    for (const bool firstInstall : { true, false })
    {
        for (const bool defer : { false, true })
        {
            cases.push_back ({ "journalTmp", firstInstall, defer, false, Result::nothingPending });
            cases.push_back ({ "journalWritten", firstInstall, defer, false, Result::resolved });
            cases.push_back ({ "swapped", firstInstall, defer, false, Result::resolved });
            if (! defer)
                cases.push_back ({ "receiptWritten", firstInstall, defer, true, Result::resolved });
        }
    }
    return cases;
}

class VeskBundleSwapCrashTest : public ::testing::TestWithParam<CrashCase>
{
};

} // namespace

//==============================================================================
TEST_P (VeskBundleSwapCrashTest, RecoveryAfterKillLeavesWholeOldOrWholeNewBundle)
{
    const auto& c = GetParam();
    SwapFolder folder;
    std::optional<BundleImage> old;
    if (! c.firstInstall)
        old = folder.install ("old", 5);
    const std::optional<BundleImage> fresh = folder.prepare ("new");
    // Taken before the driver runs, so the old-state branch can show the receipt is exactly as it
    // was.
    const bool hadReceipt = entryExists (folder.receipt);
    const auto oldReceipt = readTextFile (folder.receipt);

    std::vector<std::string> options{ std::string ("--stop=") + c.stop };
    if (c.deferFinalize)
        options.push_back ("--defer");
    // Sequence 7 is above the installed 5, and a first install has no installed sequence, so the
    // commit is accepted and reaches the stop point.
    Driver driver (folder, 7, options);
    ASSERT_TRUE (driver.started());
    ASSERT_TRUE (killedForReal (driver.wait()));

    // The kill happened where it was meant to.
    const bool journalExpected = std::string (c.stop) != "journalTmp";
    EXPECT_EQ (entryExists (folder.journal), journalExpected);
    EXPECT_EQ (entryExists (folder.work / "journal.tmp"), ! journalExpected);

    EXPECT_EQ (folder.recover(), c.recovery);

    EXPECT_FALSE (entryExists (folder.journal));
    // Only a kill after the receipt names the new bundle keeps it: recovery leaves it in place and
    // the old one stays under next.
    if (c.newStays)
    {
        EXPECT_EQ (imageOf (folder.bundle), fresh);
        EXPECT_EQ (imageOf (folder.next), old);
        EXPECT_EQ (readTextFile (folder.receipt), SwapFolder::receiptText (7, fresh->inode));
        EXPECT_EQ (veskInstalledSequence (folder.root, folder.name), 7u);
        return;
    }

    // Otherwise the exchange is undone. On a first install `old` is empty, meaning no folder may
    // remain at the bundle path.
    EXPECT_EQ (imageOf (folder.bundle), old);
    EXPECT_EQ (imageOf (folder.next), fresh);
    EXPECT_EQ (entryExists (folder.receipt), hadReceipt);
    EXPECT_EQ (readTextFile (folder.receipt), oldReceipt);
    // The receipt is unchanged, so the sequence reads 5 on update and 0 on first install, where no
    // receipt was written.
    EXPECT_EQ (veskInstalledSequence (folder.root, folder.name), c.firstInstall ? 0u : 5u);

    // The old state is a sound starting point: the same swap now goes through, and the next
    // journal write clears a left-over temporary file.
    EXPECT_EQ (folder.commit (7), Result::done);
    EXPECT_EQ (imageOf (folder.bundle), fresh);
    EXPECT_FALSE (entryExists (folder.work / "journal.tmp"));
    EXPECT_FALSE (entryExists (folder.journal));
}

// The fourth argument, caseName, gives each case its readable test name.
INSTANTIATE_TEST_SUITE_P (Checkpoints, VeskBundleSwapCrashTest, ::testing::ValuesIn (crashCases()), caseName);

//==============================================================================
TEST (VeskBundleSwapProcessTest, SecondHolderInAnotherProcessIsBusyAtOnce)
{
    SwapFolder folder;
    const auto old = folder.install ("old", 5);
    const auto fresh = folder.prepare ("new");

    {
        SCOPED_TRACE ("the driver holds the lock, this process asks");
        // The driver stops once the journal is written and, with --hold, stays alive holding the
        // lock after sending 'R'.
        Driver driver (folder, 7, { "--stop=journalWritten", "--hold" });
        ASSERT_TRUE (driver.started());
        ASSERT_TRUE (driver.waitUntilHolding());

        // Each locked operation answers busy at once instead of waiting for the lock.
        EXPECT_EQ (folder.commit (8), Result::busy);
        EXPECT_EQ (folder.recover(), Result::busy);
        EXPECT_EQ (folder.finalize (7), Result::busy);
        EXPECT_EQ (veskInstalledSequence (folder.root, folder.name), 5u); // reads without the lock
        EXPECT_TRUE (entryExists (folder.journal));

        // Killing the holder closes its lock descriptor, which releases the flock.
        driver.kill();
        EXPECT_TRUE (killedForReal (driver.wait()));
    }

    // The killed holder's lock is gone with it.
    EXPECT_EQ (folder.recover(), Result::resolved);
    EXPECT_EQ (imageOf (folder.bundle), old);

    {
        SCOPED_TRACE ("this process holds the lock, the driver asks");
        // flock locks belong to the open file description, so this lock on the work folder's lock
        // file conflicts with the driver's own.
        const int lock = ::open ((folder.work / "lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE (lock, 0);
        ASSERT_EQ (::flock (lock, LOCK_EX | LOCK_NB), 0);

        Driver blocked (folder, 7, {});
        ASSERT_TRUE (blocked.started());
        // The driver's exit code is the numeric value of the Result it got.
        EXPECT_EQ (exitCode (blocked.wait()), static_cast<int> (Result::busy));
        EXPECT_EQ (imageOf (folder.bundle), old);
        EXPECT_FALSE (entryExists (folder.journal));

        ::close (lock);
        // With the descriptor closed the lock is free, and the same sequence 7 now commits.
        Driver free (folder, 7, {});
        ASSERT_TRUE (free.started());
        EXPECT_EQ (exitCode (free.wait()), static_cast<int> (Result::done));
        EXPECT_EQ (imageOf (folder.bundle), fresh);
    }
}

TEST (VeskBundleSwapProcessTest, FileSystemRefusingAtomicRenamesTakesTheFailurePath)
{
    for (const bool firstInstall : { true, false })
    {
        // The trace names give the rename kind each path uses: an exclusive rename for a first
        // install, an exchange for an update.
        SCOPED_TRACE (firstInstall ? "first install (exclusive rename)" : "update (exchange)");
        SwapFolder folder;
        std::optional<BundleImage> old;
        if (! firstInstall)
            old = folder.install ("old", 5);
        const std::optional<BundleImage> fresh = folder.prepare ("new");
        const auto oldReceipt = readTextFile (folder.receipt);

        Driver driver (folder, 7, { "--refuse-renames" });
        ASSERT_TRUE (driver.started());
        const int code = exitCode (driver.wait());
        // Skips rather than fails on machines where the driver cannot install the filter.
        if (code == kFilterUnavailable)
            GTEST_SKIP() << "system call filters are not available here";

        // The refused rename leaves both bundles where they were, yet a journal remains for
        // recovery to clear.
        EXPECT_EQ (code, static_cast<int> (Result::failedSafely));
        EXPECT_EQ (imageOf (folder.bundle), old);
        EXPECT_EQ (imageOf (folder.next), fresh);
        EXPECT_EQ (readTextFile (folder.receipt), oldReceipt);

        // The journal left behind is resolved without any change of bundle.
        EXPECT_TRUE (entryExists (folder.journal));
        EXPECT_EQ (folder.recover(), Result::resolved);
        EXPECT_FALSE (entryExists (folder.journal));
        EXPECT_EQ (imageOf (folder.bundle), old);
        EXPECT_EQ (imageOf (folder.next), fresh);
    }
}
