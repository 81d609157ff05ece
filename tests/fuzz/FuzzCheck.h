// What every fuzz target shares: the libFuzzer entry point and a check that stops the run (and
// so reports the input) when a parser accepts or judges something it must not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

#define VESK_FUZZ_CHECK(condition)                                                                                     \
    do                                                                                                                 \
    {                                                                                                                  \
        if (! (condition))                                                                                             \
        {                                                                                                              \
            std::fprintf (stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);                  \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

namespace quillfen::fuzz
{

inline std::string textOf (const std::uint8_t* data, std::size_t size)
{
    return size == 0 ? std::string() : std::string (reinterpret_cast<const char*> (data), size);
}

} // namespace quillfen::fuzz
