/*
 * Waits until a time on the given clock: it sleeps in short steps while the time left exceeds the
 * estimated length of one step, then spins on the clock for the rest. The step lengths it measures
 * feed the estimate for later calls.
 */
#include "tolvo/precise_sleep.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "tolvo/steady_clock.h"

namespace Tolvo {

void preciseSleepUntil(int64_t targetNs) {
    // Per thread, so the running mean needs no lock.
    static thread_local PreciseSleepStatistics statistics;
    static const PreciseSleepClock clock = {
        .now = steadyClockNs,
        .sleepStep = [] { std::this_thread::sleep_for(std::chrono::microseconds(100)); },
    };
    preciseSleepUntil(targetNs, clock, statistics);
}

void preciseSleepUntil(int64_t targetNs, const PreciseSleepClock &clock, PreciseSleepStatistics &statistics) {
    int64_t last = clock.now();
    const int64_t remainingNs = targetNs - last;
    if (remainingNs < 0) {
        return;
    }
    double remaining = double(remainingNs) / 1e9;
    // With 0.001 s left and an estimate steady at 0.0003, steps of 0.0002 leave 0.0002 for the
    // spin.
    while (remaining > statistics.estimate) {
        clock.sleepStep();
        const int64_t t = clock.now();
        const double observed = double(t - last) / 1e9;
        remaining -= observed;
        last = t;
        // Longer steps were preempted: they count against the time but not the statistics.
        if (observed < 0.002) {
            statistics.count++;
            const double delta = observed - statistics.mean;
            statistics.mean += delta / double(statistics.count);
            statistics.m2 += delta * (observed - statistics.mean);
            statistics.estimate = statistics.mean + 2.0 * std::sqrt(statistics.m2 / double(statistics.count - 1));
        }
    }
    while (clock.now() < targetNs) {
    }
}

} // namespace Tolvo
