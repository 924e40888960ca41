/*
 * Thin calls into the platform layer that name, prioritise and pause threads. Several Priority
 * values fold onto fewer platform levels, and a value outside the enumeration is treated as
 * normal.
 */
#include "tolvo/thread.h"

#include "platform/clock.h"

namespace Tolvo::Thread {

platform::ThreadPriority platformPriority(Priority priority) {
    switch (priority) {
    case Priority::Idle:
    case Priority::Lowest:
    case Priority::BelowNormal:
        return platform::ThreadPriority::Low;
    case Priority::AboveNormal:
        return platform::ThreadPriority::High;
    case Priority::Highest:
        return platform::ThreadPriority::Highest;
    case Priority::Normal:
    default:
        return platform::ThreadPriority::Normal;
    }
}

void setCurrentThreadName(std::string_view name) {
    platform::set_thread_name(name);
}

void setCurrentThreadPriority(Priority priority) {
    platform::set_thread_priority(platformPriority(priority));
}

void sleepMilliseconds(uint32_t milliseconds) {
    // Widening before the multiplication matters: 5000 ms is 5,000,000,000 ns, which would not fit
    // 32 bits.
    platform::sleep_for_ns(uint64_t(milliseconds) * 1000000u);
}

} // namespace Tolvo::Thread
