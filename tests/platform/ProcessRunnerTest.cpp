/*
 * Tests runProcess, which starts a tool from an absolute path with exactly the given environment,
 * a cancel flag and a time limit. It returns the exit status and the tool's standard output and
 * error merged into one string. Each test writes a small shell script into a ScratchFolder, runs
 * it and checks status and output; -1 is expected for refusals, start failures, signals,
 * time-outs, cancels and output beyond kMaxProcessOutputBytes. Scripts that must be killed write
 * their pid to a file for pidFromFile, and expectReaped and processEnded then check through
 * waitpid and /proc that nothing was left running.
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/ProcessRunner.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using quillfen::platform::kMaxProcessOutputBytes;
using quillfen::platform::runProcess;
using quillfen::testing::readTextFile;
using quillfen::testing::ScratchFolder;
using quillfen::testing::writeTextFile;
using namespace std::chrono_literals;

namespace
{

// Minimal environment for every run; the environment test expects env to print exactly these two
// lines in this order.
const std::vector<std::string> kEnvironment{ "PATH=/usr/bin:/bin", "LC_ALL=C" };

// Writes body under a /bin/sh line and makes the file executable by its owner only; a failure is
// recorded, but the path is still returned so the test goes on.
fs::path writeScript (const ScratchFolder& scratch, const std::string& name, const std::string& body)
{
    const auto script = scratch / name;
    if (! writeTextFile (script, "#!/bin/sh\n" + body + "\n") || ::chmod (script.c_str(), 0700) != 0)
        ADD_FAILURE() << "cannot write " << script;
    return script;
}

// Polls up to 200 times at 10 ms, about two seconds, and takes the number only once a trailing
// newline shows that echo has finished writing; gives -1 if it never does.
pid_t pidFromFile (const fs::path& file)
{
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const auto text = readTextFile (file);
        if (! text.empty() && text.back() == '\n')
            return static_cast<pid_t> (std::stol (text));
        std::this_thread::sleep_for (10ms);
    }
    return -1;
}

/** Not running: gone from /proc, or a zombie waiting for a reaper that is not this process. */
bool processEnded (pid_t pid)
{
    // Reads /proc/pid/stat up to 500 times at 10 ms; an empty read means the entry is gone. The
    // state letter follows the last ')' and a space, searched from the end because the command
    // name in parentheses may itself hold ')'.
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        const auto stat = readTextFile ("/proc/" + std::to_string (pid) + "/stat");
        const auto close = stat.rfind (')');
        if (stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z'))
            return true;
        std::this_thread::sleep_for (10ms);
    }
    return false;
}

/** The runner reaped its child: it is no child of this process any more and is gone. */
void expectReaped (pid_t pid)
{
    // pid must be positive, since waitpid with -1 would wait for any child of this process
    // instead.
    ASSERT_GT (pid, 0);
    int status = 0;
    errno = 0;
    // WNOHANG keeps this from blocking; ECHILD means pid is no child of this process, so the
    // runner has already reaped it.
    EXPECT_EQ (::waitpid (pid, &status, WNOHANG), -1);
    EXPECT_EQ (errno, ECHILD);
    // A zombie still has a /proc entry, so its absence also shows that nothing was left unreaped.
    EXPECT_FALSE (fs::exists ("/proc/" + std::to_string (pid)));
}

} // namespace

TEST (ProcessRunner, CapturesStandardOutputAndErrorTogetherWithTheExitStatus)
{
    ScratchFolder scratch;
    // Output lines interleave stdout and stderr in write order, and the extra argument is ignored
    // by the script.
    const auto tool = writeScript (scratch, "tool", "echo one; echo two >&2; echo three; exit 3");
    const std::atomic<bool> cancel{ false };

    const auto result = runProcess ({ tool.string(), "ignored" }, kEnvironment, cancel, 60s);

    EXPECT_EQ (result.status, 3);
    EXPECT_EQ (result.output, "one\ntwo\nthree\n");
}

TEST (ProcessRunner, PassesTheArgumentVectorVerbatimWithoutAShell)
{
    ScratchFolder scratch;
    // The script prints each argument in brackets, so spaces, ;, $(...) and an empty argument show
    // exactly as they arrived.
    const auto tool = writeScript (scratch, "tool", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
    const std::atomic<bool> cancel{ false };

    const auto result = runProcess ({ tool.string(), "a b", "$(touch x)", ";", "" }, kEnvironment, cancel, 60s);

    EXPECT_EQ (result.status, 0);
    EXPECT_EQ (result.output, "[a b][$(touch x)][;][]");
}

TEST (ProcessRunner, GivesTheToolExactlyTheEnvironmentAndDevNullAsInput)
{
    ScratchFolder scratch;
    // Set in this process so that env would print it if the runner passed on its own environment.
    ASSERT_EQ (::setenv ("VESK_RUNNER_PROBE", "leaked", 1), 0);
    const std::atomic<bool> cancel{ false };

    const auto environment = runProcess ({ "/usr/bin/env" }, kEnvironment, cancel, 60s);
    // readlink of the tool's own descriptor 0 shows what the runner connected to its standard
    // input.
    const auto input = runProcess ({ "/usr/bin/readlink", "/proc/self/fd/0" }, kEnvironment, cancel, 60s);
    ::unsetenv ("VESK_RUNNER_PROBE");

    EXPECT_EQ (environment.status, 0);
    EXPECT_EQ (environment.output, "PATH=/usr/bin:/bin\nLC_ALL=C\n");
    EXPECT_EQ (input.status, 0);
    EXPECT_EQ (input.output, "/dev/null\n");
}

TEST (ProcessRunner, StartsNothingForAnEmptyOrRelativePathOrAnAlreadySetCancel)
{
    ScratchFolder scratch;
    const auto marker = scratch / "started";
    const auto tool = writeScript (scratch, "tool", "touch " + marker.string());
    // A relative path that would reach the script from the current folder.
    const auto relative = fs::relative (tool, fs::current_path());
    // These guard that fs::relative gave a real relative path, so that case tests the rule and not
    // an absolute path.
    ASSERT_FALSE (relative.empty());
    ASSERT_NE (relative.string().front(), '/');

    const std::atomic<bool> clear{ false };
    const std::atomic<bool> set{ true };
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        const std::atomic<bool>& cancel;
    };
    // Each case would run the script if allowed; the marker staying absent shows nothing started,
    // and -1 with empty output marks the refusal.
    const Case cases[] = {
        { "empty vector", {}, clear },
        { "empty path", { "" }, clear },
        { "relative path", { relative.string() }, clear },
        { "bare name", { "tool" }, clear },
        { "cancel already set", { tool.string() }, set },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = runProcess (c.arguments, kEnvironment, c.cancel, 60s);
        EXPECT_EQ (result.status, -1);
        EXPECT_TRUE (result.output.empty());
        EXPECT_FALSE (fs::exists (marker));
    }

    // The same script by its absolute path does run: the refusals above were the rule's doing.
    EXPECT_EQ (runProcess ({ tool.string() }, kEnvironment, clear, 60s).status, 0);
    EXPECT_TRUE (fs::exists (marker));
}

TEST (ProcessRunner, AToolThatCannotBeStartedGivesMinusOne)
{
    ScratchFolder scratch;
    const auto notExecutable = scratch / "plain";
    // Written without chmod, so the file is not executable and starting it fails.
    ASSERT_TRUE (writeTextFile (notExecutable, "#!/bin/sh\nexit 0\n"));
    const std::atomic<bool> cancel{ false };

    EXPECT_EQ (runProcess ({ (scratch / "missing").string() }, kEnvironment, cancel, 60s).status, -1);
    EXPECT_EQ (runProcess ({ notExecutable.string() }, kEnvironment, cancel, 60s).status, -1);
}

TEST (ProcessRunner, AToolEndedByASignalGivesMinusOne)
{
    ScratchFolder scratch;
    // The shell sends TERM to itself after printing, so the sleep never runs; output written
    // before the signal is still returned.
    const auto tool = writeScript (scratch, "tool", "echo before; kill -TERM $$; sleep 5");
    const std::atomic<bool> cancel{ false };

    const auto result = runProcess ({ tool.string() }, kEnvironment, cancel, 60s);

    EXPECT_EQ (result.status, -1);
    EXPECT_EQ (result.output, "before\n");
}

TEST (ProcessRunner, KillsAndReapsAToolAndItsHelpersAtTheTimeLimit)
{
    ScratchFolder scratch;
    const auto pids = scratch / "pids";
    const auto helper = scratch / "helper";
    // The tool starts a helper of its own and both would outlive the limit by far.
    const auto tool = writeScript (scratch, "tool",
                                   "echo $$ > " + pids.string() + "\n/bin/sleep 120 &\necho $! > " + helper.string()
                                       + "\necho started\nwait");
    const std::atomic<bool> cancel{ false };

    // Returning after at least 900 ms, which allows some clock slack, shows the 1 s limit was
    // waited out; 30 s would be passed if the runner waited for the 120 s sleep.
    const auto began = std::chrono::steady_clock::now();
    const auto result = runProcess ({ tool.string() }, kEnvironment, cancel, 1s);
    const auto took = std::chrono::steady_clock::now() - began;

    EXPECT_EQ (result.status, -1);
    EXPECT_EQ (result.output, "started\n");
    EXPECT_GE (took, 900ms);
    EXPECT_LT (took, 30s);
    // The shell itself must be reaped; its helper is no child of this process, so it can only be
    // checked to have ended.
    expectReaped (pidFromFile (pids));
    const auto helperPid = pidFromFile (helper);
    ASSERT_GT (helperPid, 0);
    EXPECT_TRUE (processEnded (helperPid));
    if (! processEnded (helperPid))
        ::kill (helperPid, SIGKILL); // leave nothing behind when the runner failed
}

TEST (ProcessRunner, ACancelDuringTheRunKillsTheToolPromptly)
{
    ScratchFolder scratch;
    const auto pids = scratch / "pids";
    // exec replaces the shell with sleep, so the pid in the file is the sleeping process that the
    // cancel must end.
    const auto tool = writeScript (scratch, "tool", "echo $$ > " + pids.string() + "\nexec /bin/sleep 120");
    std::atomic<bool> cancel{ false };

    // Sets the flag after 300 ms while the tool is running; with a 120 s limit, only the cancel
    // can end the run within 30 s.
    std::thread canceller (
        [&]
        {
            std::this_thread::sleep_for (300ms);
            cancel.store (true);
        });
    const auto began = std::chrono::steady_clock::now();
    const auto result = runProcess ({ tool.string() }, kEnvironment, cancel, 120s);
    const auto took = std::chrono::steady_clock::now() - began;
    // Joined after runProcess returns, so the thread never outlives cancel.
    canceller.join();

    EXPECT_EQ (result.status, -1);
    EXPECT_LT (took, 30s);
    expectReaped (pidFromFile (pids));
}

TEST (ProcessRunner, OutputBeyondTheCapKillsTheToolAndKeepsAtMostTheCap)
{
    ScratchFolder scratch;
    const auto pids = scratch / "pids";
    // Writes without end: only the cap can stop it before the long time limit.
    const auto tool = writeScript (scratch, "tool", "echo $$ > " + pids.string() + "\nexec /bin/cat /dev/zero");
    const std::atomic<bool> cancel{ false };

    const auto began = std::chrono::steady_clock::now();
    const auto result = runProcess ({ tool.string() }, kEnvironment, cancel, 120s);

    EXPECT_EQ (result.status, -1);
    // However much the tool wrote, the kept output must not exceed the cap.
    EXPECT_LE (result.output.size(), kMaxProcessOutputBytes);
    EXPECT_LT (std::chrono::steady_clock::now() - began, 60s);
    expectReaped (pidFromFile (pids));
}

TEST (ProcessRunner, OutputOfExactlyTheCapIsKeptWhole)
{
    ScratchFolder scratch;
    // Exactly the cap must read whole with status 0, while one byte more must kill the tool and
    // give -1: the limit is inclusive.
    const auto tool = writeScript (scratch, "tool",
                                   "exec /usr/bin/head -c " + std::to_string (kMaxProcessOutputBytes) + " /dev/zero");
    const auto over = writeScript (
        scratch, "over", "exec /usr/bin/head -c " + std::to_string (kMaxProcessOutputBytes + 1) + " /dev/zero");
    const std::atomic<bool> cancel{ false };

    const auto exact = runProcess ({ tool.string() }, kEnvironment, cancel, 60s);
    const auto oneMore = runProcess ({ over.string() }, kEnvironment, cancel, 60s);

    EXPECT_EQ (exact.status, 0);
    EXPECT_EQ (exact.output.size(), kMaxProcessOutputBytes);
    EXPECT_EQ (oneMore.status, -1);
    EXPECT_LE (oneMore.output.size(), kMaxProcessOutputBytes);
}

TEST (ProcessRunner, AToolThatClosesItsOutputEarlyIsStillWaitedFor)
{
    ScratchFolder scratch;
    // The script closes its standard output and error, then sleeps and exits with 4; the runner
    // sees the end of output a second before the exit and must still wait for the status.
    const auto tool = writeScript (scratch, "tool", "echo early\nexec >/dev/null 2>&1\n/bin/sleep 1\nexit 4");
    const std::atomic<bool> cancel{ false };

    const auto result = runProcess ({ tool.string() }, kEnvironment, cancel, 60s);

    EXPECT_EQ (result.status, 4);
    EXPECT_EQ (result.output, "early\n");
}
