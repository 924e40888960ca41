#pragma once
// The bridge's calls into the front end, through its registered hooks
// (veskui/renderer/front_end_hooks.h). Each does what the bridge alone can do when its hook is
// null.
#include <cstdint>

namespace veskui::renderer::front_end {

void register_ui_hooks();
void set_msaa_support(bool sample_locations);
void set_display_refresh_rate(uint32_t hz);
void message_box(const char* text);

} // namespace veskui::renderer::front_end
