// Writing to a socket whose peer has closed raises SIGPIPE, which ends the process by default.
// JUCE's sockets write without MSG_NOSIGNAL, so the program ignores the signal once at start and
// gets EPIPE as an ordinary write error instead.
#pragma once

namespace quillfen::platform
{

/** Sets SIGPIPE to be ignored for the whole process. Call once at start, before any thread. */
void ignoreBrokenPipeSignals() noexcept;

} // namespace quillfen::platform
