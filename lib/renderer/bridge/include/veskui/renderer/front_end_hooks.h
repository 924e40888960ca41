#pragma once
// The front end as the renderer bridge sees it: the UI's and the graphics settings' functions
// the bridge calls. The bridge sits below the front end, so the front end registers them at
// start. A hook left null does what the bridge alone can do: no UI to start or to tell, and an
// error goes to standard error.
#include <cstdint>

namespace veskui::renderer {

struct FrontEndHooks {
    // Fills the renderer's UI hook slots; called before the renderer is created.
    void (*register_ui_hooks)() = nullptr;
    // The graphics settings: whether the device has programmable sample positions, and a new
    // display refresh rate other than 0.
    void (*set_msaa_support)(bool sample_locations) = nullptr;
    void (*set_display_refresh_rate)(uint32_t hz) = nullptr;
    // The front end's error box.
    void (*message_box)(const char* text) = nullptr;
};

// Once at start, before the graphics thread runs; tests set and restore it around a case.
void set_front_end_hooks(const FrontEndHooks& hooks);
const FrontEndHooks& get_front_end_hooks();

} // namespace veskui::renderer
