#pragma once
// The General tab: input and debugging options, read while the program runs through getters
// that take the configuration's lock, so any thread may call them.
#include <string>

namespace vesk::config {
class Config;
}

namespace veskui::config {

// Each flag adds its option to the general config.
struct GeneralTabOptions {
    bool has_rumble = false;
    bool has_gyro = false;
    bool has_mouse_aim = false;
};

vesk::config::Config& create_general_tab(const GeneralTabOptions& options, const std::string& name);

// Each getter throws std::runtime_error before create_general_tab, and std::bad_variant_access
// for an option the config lacks (ask has_rumble_option / has_mouse_aim_option first).
bool has_rumble_option();
double get_rumble_strength();     // 0 to 100
bool has_mouse_aim_option();
double get_mouse_sensitivity();   // 0 to 100
double get_joystick_deadzone();   // 0 to 100
bool get_background_input_mode(); // true for "On"
bool get_debug_mode();

} // namespace veskui::config
