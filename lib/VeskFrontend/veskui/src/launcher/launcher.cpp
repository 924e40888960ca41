#include "veskui/launcher.h"

#include "veskui/ui_contexts.h"

#include <mutex>

namespace veskui {

GameOptionsMenu::GameOptionsMenu(std::string game_id, std::string mod_game_id, std::string display_name,
                                 std::vector<Thumbnail> thumbnails)
    : game_id_(std::move(game_id)), mod_game_id_(std::move(mod_game_id)), display_name_(std::move(display_name)),
      thumbnails_(std::move(thumbnails)) {}

const GameOption& GameOptionsMenu::add(GameOption option) {
    options_.push_back(std::move(option));
    return options_.back();
}

const GameOption& GameOptionsMenu::add_start_game_or_load_rom_option(const std::string& load_text,
                                                                     const std::string& start_text) {
    return add({GameOptionKind::StartGameOrLoadRom, start_text, load_text});
}
const GameOption& GameOptionsMenu::add_setup_controls_option(const std::string& text) {
    return add({GameOptionKind::SetupControls, text, {}});
}
const GameOption& GameOptionsMenu::add_settings_option(const std::string& text) {
    return add({GameOptionKind::Settings, text, {}});
}
const GameOption& GameOptionsMenu::add_mods_option(const std::string& text) { return add({GameOptionKind::Mods, text, {}}); }
const GameOption& GameOptionsMenu::add_exit_option(const std::string& text) { return add({GameOptionKind::Exit, text, {}}); }

GameOptionsMenu& LauncherMenu::add_game_options_menu(const std::string& game_id, const std::string& mod_game_id,
                                                     const std::string& display_name, std::vector<Thumbnail> thumbnails) {
    menus_.push_back(std::make_unique<GameOptionsMenu>(game_id, mod_game_id, display_name, std::move(thumbnails)));
    return *menus_.back();
}

namespace {

std::mutex launcher_mutex;
LauncherCallback init_callback;
LauncherCallback update_callback;
std::shared_ptr<LauncherMenu> launcher;

} // namespace

void set_launcher_init_callback(LauncherCallback callback) {
    std::lock_guard lock(launcher_mutex);
    init_callback = std::move(callback);
}

void set_launcher_update_callback(LauncherCallback callback) {
    std::lock_guard lock(launcher_mutex);
    update_callback = std::move(callback);
}

void show_launcher() {
    std::shared_ptr<LauncherMenu> menu;
    LauncherCallback init;
    {
        std::lock_guard lock(launcher_mutex);
        if (!launcher) {
            launcher = std::make_shared<LauncherMenu>();
            init = init_callback;
        }
        menu = launcher;
    }
    if (init) init(*menu);
    show_context([menu] {
        LauncherCallback update;
        {
            std::lock_guard lock(launcher_mutex);
            update = update_callback;
        }
        if (update) update(*menu);
    });
}

} // namespace veskui
