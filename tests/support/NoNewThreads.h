// Running code as in a process that is out of threads, to reach the paths taken when a thread
// cannot be started.
#pragma once

#include <functional>

namespace quillfen::test
{

/** Runs `body` on a thread of its own that cannot start threads: a seccomp filter (ending with the
    thread) fails clone3 with ENOSYS and clone with EAGAIN. False when it could not be installed. */
bool runWithoutNewThreads (const std::function<void()>& body);

} // namespace quillfen::test
