#pragma once
#include <cstdint>

namespace platform {

// Monotonic time in nanoseconds from an arbitrary origin.
uint64_t now_ns();
// Sleeps until the monotonic clock reaches deadline_ns (returns at once when it has passed).
void sleep_until_ns(uint64_t deadline_ns);
void sleep_for_ns(uint64_t duration_ns);

// The host timer already has 1 ms resolution or better; these keep the call sites.
void begin_timer_resolution(unsigned milliseconds);
void end_timer_resolution(unsigned milliseconds);

} // namespace platform
