/*
 * Holds two video-interface contexts: the current one and the next one. The setters take the
 * events mutex and change just the next context; their changes take hold when the video-interface
 * thread swaps the two at a tick. The functions ending in _locked take no mutex themselves.
 */
#include "zentil/vi.h"

#include "events_internal.h"
#include "vesk/guest_memory.h"
#include "vi_internal.h"

#include <cstring>

namespace zentil {

namespace {

ViContext contexts[2];
unsigned current_index = 0;

ViContext& next_context() { return contexts[current_index ^ 1]; }

constexpr uint32_t mode_control_offset = 0x04;

uint32_t mode_control(const uint8_t* mode) {
    uint32_t control;
    std::memcpy(&control, mode + mode_control_offset, sizeof(control));
    return control;
}

} // namespace

ViContext& vi_current_context_locked() { return contexts[current_index]; }
ViContext& vi_next_context_locked() { return next_context(); }

void vi_swap_contexts_locked() {
    current_index ^= 1;
    // Without this copy, a setting made once would be missing from every second frame, as the
    // setters touch only the next context.
    next_context() = contexts[current_index];
}

void set_vi_event(uint32_t mq, uint32_t msg, uint32_t retrace_count) {
    std::lock_guard lock(events_mutex());
    ViContext& next = next_context();
    next.event_mq = mq;
    next.event_msg = msg;
    next.retrace_count = retrace_count;
}

void vi_swap_buffer(uint32_t framebuffer) {
    std::lock_guard lock(events_mutex());
    next_context().framebuffer = framebuffer;
}

void vi_set_mode(uint8_t* rdram, uint32_t mode) {
    std::lock_guard lock(events_mutex());
    ViContext& next = next_context();
    // Keeps a pointer, not a copy: the record is read again at each tick. Taking the control word
    // afresh drops earlier special features.
    next.mode = vesk::guest_pointer(rdram, mode);
    next.control = mode_control(next.mode);
}

void vi_set_special_features(uint32_t features) {
    std::lock_guard lock(events_mutex());
    ViContext& next = next_context();
    uint32_t& control = next.control;
    if (features & 0x01) control |= 0x08;    // gamma on
    if (features & 0x02) control &= ~0x08u;  // gamma off
    if (features & 0x04) control |= 0x04;    // gamma dither on
    if (features & 0x08) control &= ~0x04u;  // gamma dither off
    if (features & 0x10) control |= 0x10;    // divot on
    if (features & 0x20) control &= ~0x10u;  // divot off
    // With control 0x311E, turning the filter on gives 0x1301E; turning it off again brings back
    // bit 0x100 from the mode and gives 0x311E. If both bits are passed, off wins because it is
    // handled last.
    if (features & 0x40) {                   // dither filter on
        control &= ~(0x300u | 0x10000u);
        control |= 0x10000;
    }
    if (features & 0x80) { // dither filter off: back to the mode's anti-aliasing bits
        control &= ~0x10000u;
        if (next.mode != nullptr) {
            control |= mode_control(next.mode) & 0x300;
        }
    }
}

void vi_black(uint8_t active) {
    std::lock_guard lock(events_mutex());
    uint32_t& state = next_context().state;
    // Other state bits are kept. registers_from turns the black bit into a horizontal start of 0.
    state = active != 0 ? state | vi_state_black : state & ~vi_state_black;
}

uint32_t vi_get_next_framebuffer() {
    std::lock_guard lock(events_mutex());
    return next_context().framebuffer;
}

uint32_t vi_get_current_framebuffer() {
    std::lock_guard lock(events_mutex());
    return contexts[current_index].framebuffer;
}

ViContext vi_next_context() {
    std::lock_guard lock(events_mutex());
    return next_context();
}

} // namespace zentil
