#include "platform/OpenUrl.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quillfen::platform
{

namespace
{

/** The spawn settings: quiet standard streams, no inherited descriptors (sockets, lock files),
    default signals and a new session, so the browser outlives us untouched by our terminal. */
class SpawnSettings
{
public:
    SpawnSettings()
    {
        ok = ::posix_spawn_file_actions_init (&actions) == 0;
        if (! ok)
            return;
        actionsReady = true;

        ok = ::posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0) == 0
             && ::posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0) == 0
             && ::posix_spawn_file_actions_adddup2 (&actions, 1, 2) == 0
             && ::posix_spawn_file_actions_addclosefrom_np (&actions, 3) == 0
             && ::posix_spawnattr_init (&attributes) == 0;
        if (! ok)
            return;
        attributesReady = true;

        sigset_t none, defaults;
        sigemptyset (&none);
        sigemptyset (&defaults);
        sigaddset (&defaults, SIGPIPE);
        ok = ::posix_spawnattr_setsigmask (&attributes, &none) == 0
             && ::posix_spawnattr_setsigdefault (&attributes, &defaults) == 0
             && ::posix_spawnattr_setflags (&attributes,
                                            POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID)
                    == 0;
    }

    ~SpawnSettings()
    {
        if (attributesReady)
            ::posix_spawnattr_destroy (&attributes);
        if (actionsReady)
            ::posix_spawn_file_actions_destroy (&actions);
    }

    SpawnSettings (const SpawnSettings&) = delete;
    SpawnSettings& operator= (const SpawnSettings&) = delete;

    bool ok = false;
    bool actionsReady = false;
    bool attributesReady = false;
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
};

bool exitedCleanly (pid_t child)
{
    int status = 0;
    for (;;)
    {
        if (::waitpid (child, &status, 0) == child)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;
        if (errno != EINTR)
            return true; // already reaped elsewhere (SIGCHLD ignored): nothing says it failed
    }
}

/** Waits for the child on a detached thread (no zombie is left), then reports how it ended. */
void reapLater (pid_t child, std::function<void (bool opened)> whenFinished)
{
    try
    {
        std::thread (
            [child, done = std::move (whenFinished)]
            {
                const auto opened = exitedCleanly (child);
                if (done)
                    done (opened);
            })
            .detach();
    }
    catch (...)
    {
        // No thread for the wait: reap it now if it is already done; it was started either way.
        int status = 0;
        ::waitpid (child, &status, WNOHANG);
    }
}

} // namespace

bool openUrlInBrowser (const std::string& address, std::function<void (bool opened)> whenFinished)
{
    SpawnSettings settings;
    if (! settings.ok)
        return false;

    char program[] = "xdg-open";
    std::string argument = address;
    char* const argv[] = { program, argument.data(), nullptr };

    pid_t child = -1;
    if (::posix_spawnp (&child, program, &settings.actions, &settings.attributes, argv, environ) != 0)
        return false;

    reapLater (child, std::move (whenFinished));
    return true;
}

bool startApplication (const std::filesystem::path& executable)
{
    if (! executable.is_absolute())
        return false;
    SpawnSettings settings;
    if (! settings.ok)
        return false;

    std::string path = executable.string();
    char* const argv[] = { path.data(), nullptr };

    pid_t child = -1;
    if (::posix_spawn (&child, path.c_str(), &settings.actions, &settings.attributes, argv, environ) != 0)
        return false;

    reapLater (child, {});
    return true;
}

} // namespace quillfen::platform
