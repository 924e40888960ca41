#pragma once
// The threads that stand in for the console's coprocessors and video hardware: the graphics
// thread, which owns the renderer and serves the action queue, the RSP task thread and the
// video-interface thread, which paces the game at 60 Hz.
#include "zentil/renderer_context.h"
#include "zentil/vi.h"
#include "zentil/window_handle.h"

#include <cstdint>
#include <string>

namespace zentil {

// Starts the graphics and RSP task threads, waits until both are ready, then starts the
// video-interface thread. When the renderer could not be set up, the failure is shown as a
// start-up error, the video-interface thread is not started and the result is false.
bool init_events(uint8_t* rdram, WindowHandle window);
// Joins the graphics, video-interface and RSP task threads, in that order.
void join_event_threads();

// The register set the graphics thread published with the latest screen update.
const ViRegisters* get_vi_state();

// Start-up failure of the renderer in words; empty for a result that has none.
std::string renderer_failure_text(renderer::SetupResult result, const std::string& api_name);
// "An error has been encountered on startup: " and the text, as a user-facing error.
void show_startup_error(const std::string& text);

// ---- The video-interface thread's pacing, in nanoseconds since the process started.
// When tick next_tick is due.
int64_t vi_tick_time(uint64_t next_tick, uint32_t speed_multiplier);
// The tick due after one done at now: ticks missed by a late thread are skipped.
uint64_t vi_tick_after(int64_t now, uint32_t speed_multiplier);
// A due time 2 s or more ahead of now (the clock was set back) becomes now.
int64_t vi_clamp_tick_time(int64_t due, int64_t now);

// One tick of the video interface, once its time has come: dummy frames while no game runs,
// the screen update, the context swap, the retrace and audio messages, the host's callback.
void vi_tick();

} // namespace zentil
