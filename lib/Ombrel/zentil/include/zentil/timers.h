#pragma once
// Guest timers, run on the timer thread, which posts each timer's message when it is due.
#include <cstdint>

namespace zentil {

// osSetTimer: countdown and interval in Count ticks (countdown 0 uses the interval); returns 0.
int32_t set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t mq,
                  uint32_t msg);

// Starts the detached timer thread, which runs until the exit flag is set.
void start_timer_thread(uint8_t* rdram);
// Call once the exit flag is set: wakes the timer thread so that it ends, posting nothing more.
void stop_timer_thread();

} // namespace zentil
