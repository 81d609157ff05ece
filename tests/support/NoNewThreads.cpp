/*
 * Fails chosen system calls with chosen errors on one fresh thread: a classic BPF seccomp program
 * is built from the list, and that thread sets no-new-privileges, installs the program and runs
 * the body. Both prctl calls affect only the calling thread, so the test's other threads are
 * untouched and the filter ends when the thread does.
 */
#include "support/NoNewThreads.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <vector>

namespace quillfen::test
{

bool runWithSyscallsRefused (std::initializer_list<RefusedSyscall> refused, const std::function<void()>& body)
{
#if defined(__x86_64__)
    constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    std::vector<sock_filter> filter = {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
    };
    for (const auto& call : refused)
    {
        // A match falls through to the error return and a miss skips it, so two refused calls give
        // 4 + 2×2 + 1 = 9 instructions.
        filter.push_back (BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t> (call.number), 0, 1));
        filter.push_back (BPF_STMT (BPF_RET | BPF_K,
                                    SECCOMP_RET_ERRNO | (static_cast<std::uint32_t> (call.error) & SECCOMP_RET_DATA)));
    }
    filter.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

    bool installed = false;
    std::thread (
        [&]
        {
            sock_fprog program{ static_cast<unsigned short> (filter.size()), filter.data() };
            installed = ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                        && ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
            // When installation fails the body never runs and false comes back.
            if (installed)
                body();
        })
        .join();
    return installed;
}

bool runWithoutNewThreads (const std::function<void()>& body)
{
    return runWithSyscallsRefused ({ { __NR_clone3, ENOSYS }, { __NR_clone, EAGAIN } }, body);
}

bool runWithoutSockets (const std::function<void()>& body)
{
    return runWithSyscallsRefused ({ { __NR_socket, EMFILE } }, body);
}

} // namespace quillfen::test
