// Opening an address in the user's default browser, through "xdg-open".
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace quillfen::platform
{

/** Starts "xdg-open" (found on PATH) with the address as its only argument: no shell sees the
    address. The child gets /dev/null as standard input, output and error, none of our other
    descriptors, default signal handling and a session of its own.

    Returns false when xdg-open could not be started. Otherwise a detached thread waits for it
    (so no zombie is left) and then calls `whenFinished`, when set, with true only when xdg-open
    exited with status 0: a failure to hand the address to a browser is reported, not hidden. */
bool openUrlInBrowser (const std::string& address, std::function<void (bool opened)> whenFinished = {});

/** Starts the program at the absolute path `executable` without arguments, spawned the same way:
    no shell, quiet standard streams, no inherited descriptors, a session of its own, and a
    detached thread that reaps it. False when the path is not absolute or the spawn failed. */
bool startApplication (const std::filesystem::path& executable);

} // namespace quillfen::platform
