// Runs one system tool to completion with an argument vector (never through a shell): standard
// input from /dev/null, standard output and error captured together up to a cap, a time limit and
// the caller's cancel flag, and SIGKILL for the tool's whole process group when either ends the run.
// The tool is always reaped before the call returns, so no child is left behind.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace quillfen::platform
{

/** Largest output kept from one run; a tool that writes more is killed. */
inline constexpr std::size_t kMaxProcessOutputBytes = 1048576;

struct ProcessResult
{
    int status = -1;    // the exit status after a normal exit; -1 otherwise
    std::string output; // standard output and standard error, interleaved, at most the cap
};

/** Runs `arguments[0]`, which must be an absolute path, with `arguments` as its argument vector
    and exactly `environment` as its environment. An empty vector, a relative path or a cancel flag
    already set gives status -1 without starting anything. A timeout, a cancel or output beyond the
    cap kills the tool and gives status -1 (the output read so far is kept). Never throws. */
ProcessResult runProcess (const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                          const std::atomic<bool>& cancel, std::chrono::milliseconds timeout);

} // namespace quillfen::platform
