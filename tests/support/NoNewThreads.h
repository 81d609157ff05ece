// Running code as in a process that is out of threads, to reach the paths taken when a thread
// cannot be started.
#pragma once

#include <functional>
#include <initializer_list>

namespace quillfen::test
{

/** A system call and the error it fails with. */
struct RefusedSyscall
{
    long number;
    int error;
};

/** Runs `body` on a thread of its own on which each listed system call fails with its error: a
    seccomp filter that ends with the thread. False when it could not be installed. */
bool runWithSyscallsRefused (std::initializer_list<RefusedSyscall> refused, const std::function<void()>& body);

/** Runs `body` on a thread of its own that cannot start threads: a seccomp filter (ending with the
    thread) fails clone3 with ENOSYS and clone with EAGAIN. False when it could not be installed. */
bool runWithoutNewThreads (const std::function<void()>& body);

/** Runs `body` on a thread of its own on which socket() fails with EMFILE, as in a process out of
    descriptors. False when the filter could not be installed. */
bool runWithoutSockets (const std::function<void()>& body);

} // namespace quillfen::test
