#pragma once
// The launcher: the program's first screen, a full-window context with the program name, one
// column of options for a game and the program version. The program entry fills it through the
// init hook and drives it through the update hook, run on every frame in which it is shown.
#include "veskui/element.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

struct GameEntry;

namespace veskui {

class GameModeMenu;
class GameOption;
class GameOptionsMenu;

// Encoded image bytes owned elsewhere; they must outlive the element holding the view.
using ThumbnailView = std::span<const uint8_t>;

class LauncherMenu : public Element {
public:
    LauncherMenu(ResourceId id, Element* parent, ContextId context);
    ~LauncherMenu() override;
    std::string_view get_type_name() override { return "LauncherMenu"; }

    // Placement 0 bottom-left, 1 centred, 2 bottom-right. A second column only replaces the
    // first as the launcher's column; the first stays where it is.
    GameOptionsMenu* add_game_options_menu(const std::string& game_id, const std::string& mod_game_id,
                                           const std::string& display_name, ThumbnailView thumbnail,
                                           int32_t placement);
    // Hides the option column and shows the game-mode menu for the game.
    void show_game_mode_menu(const std::string& game_id, const std::string& display_name, ThumbnailView thumbnail);

    GameOptionsMenu* get_options_menu() const { return options_menu; }
    GameModeMenu* get_game_mode_menu() const { return game_mode_menu; }
    Element* get_title_box() const { return title_box; }
    Element* get_version_label() const { return version_label; }

private:
    Element* background = nullptr;
    Element* option_area = nullptr;
    Element* version_label = nullptr;
    Element* title_box = nullptr;
    GameOptionsMenu* options_menu = nullptr;
    GameModeMenu* game_mode_menu = nullptr;
    ContextId context;
};

class GameOptionsMenu : public Element {
public:
    GameOptionsMenu(ResourceId id, Element* parent, std::string game_id, std::string mod_game_id,
                    std::string display_name, ThumbnailView thumbnail, int32_t placement);
    ~GameOptionsMenu() override;
    std::string_view get_type_name() override { return "GameOptionsMenu"; }

    // Titled start_text while the game has a valid ROM, else load_text.
    GameOption* add_start_game_or_load_rom_option(const std::string& load_text, const std::string& start_text);
    GameOption* add_setup_controls_option(const std::string& text);
    GameOption* add_settings_option(const std::string& text);
    GameOption* add_mods_option(const std::string& text);
    GameOption* add_exit_option(const std::string& text);

    const std::vector<GameOption*>& get_options() const { return options; }
    GameOption* get_start_option() const { return start_option; }
    bool get_has_rom() const { return has_rom; }

private:
    GameOption* add_option(const std::string& title, std::function<void()> pressed);
    void select_rom(std::function<void(bool)> done);
    void start_pressed(GameOption* option, const std::string& start_text);
    GameOption* add_settings_tab_option(const std::string& text, const std::string& tab_id);

    std::vector<GameOption*> options;
    GameOption* start_option = nullptr;
    std::string game_id;
    std::string mod_game_id;
    std::string display_name;
    ThumbnailView thumbnail;
    bool has_rom = false;
    int32_t placement = 1;
};

class GameOption : public Element {
public:
    GameOption(ResourceId id, Element* parent, std::string title, std::function<void()> pressed, int32_t placement);
    ~GameOption() override;
    std::string_view get_type_name() override { return "GameOption"; }
    void process_event(const Event& event) override;

    void set_title(const std::string& text);
    void set_pressed_callback(std::function<void()> pressed);
    const std::string& get_title() const { return title; }
    Element* get_title_label() const { return title_label; }

private:
    std::string title;
    std::function<void()> pressed_callback;
    Element* title_label = nullptr;
    Style hover_style;
    Style focus_style;
    Style disabled_style;
    Style hover_disabled_style;
};

// Adds the game's centred option column with the five launcher options ("Load ROM" or "Start
// Game", "Controls", "Settings", "Mods", "Exit") and makes its mod game id the current one.
GameOptionsMenu* add_default_game_options(LauncherMenu* launcher, const GameEntry& game);

// Set by the program entry before the runtime starts. Without an init hook the launcher gets
// the default options of the first registered game, and nothing when no game is registered.
void set_launcher_init_callback(std::function<void(LauncherMenu*)> callback);
void set_launcher_update_callback(std::function<void(LauncherMenu*)> callback);

// UI start-up: builds the launcher's context, running the init hook once.
void init_launcher();
// Runs the update hook with the launcher's context open; the UI frame calls it while the
// launcher is shown.
void update_launcher();
// Null before init_launcher.
ContextId get_launcher_context();

} // namespace veskui
