/*
 * Sets SIGPIPE to be ignored for the whole process, so a write to a closed peer fails with EPIPE.
 */
#include "platform/BrokenPipe.h"

#include <csignal>

namespace quillfen::platform
{

void ignoreBrokenPipeSignals() noexcept
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_IGN;
    sigemptyset (&action.sa_mask);
    ::sigaction (SIGPIPE, &action, nullptr);
}

} // namespace quillfen::platform
