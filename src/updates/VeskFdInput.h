// A juce::InputStream over a file descriptor it does not own, for hashing release files. It
// knows the length the file should have, so a file that ends early or reads with an error is
// told apart from one that ends exactly where it should.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

namespace quillfen::vesk::detail
{

/** `ReadFunction` is called like the system `read` (descriptor, buffer, count) and returns a
    signed count; production code passes `::read`, tests a function that misbehaves. */
template <typename ReadFunction>
class FdInput : public juce::InputStream
{
public:
    FdInput (int descriptor, std::uint64_t expectedLength, ReadFunction readFunction)
        : fd (descriptor)
        , totalLength (expectedLength)
        , readBytes (readFunction)
    {
    }

    ~FdInput() override = default;

    juce::int64 getTotalLength() override { return static_cast<juce::int64> (totalLength); }

    /** True once the expected length is reached; before that, whether a read failed. */
    bool isExhausted() override
    {
        if (position >= 0 && static_cast<std::uint64_t> (position) >= totalLength)
            return true;
        return failed;
    }

    /** Reads until `maxBytesToRead` bytes are delivered or the file ends or fails; bytes beyond
        the expected length are delivered and counted too, so a file that grew is noticed. */
    int read (void* destBuffer, int maxBytesToRead) override
    {
        if (maxBytesToRead <= 0)
            return 0;

        auto* bytes = static_cast<char*> (destBuffer);
        const auto wanted = static_cast<std::size_t> (maxBytesToRead);
        std::size_t delivered = 0;
        while (delivered < wanted)
        {
            const auto got = readBytes (fd, bytes + delivered, wanted - delivered);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                const auto reached = static_cast<std::uint64_t> (position) + delivered;
                if (got < 0 || reached != totalLength)
                    failed = true;
                break;
            }
            delivered += static_cast<std::size_t> (got);
        }
        position += static_cast<juce::int64> (delivered);
        return static_cast<int> (delivered);
    }

    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0 || static_cast<std::uint64_t> (newPosition) > totalLength)
            return false;
        if (::lseek (fd, static_cast<off_t> (newPosition), SEEK_SET) == static_cast<off_t> (-1))
            return false;
        position = newPosition;
        return true;
    }

    /** Whether a read returned an error, or the file ended before the expected length. */
    bool hasFailed() const { return failed; }

private:
    bool failed = false;
    int fd = -1;
    std::uint64_t totalLength = 0;
    juce::int64 position = 0;
    ReadFunction readBytes;
};

} // namespace quillfen::vesk::detail
