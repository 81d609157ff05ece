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

namespace quillfen::test
{

bool runWithoutNewThreads (const std::function<void()>& body)
{
#if defined(__x86_64__)
    constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    bool installed = false;
    std::thread (
        [&]
        {
            sock_filter filter[] = {
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 1, 0),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 1),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAGAIN & SECCOMP_RET_DATA)),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            sock_fprog program{ static_cast<unsigned short> (std::size (filter)), filter };
            installed = ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                        && ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
            if (installed)
                body();
        })
        .join();
    return installed;
}

} // namespace quillfen::test
