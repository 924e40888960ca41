#include "veskiled/game_list.h"

#include "veskui/app_folder.h"
#include "veskui/config/config_registry.h"
#include "veskui/config/general_settings.h"
#include "veskui/config/graphics_settings.h"
#include "veskui/config/page_tabs.h"
#include "veskui/config/sound_settings.h"

#include <filesystem>

void create_config_tabs() {
    const std::filesystem::path app_folder = veskui::get_app_folder_path();
    if (!app_folder.empty()) {
        std::filesystem::create_directories(app_folder);
    }
    veskui::config::create_general_tab({.has_rumble = true, .has_gyro = true, .has_mouse_aim = true}, "General");
    veskui::config::create_controls_tab("Controls");
    veskui::config::create_graphics_tab("Graphics");
    veskui::config::create_sound_tab("Sound");
    veskui::config::create_mods_tab("Mods");
    veskui::config::finalize();
}
