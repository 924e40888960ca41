#pragma once
// The video-interface state that translated code sets. The routines write the next of two
// contexts; the video-interface thread makes it current at its next tick.
#include <cstdint>

namespace zentil {

// The console's video-interface registers, in register order.
struct ViRegisters {
    uint32_t status = 0;
    uint32_t origin = 0;
    uint32_t width = 0;
    uint32_t intr = 0;
    uint32_t current = 0;
    uint32_t burst = 0;
    uint32_t v_sync = 0;
    uint32_t h_sync = 0;
    uint32_t leap = 0;
    uint32_t h_start = 0;
    uint32_t v_start = 0;
    uint32_t v_burst = 0;
    uint32_t x_scale = 0;
    uint32_t y_scale = 0;
};

struct ViContext {
    const uint8_t* mode = nullptr; // host address of the video mode record, null until set
    uint32_t framebuffer = 0;
    uint32_t event_mq = 0;
    uint32_t event_msg = 0;
    uint32_t state = 0; // bit 0x20: black
    uint32_t control = 0;
    uint32_t retrace_count = 1;
};

constexpr uint32_t vi_state_black = 0x20;

void set_vi_event(uint32_t mq, uint32_t msg, uint32_t retrace_count);
void vi_swap_buffer(uint32_t framebuffer);
void vi_set_mode(uint8_t* rdram, uint32_t mode);
void vi_set_special_features(uint32_t features);
void vi_black(uint8_t active);
uint32_t vi_get_next_framebuffer();
uint32_t vi_get_current_framebuffer();

// A copy of the context the routines write, taken under the events mutex.
ViContext vi_next_context();

} // namespace zentil
