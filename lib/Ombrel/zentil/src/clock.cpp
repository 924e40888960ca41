/*
 * Turns nanoseconds since program start into the console's 46.875 MHz Count, and Count less a
 * stored offset into the time the game can set. A registered clock source replaces the host's
 * steady clock for these, while sleep_until and get_start_time stay on the steady clock.
 */
#include "zentil/clock.h"

#include <atomic>
#include <thread>

namespace zentil {

namespace {

const TimePoint start_time = std::chrono::steady_clock::now();
std::atomic<int64_t (*)()> clock_source{nullptr};
uint64_t time_offset = 0;

} // namespace

int64_t time_since_start() {
    if (auto source = clock_source.load(std::memory_order_acquire)) {
        return source();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_time).count();
}

TimePoint get_start_time() { return start_time; }

void sleep_until(TimePoint point) {
    auto now = std::chrono::steady_clock::now();
    if (point <= now) {
        return;
    }
    // Rounded up, so the sleep does not end short: 0.2 ms left becomes 1 ms.
    std::this_thread::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(point - now));
}

uint32_t get_speed_multiplier() { return 1; }

// The early division keeps whole microseconds only: 1999 ns counts as 1 microsecond and gives 46.
uint64_t count_at(int64_t nanoseconds) { return uint64_t(nanoseconds) / 1000 * 46875 / 1000; }

// Rounded up to the whole microsecond in which Count reaches count, never before it.
int64_t nanoseconds_at_count(uint64_t count) { return int64_t((count * 1000 + 46874) / 46875) * 1000; }

uint64_t get_count() { return count_at(time_since_start()); }

uint64_t get_time() { return get_count() - time_offset; }

void set_time(uint64_t value) { time_offset = get_count() - value; }

void set_clock_source(int64_t (*nanoseconds_since_start)()) {
    clock_source.store(nanoseconds_since_start, std::memory_order_release);
}

} // namespace zentil
