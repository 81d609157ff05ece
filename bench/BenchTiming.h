// Timing shared by the benchmarks: each call is measured in wall time and in the calling thread's
// CPU time, and reported as medians in milliseconds. On a busy machine the CPU time is the steadier
// figure, since the wall time also counts the time the thread waited for a processor.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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

} // namespace quillfen::bench
