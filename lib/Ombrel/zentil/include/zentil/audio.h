#pragma once
// The console's audio interface, handed to the host's audio callbacks.
#include <cstdint>

namespace zentil {

// 48000 Hz, before any game code runs.
void set_default_frequency();
// osAiSetFrequency: returns the frequency.
uint32_t ai_set_frequency(uint32_t frequency);
// osAiSetNextBuffer: plays buffers inside the first 8 MiB of the directly mapped segments.
void ai_set_next_buffer(uint8_t* rdram, uint32_t address, uint32_t size);
// osAiGetLength: bytes still to play beyond about one frame's worth.
uint32_t ai_get_length();

} // namespace zentil
