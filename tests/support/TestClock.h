// A steady clock that tests move by hand; safe to read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace quillfen::vesk::test
{

class TestClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    /** Starts well after the clock's epoch, so that a zero time point is always in the past. */
    TestClock()
        : ticks (
            std::make_shared<std::atomic<std::int64_t>> (std::chrono::nanoseconds (std::chrono::hours (1000)).count()))
    {
    }

    TimePoint now() const { return TimePoint (std::chrono::nanoseconds (ticks->load())); }

    void advance (std::chrono::nanoseconds by) { ticks->fetch_add (by.count()); }

    /** The clock as the session takes it; it shares this clock's time. */
    std::function<TimePoint()> function() const
    {
        return [t = ticks] { return TimePoint (std::chrono::nanoseconds (t->load())); };
    }

private:
    std::shared_ptr<std::atomic<std::int64_t>> ticks;
};

} // namespace quillfen::vesk::test
