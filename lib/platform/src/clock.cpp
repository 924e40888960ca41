/*
 * Keeps time on CLOCK_MONOTONIC: readings and deadlines are plain nanosecond counts, and a
 * relative sleep becomes an absolute deadline first, so both sleeps share one wait.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

namespace {
constexpr uint64_t ns_per_second = 1'000'000'000ull;

timespec to_timespec(uint64_t ns) {
    return timespec{static_cast<time_t>(ns / ns_per_second), static_cast<long>(ns % ns_per_second)};
}
} // namespace

uint64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * ns_per_second + static_cast<uint64_t>(ts.tv_nsec);
}

void sleep_until_ns(uint64_t deadline_ns) {
    const timespec deadline = to_timespec(deadline_ns);
    // The deadline is absolute, so a wait cut short by a signal (EINTR) restarts without
    // lengthening the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void sleep_for_ns(uint64_t duration_ns) {
    sleep_until_ns(now_ns() + duration_ns);
}

void begin_timer_resolution(unsigned) {}
void end_timer_resolution(unsigned) {}

} // namespace platform
