// Crash driver for the bundle swap tests: commits one swap in a process of its own so that the
// tests can kill it for real at a chosen point and then check what the next recovery makes of it.
//
//   vesk_bundle_swap_driver ROOT NAME SEQUENCE [--defer] [--stop=POINT] [--hold] [--refuse-renames]
//
// POINT is journalWritten, swapped or receiptWritten (a checkpoint of the commit), or journalTmp:
// on the second verification, with the lock held, leave a half-written "journal.tmp" as a write
// cut short would. At the stop point the driver kills itself with SIGKILL; with --hold it instead
// writes "R" to standard output and waits for the test to kill it. --refuse-renames makes every
// renameat2 with flags answer EINVAL, as a file system without exchange support does.
// Exit status: the commit's result value; 100 for bad arguments, 101 when the filter failed.
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "updates/VeskBundleSwap.h"

namespace
{

using quillfen::vesk::VeskBundleSwapCheckpoint;

[[noreturn]] void stopHere (bool hold)
{
    if (hold)
    {
        const char ready = 'R';
        if (::write (STDOUT_FILENO, &ready, 1) != 1)
            ::raise (SIGKILL);
        for (;;)
            ::pause();
    }
    ::raise (SIGKILL);
    std::abort(); // not reached
}

/** Makes renameat2 with any flag fail with EINVAL; plain renames (flags 0) still work. */
bool refuseFlaggedRenames()
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    constexpr std::uint32_t flagsLow = offsetof (seccomp_data, args) + 4 * sizeof (std::uint64_t) + 4;
#else
    constexpr std::uint32_t flagsLow = offsetof (seccomp_data, args) + 4 * sizeof (std::uint64_t);
#endif
    sock_filter program[] = {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 3),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, flagsLow),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{ static_cast<unsigned short> (sizeof (program) / sizeof (program[0])), program };
    return ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
           && ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
        return 100;

    quillfen::vesk::VeskBundleSwapRequest request;
    request.root = argv[1];
    request.name = argv[2];
    request.sequence = std::strtoull (argv[3], nullptr, 10);

    std::string stop;
    bool hold = false;
    for (int i = 4; i < argc; ++i)
    {
        const std::string option (argv[i]);
        if (option == "--defer")
            request.deferFinalize = true;
        else if (option.starts_with ("--stop="))
            stop = option.substr (7);
        else if (option == "--hold")
            hold = true;
        else if (option == "--refuse-renames")
        {
            if (! refuseFlaggedRenames())
                return 101;
        }
        else
            return 100;
    }

    int verifications = 0;
    const auto work = request.root / ("." + request.name + ".update");
    request.verify = [&]
    {
        if (++verifications == 2 && stop == "journalTmp")
        {
            const int file = ::open ((work / "journal.tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            const std::string half = "12 34";
            if (file < 0 || ::write (file, half.data(), half.size()) != static_cast<ssize_t> (half.size()))
                std::_Exit (102);
            stopHere (hold);
        }
        return true;
    };

    const auto checkpoint = [&] (VeskBundleSwapCheckpoint point)
    {
        const char* names[] = { "journalWritten", "swapped", "receiptWritten" };
        const auto index = static_cast<std::size_t> (point);
        if (index < 3 && stop == names[index])
            stopHere (hold);
    };

    return static_cast<int> (quillfen::vesk::commitVeskBundleSwap (request, checkpoint));
}
