// Timing shared by the benchmarks: each call is measured in wall time and in the calling thread's
// CPU time, and reported as medians in milliseconds. On a busy machine the CPU time is the steadier
// figure, since the wall time also counts the time the thread waited for a processor. Also the
// reading of their few arguments: anything else gets the usage line and exit code 2.
#pragma once

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace quillfen::bench
{

inline double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timing
{
    std::vector<double> wall, cpu;

    template <typename Work>
    void measure (Work&& work)
    {
        timespec cpuStart{}, cpuEnd{};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpuStart);
        const auto start = std::chrono::steady_clock::now();
        work();
        wall.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
        cpu.push_back (static_cast<double> (cpuEnd.tv_sec - cpuStart.tv_sec) * 1e3
                       + static_cast<double> (cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e6);
    }

    /** "median W ms (CPU C ms)". */
    std::string text() const
    {
        char line[96];
        std::snprintf (line, sizeof (line), "median %.3f ms (CPU %.3f ms)", median (wall), median (cpu));
        return line;
    }
};

//==============================================================================
// Arguments

/** Prints "usage: " and `usage` on standard error; returns the exit code for arguments not taken. */
inline int refuseArguments (const char* usage)
{
    std::fprintf (stderr, "usage: %s\n", usage);
    return 2;
}

/** `text` as a whole decimal number from 1 to `maximum`; none for anything else (a sign, a blank,
    a trailing character, zero, too large). */
inline std::optional<std::uint64_t> countArgument (const char* text, std::uint64_t maximum)
{
    std::uint64_t value = 0;
    const auto* end = text + std::strlen (text);
    const auto [stop, error] = std::from_chars (text, end, value);
    if (error != std::errc() || stop != end || value < 1 || value > maximum)
        return std::nullopt;
    return value;
}

/** The iteration count of a benchmark whose only argument is an optional count, or none when its
    arguments are anything else. */
inline std::optional<int> iterationsArgument (int argc, char** argv, int fallback)
{
    if (argc < 2)
        return fallback;
    const auto count = argc == 2 ? countArgument (argv[1], INT_MAX) : std::nullopt;
    if (! count)
        return std::nullopt;
    return static_cast<int> (*count);
}

} // namespace quillfen::bench
