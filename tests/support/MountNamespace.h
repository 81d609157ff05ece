// Running a piece of a test where it may mount file systems: a child process with a mount
// namespace of its own, so nothing it mounts is seen outside it.
#pragma once

#include <functional>

namespace quillfen::testing
{

/** Exit status meaning "no private mount namespace here": the caller skips its test. */
inline constexpr int kNoMountNamespace = 77;

/** Runs `body` in a forked child with its own mount namespace (and user namespace when not root)
    and returns the child's exit status (the value `body` returned), or -1 when it did not exit. */
int runInPrivateMountNamespace (const std::function<int()>& body);

} // namespace quillfen::testing
