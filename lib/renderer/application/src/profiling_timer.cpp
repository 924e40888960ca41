/*
 * Measures time in milliseconds and keeps the latest values in a ring of atomics, so another
 * thread can average them while one thread logs. Time can be summed over start and end pairs, then
 * logged and reset.
 */
#include "tolvo/profiling_timer.h"

namespace Tolvo {

ProfilingTimer::ProfilingTimer(uint32_t sampleCount, SteadyClock clock)
    : samples(std::make_unique<std::atomic<double>[]>(sampleCount)), sampleCount(sampleCount), clock(clock) {}

// Truncated to whole microseconds.
double ProfilingTimer::elapsedMs() const {
    // 1234567 ns becomes 1234 µs and then 1.234 ms.
    return double((clock() - startNs) / 1000) / 1000.0;
}

void ProfilingTimer::start() {
    startNs = clock();
}

double ProfilingTimer::end() {
    totalMs_ += elapsedMs();
    startNs = 0;
    return totalMs_;
}

void ProfilingTimer::reset() {
    totalMs_ = 0.0;
}

void ProfilingTimer::log() {
    logValue(totalMs_);
}

void ProfilingTimer::logValue(double milliseconds) {
    if (sampleCount == 0) {
        return;
    }
    const uint32_t slot = index_.load(std::memory_order_relaxed);
    samples[slot].store(milliseconds, std::memory_order_relaxed);
    index_.store(slot + 1 == sampleCount ? 0 : slot + 1, std::memory_order_relaxed);
}

void ProfilingTimer::logAndRestart() {
    // Zero marks a stopped timer.
    if (startNs == 0) {
        totalMs_ = 0.0;
        startNs = clock();
    }
    const double elapsed = elapsedMs();
    startNs = 0;
    logValue(elapsed + totalMs_);
    totalMs_ = 0.0;
    startNs = clock();
}

double ProfilingTimer::average() const {
    if (sampleCount == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (uint32_t i = 0; i < sampleCount; i++) {
        sum += samples[i].load(std::memory_order_relaxed);
    }
    // Slots not yet written count as zero: four values of 10 in a ring of eight average 5.
    return sum / sampleCount;
}

} // namespace Tolvo
