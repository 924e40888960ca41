/*
 * Builds the configuration with the ID "general" and reads single options back from it.
 * create_general_tab adds the rumble, gyro and mouse options only when the caller asks for them.
 * The getters first check that the configuration was created, then lock it and copy out the stored
 * value, with numbers clamped to their range. Reading an option that was left out throws
 * std::bad_variant_access, so has_rumble_option or has_mouse_aim_option should be asked first.
 */
#include "veskui/config/general_settings.h"

#include "registry_state.h"
#include "zentil/platform_defaults.h"

#include <stdexcept>

namespace veskui::config {

namespace {

// get_background_input_mode compares with the 1 used here for "On", so the two have to change
// together.
const vesk::config::EnumOptions background_input_options = {{0, "Off"}, {1, "On"}};

// Runs before the lookup in each helper below, so a missing setup is reported with the call that
// is needed and not just with an unknown ID.
void require_general_config() {
    if (!detail::is_created(detail::SettingsConfig::General)) {
        throw std::runtime_error("General config has not been created yet. Call create_general_tab() first.");
    }
}

// The stored value of one general option, read under the config's lock.
vesk::config::ConfigValue stored_general_value(const std::string& option_id) {
    require_general_config();
    // The lock lasts until the value has been copied into the result, so the caller can use it
    // without locking.
    std::lock_guard lock(get_config_mutex("general"));
    return get_config("general").get_option_value(option_id);
}

// A general number option's stored value within its range, read under the config's lock.
double stored_general_number(const std::string& option_id) {
    require_general_config();
    std::lock_guard lock(get_config_mutex("general"));
    return detail::stored_number_in_range(get_config("general"), option_id);
}

// False means the tab was created without this option; a tab that was not created at all throws
// instead.
bool general_has_option(const std::string& option_id) {
    require_general_config();
    std::lock_guard lock(get_config_mutex("general"));
    return get_config("general").has_option(option_id);
}

} // namespace

vesk::config::Config& create_general_tab(const GeneralTabOptions& options, const std::string& name) {
    detail::mark_created(detail::SettingsConfig::General);
    // Without confirmation, changes are saved when the tab closes and no prompt is shown.
    vesk::config::Config& config = create_config_tab(name, "general", false);
    config.add_bool_option("debug_mode", "Debug Mode", "Enables debugging features.", false, true);
    if (options.has_rumble) {
        config.add_percent_option("rumble_strength", "Rumble Strength",
                                  "Controls the strength of rumble when using a controller that supports it. "
                                  "<b>Setting this to zero will disable rumble.</b>",
                                  25);
    }
    if (options.has_gyro) {
        config.add_percent_option(
            "gyro_sensitivity", "Gyro Sensitivity",
            "Controls the sensitivity of gyro aiming when using items in first person for controllers that support "
            "it. <b>Setting this to zero will disable gyro.</b><br /><br /><b>Note: To recalibrate controller gyro, set "
            "the controller down on a still, flat surface for 5 seconds.</b>",
            25);
    }
    // The default is 50 when the platform flag is set and 0 otherwise, which by the option's own
    // text leaves mouse aiming off.
    if (options.has_mouse_aim) {
        config.add_percent_option(
            "mouse_sensitivity", "Mouse Sensitivity",
            "Controls the sensitivity of mouse aiming when using items in first person. <b>Setting this to zero will "
            "disable mouse aiming.</b><br /><br /><b>Note: This option does not allow mouse buttons to activate "
            "items. Mouse aiming is intended to be used with inputs that are mapped to mouse movement, such as gyro "
            "on Steam Deck.</b>",
            zentil::is_platform_default_flag_set() ? 50 : 0);
    }
    config.add_percent_option("joystick_deadzone", "Joystick Deadzone", "Applies a deadzone to joystick inputs.", 5);
    config.add_enum_option("background_input_mode", "Background Input Mode",
                           "Allows the game to read controller input when out of focus.<br/><b>This setting does not "
                           "affect keyboard input.</b>",
                           background_input_options, 1);
    return config;
}

bool has_rumble_option() { return general_has_option("rumble_strength"); }

// The number is handed out as stored, without scaling it to a fraction here.
double get_rumble_strength() { return stored_general_number("rumble_strength"); }

bool has_mouse_aim_option() { return general_has_option("mouse_sensitivity"); }

double get_mouse_sensitivity() { return stored_general_number("mouse_sensitivity"); }

double get_joystick_deadzone() { return stored_general_number("joystick_deadzone"); }

bool get_background_input_mode() { return std::get<uint32_t>(stored_general_value("background_input_mode")) == 1; }

bool get_debug_mode() { return std::get<bool>(stored_general_value("debug_mode")); }

} // namespace veskui::config
