#pragma once
// The launcher: one column of options per game, built by the program's init hook and refreshed
// through its update hook on every UI frame while the launcher is shown. The UI shows it in the
// first frame in which nothing is shown and no game has started.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "veskui/ui_context.h"

namespace veskui {

enum class GameOptionKind {
    StartGameOrLoadRom,
    SetupControls,
    Settings,
    Mods,
    Exit,
};

struct GameOption {
    GameOptionKind kind;
    std::string text;       // start text of StartGameOrLoadRom
    std::string load_text;  // StartGameOrLoadRom only
};

struct Thumbnail {
    const uint8_t* bytes;
    size_t size;
};

class GameOptionsMenu {
public:
    GameOptionsMenu(std::string game_id, std::string mod_game_id, std::string display_name,
                    std::vector<Thumbnail> thumbnails);

    // Shows start_text when the game has a valid stored ROM, else load_text.
    const GameOption& add_start_game_or_load_rom_option(const std::string& load_text, const std::string& start_text);
    const GameOption& add_setup_controls_option(const std::string& text);
    const GameOption& add_settings_option(const std::string& text);
    const GameOption& add_mods_option(const std::string& text);
    const GameOption& add_exit_option(const std::string& text);

    const std::string& game_id() const { return game_id_; }
    const std::string& mod_game_id() const { return mod_game_id_; }
    const std::string& display_name() const { return display_name_; }
    const std::vector<Thumbnail>& thumbnails() const { return thumbnails_; }
    const std::vector<GameOption>& options() const { return options_; }

private:
    const GameOption& add(GameOption option);

    std::string game_id_;
    std::string mod_game_id_;
    std::string display_name_;
    std::vector<Thumbnail> thumbnails_;
    std::vector<GameOption> options_;
};

class LauncherMenu {
public:
    GameOptionsMenu& add_game_options_menu(const std::string& game_id, const std::string& mod_game_id,
                                           const std::string& display_name, std::vector<Thumbnail> thumbnails);
    const std::vector<std::unique_ptr<GameOptionsMenu>>& game_options_menus() const { return menus_; }

private:
    std::vector<std::unique_ptr<GameOptionsMenu>> menus_;
};

using LauncherCallback = std::function<void(LauncherMenu&)>;
void set_launcher_init_callback(LauncherCallback callback);
void set_launcher_update_callback(LauncherCallback callback);

// UI start-up: builds the launcher's context, running the init hook once.
void init_launcher();
// Runs the update hook; the UI frame calls it while the launcher is shown.
void update_launcher();
// Null before init_launcher.
ContextId get_launcher_context();

} // namespace veskui
