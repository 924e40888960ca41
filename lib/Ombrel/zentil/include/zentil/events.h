#pragma once
// Which guest queue receives which hardware event, and posting those events from host threads.
#include <cstdint>

namespace zentil {

// Console-library event numbers that can be registered here; others are ignored.
enum class OSEvent : uint32_t {
    SP = 4,
    SI = 5,
    AI = 6,
    DP = 9,
};

// osSetEventMesg; a registration with queue 0 clears it.
void set_event_message(uint8_t* rdram, uint32_t event, uint32_t mq, uint32_t msg);

// Post the registered event's message, when one is registered (any host thread).
void send_sp_message();
void send_si_message();
void send_ai_message();
void send_dp_message();

} // namespace zentil
