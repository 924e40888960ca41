/*
 * Builds the "sound" configuration with its one percent option and reads the volume back under the
 * lock, clamped to its range.
 */
#include "veskui/config/sound_settings.h"

#include "registry_state.h"

#include <stdexcept>

namespace veskui::config {

vesk::config::Config& create_sound_tab(const std::string& name) {
    detail::mark_created(detail::SettingsConfig::Sound);
    // Without confirmation, a changed volume is written when the tab closes.
    vesk::config::Config& config = create_config_tab(name, "sound", false);
    config.add_percent_option("main_volume", "Main Volume", "Controls the main volume of the game.", 100);
    return config;
}

double get_main_volume() {
    if (!detail::is_created(detail::SettingsConfig::Sound)) {
        throw std::runtime_error("sound config has not been created yet. Call create_sound_tab() first.");
    }
    std::lock_guard lock(get_config_mutex("sound"));
    return detail::stored_number_in_range(get_config("sound"), "main_volume");
}

} // namespace veskui::config
