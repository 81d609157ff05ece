#include "platform/ProcessRunner.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileDescriptors.h"

namespace quillfen::platform
{
namespace
{

constexpr std::size_t kReadPieceBytes = 4096;
constexpr int kPollIntervalMs = 20;

/** A C argument or environment vector pointing into `strings`, ended by a null pointer. */
std::vector<char*> cVector (const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve (strings.size() + 1);
    for (const auto& text : strings)
        pointers.push_back (const_cast<char*> (text.c_str()));
    pointers.push_back (nullptr);
    return pointers;
}

struct Drained
{
    bool overflowed = false; // a piece was dropped because it would have passed the cap
    bool ended = false;      // every writer has closed the pipe (or reading it failed)
};

/** Reads whatever the pipe holds now, in pieces; a piece that would take the output past the
    cap is dropped. */
Drained drainPipe (int fd, std::string& output)
{
    Drained drained;
    char piece[kReadPieceBytes];
    for (;;)
    {
        const auto got = ::read (fd, piece, sizeof (piece));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return drained;
        if (got <= 0)
        {
            drained.ended = true;
            return drained;
        }
        const auto count = static_cast<std::size_t> (got);
        if (output.size() + count > kMaxProcessOutputBytes)
        {
            // Stop reading at once: a tool that writes faster than we read would otherwise keep
            // this loop from ever reaching the kill.
            drained.overflowed = true;
            return drained;
        }
        output.append (piece, count);
    }
}

int waitRetrying (pid_t pid, int& status, int options)
{
    for (;;)
    {
        const auto result = ::waitpid (pid, &status, options);
        if (result < 0 && errno == EINTR)
            continue;
        return result;
    }
}

class SpawnActions
{
public:
    SpawnActions() { ready = ::posix_spawn_file_actions_init (&actions) == 0; }
    ~SpawnActions()
    {
        if (ready)
            ::posix_spawn_file_actions_destroy (&actions);
    }
    SpawnActions (const SpawnActions&) = delete;
    SpawnActions& operator= (const SpawnActions&) = delete;

    bool ready = false;
    posix_spawn_file_actions_t actions{};
};

class SpawnAttributes
{
public:
    SpawnAttributes() { ready = ::posix_spawnattr_init (&attributes) == 0; }
    ~SpawnAttributes()
    {
        if (ready)
            ::posix_spawnattr_destroy (&attributes);
    }
    SpawnAttributes (const SpawnAttributes&) = delete;
    SpawnAttributes& operator= (const SpawnAttributes&) = delete;

    bool ready = false;
    posix_spawnattr_t attributes{};
};

} // namespace

ProcessResult runProcess (const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                          const std::atomic<bool>& cancel, std::chrono::milliseconds timeout)
{
    ProcessResult result;
    if (arguments.empty() || arguments.front().empty() || arguments.front().front() != '/' || cancel.load())
        return result;

    int ends[2] = { -1, -1 };
    if (::pipe2 (ends, O_CLOEXEC) != 0)
        return result;
    Fd readEnd (ends[0]);
    Fd writeEnd (ends[1]);
    const int flags = ::fcntl (readEnd.get(), F_GETFL);
    if (flags < 0 || ::fcntl (readEnd.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return result;

    SpawnActions files;
    SpawnAttributes attributes;
    if (! files.ready || ! attributes.ready)
        return result;
    // The tool leads a process group of its own, so a kill also reaches the helpers it started.
    if (::posix_spawn_file_actions_addopen (&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0
        || ::posix_spawn_file_actions_adddup2 (&files.actions, writeEnd.get(), STDOUT_FILENO) != 0
        || ::posix_spawn_file_actions_adddup2 (&files.actions, writeEnd.get(), STDERR_FILENO) != 0
        || ::posix_spawn_file_actions_addclose (&files.actions, readEnd.get()) != 0
        || ::posix_spawnattr_setflags (&attributes.attributes, POSIX_SPAWN_SETPGROUP) != 0
        || ::posix_spawnattr_setpgroup (&attributes.attributes, 0) != 0)
        return result;

    auto argv = cVector (arguments);
    auto envp = cVector (environment);
    pid_t pid = -1;
    const int spawned = ::posix_spawn (&pid, arguments.front().c_str(), &files.actions, &attributes.attributes,
                                       argv.data(), envp.data());
    writeEnd.reset();
    if (spawned != 0)
        return result;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool kill = false;
    bool pipeEnded = false;
    for (;;)
    {
        if (! pipeEnded)
        {
            const auto drained = drainPipe (readEnd.get(), result.output);
            kill = kill || drained.overflowed;
            pipeEnded = drained.ended;
        }
        if (cancel.load() || std::chrono::steady_clock::now() >= deadline)
            kill = true;

        int status = 0;
        const auto ended = waitRetrying (pid, status, WNOHANG);
        if (ended == pid)
        {
            if (! pipeEnded && drainPipe (readEnd.get(), result.output).overflowed)
                kill = true;
            if (! kill && WIFEXITED (status))
                result.status = WEXITSTATUS (status);
            break;
        }
        if (ended < 0)
            break; // the child cannot be waited for (it is not ours any more): nothing to reap

        if (kill)
        {
            ::kill (-pid, SIGKILL);
            ::kill (pid, SIGKILL);
            waitRetrying (pid, status, 0);
            break;
        }

        // Once the pipe has ended, poll would answer at once: then it only paces the loop.
        pollfd wait{ pipeEnded ? -1 : readEnd.get(), POLLIN, 0 };
        ::poll (&wait, 1, kPollIntervalMs);
    }
    return result;
}

} // namespace quillfen::platform
