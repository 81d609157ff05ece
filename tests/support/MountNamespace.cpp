/*
 * Forks a child that enters a new mount namespace, makes every mount under / private so its mounts
 * do not spread back, runs `body` and exits with body's result. As root the child unshares the
 * mount namespace directly; otherwise it first enters a new user namespace that maps its own uid
 * and gid to 0. The parent waits and returns the child's exit status, or -1 when the fork fails or
 * the child does not exit normally.
 */
#include "support/MountNamespace.h"

#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ScratchFolder.h"

namespace quillfen::testing
{

int runInPrivateMountNamespace (const std::function<int()>& body)
{
    // The child leaves only through _exit, so no destructors or exit handlers copied from the
    // parent run in it.
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::geteuid() == 0)
        {
            if (::unshare (CLONE_NEWNS) != 0)
                ::_exit (kNoMountNamespace);
        }
        else
        {
            const auto uid = ::geteuid();
            const auto gid = ::getegid();
            if (::unshare (CLONE_NEWUSER | CLONE_NEWNS) != 0)
                ::_exit (kNoMountNamespace);
            // An unprivileged process must deny setgroups before it may write gid_map. Each map "0
            // <id> 1" maps the single outer id to 0 inside.
            if (!writeTextFile ("/proc/self/setgroups", "deny") ||
                !writeTextFile ("/proc/self/uid_map", "0 " + std::to_string (uid) + " 1") ||
                !writeTextFile ("/proc/self/gid_map", "0 " + std::to_string (gid) + " 1"))
                ::_exit (kNoMountNamespace);
        }
        if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit (kNoMountNamespace);
        ::_exit (body());
    }

    int status = 0;
    // Setup failures in the child come back as kNoMountNamespace, so callers can tell them apart
    // from a normal exit with body's result.
    if (child < 0 || ::waitpid (child, &status, 0) != child || !WIFEXITED (status))
        return -1;
    return WEXITSTATUS (status);
}

} // namespace quillfen::testing
