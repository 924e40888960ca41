/*
 * Runs the video-interface clock at 60 ticks a second times the speed multiplier, until the exit
 * flag is set. Each tick queues the registers worked out by the tick before, derives new ones from
 * the next context and swaps the contexts, so a change reaches the screen update one tick later.
 * While a game runs, a tick also posts the retrace message when its countdown ends; otherwise it
 * first fills the next context with a built-in mode and one of two dummy framebuffers.
 */
#include "callbacks_internal.h"
#include "events_internal.h"
#include "service_threads_internal.h"
#include "vesk/current_game.h"
#include "vesk/exit_flag.h"
#include "vi_internal.h"
#include "zentil/clock.h"
#include "zentil/events.h"
#include "zentil/gfx_actions.h"
#include "zentil/message_queues.h"
#include "zentil/service_threads.h"
#include "zentil/threads.h"
#include "zentil/virtual_address.h"

#include <cstring>

namespace zentil {

namespace {

// The video mode shown while no game runs, laid out as a mode record in guest memory (host-order
// words; the type byte 2 is the guest byte at offset 0).
constexpr uint32_t idle_mode_record[20] = {
    0x02000000, 0x311E, 320, 0x03E52239, 0x20D, 0xC15, 0x0C150C15, 0x006C02EC, 0x200, 0,
    0x280, 0x400, 0x002501FF, 0x000E0204, 2, // first field
    0x280, 0x400, 0x002501FF, 0x000E0204, 2, // second field
};
// Must match the second word of idle_mode_record: vi_tick sets the control directly, since
// vi_set_mode accepts only guest addresses.
constexpr uint32_t idle_control = 0x311E;
constexpr uint32_t idle_framebuffers[2] = {0x80700000, 0x80725800};

// Word offsets in a mode record and in its first field record.
namespace mode_word {
constexpr uint32_t width = 0x08, burst = 0x0C, v_sync = 0x10, h_sync = 0x14, leap = 0x18, h_start = 0x1C,
                   x_scale = 0x20;
// Ten words of four bytes come before the first field record.
constexpr uint32_t field = 0x28;
constexpr uint32_t origin = field + 0x00, y_scale = field + 0x04, v_start = field + 0x08, v_burst = field + 0x0C,
                   v_intr = field + 0x10;
} // namespace mode_word

uint32_t mode_u32(const uint8_t* mode, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, mode + offset, sizeof(value));
    return value;
}

// The video-interface thread's own state.
struct ViThreadState {
    ViRegisters working;          // computed by the previous tick
    uint32_t retrace_countdown = 1;
    unsigned idle_framebuffer = 0; // index of the next dummy frame's framebuffer
};
ViThreadState vi_state;

// The mode must not be null; vi_tick checks that. Status comes from the context rather than the
// mode record, so that special features set after the mode count.
ViRegisters registers_from(const ViContext& context) {
    const uint8_t* mode = context.mode;
    ViRegisters r;
    r.status = context.control;
    r.origin = virtual_to_physical(context.framebuffer) + mode_u32(mode, mode_word::origin);
    r.width = mode_u32(mode, mode_word::width);
    r.intr = mode_u32(mode, mode_word::v_intr);
    r.burst = mode_u32(mode, mode_word::burst);
    r.v_sync = mode_u32(mode, mode_word::v_sync);
    r.h_sync = mode_u32(mode, mode_word::h_sync);
    r.leap = mode_u32(mode, mode_word::leap);
    r.h_start = (context.state & vi_state_black) != 0 ? 0 : mode_u32(mode, mode_word::h_start);
    r.v_start = mode_u32(mode, mode_word::v_start);
    r.v_burst = mode_u32(mode, mode_word::v_burst);
    r.x_scale = mode_u32(mode, mode_word::x_scale);
    r.y_scale = mode_u32(mode, mode_word::y_scale);
    return r;
}

} // namespace

int64_t vi_tick_time(uint64_t next_tick, uint32_t speed_multiplier) {
    // Multiplies before dividing, and works from the tick number, so rounding does not add up over
    // time: tick 3 at multiplier 1 is due at 50000 microseconds. The multiplier must not be 0.
    const uint64_t microseconds = next_tick * 1000000 / (60 * uint64_t(speed_multiplier));
    return int64_t(microseconds * 1000);
}

uint64_t vi_tick_after(int64_t now, uint32_t speed_multiplier) {
    // Numbers the next tick from the clock, so ticks missed by a late thread are skipped rather
    // than made up. At 40 ms and multiplier 1, 2.4 is cut to 2 and tick 3 follows.
    return uint64_t(now) * 60 * speed_multiplier / 1000000000 + 1;
}

int64_t vi_clamp_tick_time(int64_t due, int64_t now) {
    constexpr int64_t two_seconds = 2000000000;
    // A lowered multiplier can put the next tick far ahead: after 10 s at multiplier 2 it is
    // number 1201, which at multiplier 1 is due at about 20 s. Ticking at once lets vi_tick_after
    // renumber it.
    return due - now >= two_seconds ? now : due;
}

void vi_tick() {
    // Read once, so that a game starting midway does not change the course of this tick.
    const bool game_started = vesk::is_game_started();
    if (!game_started) {
        uint32_t framebuffer;
        {
            std::lock_guard lock(events_mutex());
            ViContext& next = vi_next_context_locked();
            next.mode = reinterpret_cast<const uint8_t*>(idle_mode_record);
            next.control = idle_control;
            framebuffer = idle_framebuffers[vi_state.idle_framebuffer];
            vi_state.idle_framebuffer ^= 1;
            next.framebuffer = framebuffer;
        }
        queue_dummy_workload(framebuffer);
    }

    queue_action(ScreenUpdateAction{vi_state.working});

    {
        std::lock_guard lock(events_mutex());
        const ViContext& next = vi_next_context_locked();
        // With no mode set, the old registers stay and the pending settings wait in the next
        // context.
        if (next.mode != nullptr) {
            vi_state.working = registers_from(next);
            vi_swap_contexts_locked();
        }
    }

    if (game_started) {
        {
            std::lock_guard lock(events_mutex());
            // A retrace count of 2 posts on every second tick. A new count is read only when the
            // running countdown ends.
            if (--vi_state.retrace_countdown == 0) {
                const ViContext& current = vi_current_context_locked();
                if (current.event_mq != 0) {
                    enqueue_external_message(current.event_mq, current.event_msg, false, MessageKind::VI);
                }
                // A count of 0 would silence the retraces for 2^32 ticks; it counts as 1.
                vi_state.retrace_countdown = current.retrace_count != 0 ? current.retrace_count : 1;
            }
        }
        send_ai_message();
    }

    // Called on each tick, game or not, with the events mutex released.
    if (callbacks::events.vi_callback != nullptr) {
        callbacks::events.vi_callback();
    }
}

void vi_thread_func() {
    set_native_thread_name("VI Thread");
    set_native_thread_priority(4);
    uint64_t next_tick = 0;
    while (!vesk::is_exit_flag_set()) {
        const uint32_t multiplier = get_speed_multiplier();
        const int64_t due = vi_clamp_tick_time(vi_tick_time(next_tick, multiplier), time_since_start());
        sleep_until(get_start_time() + std::chrono::nanoseconds(due));
        next_tick = vi_tick_after(time_since_start(), multiplier);
        vi_tick();
    }
}

} // namespace zentil
