/*
 * Makes sure the application folder exists before any settings tab is created, then builds the
 * tabs and finalizes the configuration. A folder that cannot be created ends the program after a
 * message box.
 */
#include "veskiled/game_list.h"

#include "vesk/config_path.h"
#include "veskui/app_folder.h"
#include "veskui/config/config_registry.h"
#include "veskui/config/general_settings.h"
#include "veskui/config/graphics_settings.h"
#include "veskui/config/page_tabs.h"
#include "veskui/config/sound_settings.h"
#include "veskui/message_box.h"
#include "zentil/error_handling.h"

#include <filesystem>
#include <system_error>

void create_config_tabs() {
    const std::filesystem::path app_folder = veskui::get_app_folder_path();
    // An empty path skips folder creation, and the tabs are still built.
    if (!app_folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(app_folder, error);
        // A folder that already exists is not an error.
        if (error) {
            // No setting, save or mod could be kept.
            veskui::message_box(vesk::folder_error_text(app_folder, error).c_str());
            zentil::error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
        }
    }
    veskui::config::create_general_tab({.has_rumble = true, .has_gyro = true, .has_mouse_aim = true}, "General");
    veskui::config::create_controls_tab("Controls");
    veskui::config::create_graphics_tab("Graphics");
    veskui::config::create_sound_tab("Sound");
    veskui::config::create_mods_tab("Mods");
    // Must follow the last tab, since it completes the set created above.
    veskui::config::finalize();
}
