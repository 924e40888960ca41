#pragma once
// The console clock, derived from the host's steady clock measured from process start:
// Count advances at 46.875 MHz and the console's 64-bit time is Count minus an offset.
#include <chrono>
#include <cstdint>

namespace zentil {

using TimePoint = std::chrono::steady_clock::time_point;

// Nanoseconds since the process started.
int64_t time_since_start();
TimePoint get_start_time();
// One host sleep of the remaining time, rounded up to whole milliseconds; none when past.
void sleep_until(TimePoint point);
uint32_t get_speed_multiplier();

uint64_t get_count();
uint64_t get_time();
// Afterwards get_time returns value at that instant.
void set_time(uint64_t value);

// Count for a time since start, and the nanoseconds since start at which Count reaches count.
uint64_t count_at(int64_t nanoseconds);
int64_t nanoseconds_at_count(uint64_t count);

// Replaces the host clock as the source of time_since_start (null restores it), so that tests
// drive the console clock themselves.
void set_clock_source(int64_t (*nanoseconds_since_start)());

} // namespace zentil
