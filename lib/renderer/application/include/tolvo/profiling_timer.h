#pragma once

// Times stretches of work in milliseconds and keeps the last samples in a ring that another
// thread may read while the owner writes.

#include <atomic>
#include <cstdint>
#include <memory>

#include "tolvo/steady_clock.h"

namespace Tolvo {

class ProfilingTimer {
public:
    explicit ProfilingTimer(uint32_t sampleCount, SteadyClock clock = steadyClockNs);

    void start();
    // Adds the time since start to the total, clears the start and returns the total.
    double end();
    void reset();
    // Writes the total into the ring; it stays accumulated.
    void log();
    void logValue(double milliseconds);
    // Writes the time since the last restart (plus the total) and starts the next measurement.
    void logAndRestart();
    // Mean of every slot, unwritten ones counting as 0.
    double average() const;

    // The slot the next sample goes to; once the ring wrapped also the oldest sample.
    uint32_t index() const { return index_.load(std::memory_order_relaxed); }
    uint32_t size() const { return sampleCount; }
    const std::atomic<double> *data() const { return samples.get(); }
    double totalMs() const { return totalMs_; }

private:
    double elapsedMs() const;

    std::unique_ptr<std::atomic<double>[]> samples;
    uint32_t sampleCount;
    std::atomic<uint32_t> index_ = 0;
    double totalMs_ = 0.0;
    int64_t startNs = 0;
    SteadyClock clock;
};

} // namespace Tolvo
