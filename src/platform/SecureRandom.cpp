/*
 * Fills a buffer from getrandom in a loop, because one call may return fewer bytes than asked.
 */
#include "platform/SecureRandom.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace quillfen::platform
{

bool fillSecureRandom (std::uint8_t* buffer, std::size_t size) noexcept
{
    std::size_t filled = 0;
    while (filled < size)
    {
        const auto got = ::getrandom (buffer + filled, size - filled, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            // On any failure other than EINTR, the whole buffer is zeroed, including bytes already
            // filled.
            std::memset (buffer, 0, size);
            return false;
        }
        filled += static_cast<std::size_t> (got);
    }
    return true;
}

} // namespace quillfen::platform
