#pragma once
// The Graphics tab and the glue between its options and the renderer. The config requires
// confirmation; its stored values reach the runtime after every load and every write of its
// file. Every entry point takes the config's lock, so the renderer's graphics thread, the
// main thread and the UI thread may call them.
#include "vesk/config/config_value.h"

#include <cstdint>
#include <string>

namespace vesk::config {
class Config;
}

namespace veskui::config {

vesk::config::Config& create_graphics_tab(const std::string& name);

// Every function below but build_refresh_rate_description throws std::runtime_error before
// create_graphics_tab.

// Hands the stored values (never pending ones) to zentil::renderer::set_graphics_config.
void apply_graphics_config();
// Flips the window mode and applies that one value at once, without writing the file.
void toggle_window_mode();
// Called by the renderer once its set-up has succeeded.
void set_msaa_support(bool sample_positions_supported);
// Called by the renderer when it sees a new display refresh rate other than 0.
void set_display_refresh_rate(uint32_t hz);
// The pending value when context is Pending, else the stored value.
vesk::config::ConfigValue get_graphics_option_value(const std::string& id, vesk::config::OptionChangeContext context);
// Sets the status text of ds_option for that resolution choice.
void update_downsampling_text(uint32_t resolution, vesk::config::OptionChangeContext context);
std::string build_refresh_rate_description(uint32_t hz);

} // namespace veskui::config
