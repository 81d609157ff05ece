// Measures how soon an exchange ends after its cancel flag is set or its deadline passes, and
// reports the figure with the test's results (and on standard output, for the record).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quillfen::test
{

/** How late an exchange may end after its cancel or deadline. */
inline constexpr std::chrono::milliseconds kStopAllowance{ 50 };

/** Sets a cancel flag after a delay, on a thread of its own, and remembers exactly when. */
class DelayedCancel
{
public:
    using Clock = std::chrono::steady_clock;

    DelayedCancel (std::atomic<bool>& flag, std::chrono::milliseconds delay)
        : thread (
            [this, &flag, delay]
            {
                std::this_thread::sleep_for (delay);
                setAt = Clock::now();
                flag.store (true);
            })
    {
    }

    ~DelayedCancel()
    {
        if (thread.joinable())
            thread.join();
    }

    /** Waits for the flag to have been set, then gives how long after that `ended` came. */
    std::chrono::milliseconds latencyUntil (Clock::time_point ended)
    {
        if (thread.joinable())
            thread.join();
        return std::chrono::duration_cast<std::chrono::milliseconds> (ended - setAt);
    }

private:
    Clock::time_point setAt{};
    std::thread thread;
};

/** How late a stop by libcurl's own connect timeout came after `limit`. libcurl counts whole
    milliseconds, so such a stop may come up to a millisecond early; that counts as on time. */
inline std::chrono::milliseconds connectTimeoutLateness (std::chrono::steady_clock::duration elapsed,
                                                         std::chrono::milliseconds limit)
{
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds> (elapsed - limit);
    EXPECT_GE (late.count(), -1) << "ended before the connect timeout";
    return std::max (late, std::chrono::milliseconds (0));
}

/** Records a measured stop latency under `what` in the test's results and prints it. */
inline void reportStopLatency (const std::string& what, std::chrono::milliseconds latency)
{
    ::testing::Test::RecordProperty ("stop latency ms: " + what, static_cast<int> (latency.count()));
    std::printf ("[stop latency] %s: %lld ms\n", what.c_str(), static_cast<long long> (latency.count()));
}

/** Runs `attempt`, which checks its own outcome and returns how late the stop came, and expects it
    within kStopAllowance. A machine loaded by other work can hold a thread off the processor for
    longer than the allowance, so an attempt over it runs again, at most three times in all; every
    attempt must end, never before its cancel or deadline, and every figure is reported. */
template <typename Attempt>
void expectPromptStop (const std::string& what, Attempt&& attempt)
{
    constexpr int kMostAttempts = 3;
    auto best = std::chrono::milliseconds::max();
    for (int round = 1; round <= kMostAttempts && best > kStopAllowance; ++round)
    {
        const std::chrono::milliseconds latency = attempt();
        EXPECT_GE (latency.count(), 0) << what << ": ended before its cancel or deadline";
        reportStopLatency (round == 1 ? what : what + " (attempt " + std::to_string (round) + ")", latency);
        best = std::min (best, latency);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_LE (best.count(), kStopAllowance.count()) << what;
}

} // namespace quillfen::test
