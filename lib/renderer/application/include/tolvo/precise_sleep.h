#pragma once

// Sleeps to an absolute steady-clock time with sub-millisecond precision: short sleep steps while
// a learned estimate of one step's cost fits, then a spin on the clock.

#include <cstdint>
#include <functional>

namespace Tolvo {

// Welford statistics of one thread's sleep steps, in seconds.
struct PreciseSleepStatistics {
    double estimate = 0.0001;
    double mean = 0.0001;
    double m2 = 0.0;
    uint64_t count = 1;
};

// The clock and the 100 us sleep step the sleep uses.
struct PreciseSleepClock {
    std::function<int64_t()> now;
    std::function<void()> sleepStep;
};

// Returns at or after targetNs; statistics are the calling thread's own.
void preciseSleepUntil(int64_t targetNs);
void preciseSleepUntil(int64_t targetNs, const PreciseSleepClock &clock, PreciseSleepStatistics &statistics);

} // namespace Tolvo
