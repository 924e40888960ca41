#include "veskui/launcher.h"

#include "veskui/element.h"
#include "veskui/label.h"
#include "veskui/theme.h"
#include "veskui/document.h"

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
ContextId launcher_context = ContextId::null();

// A full-window panel with one column per game: its name over its options' texts.
void build_launcher_document(ContextId context, const LauncherMenu& menu) {
    Element* panel = context.create_element(context.get_root_element(), 0, "div", false);
    panel->set_position(Position::Absolute);
    panel->set_inset(0, Unit::Px);
    panel->set_display(Display::Flex);
    panel->set_flex_direction(FlexDirection::Row);
    panel->set_justify_content(JustifyContent::Center);
    panel->set_align_items(AlignItems::Center);
    panel->set_background_color_theme(static_cast<int>(ThemeColor::Background1));
    for (const std::unique_ptr<GameOptionsMenu>& game : menu.game_options_menus()) {
        Element* column = context.create_element(panel, 0, "div", false);
        column->set_display(Display::Flex);
        column->set_flex_direction(FlexDirection::Column);
        column->set_padding(32, Unit::Dp);
        create_element<Label>(context, column, game->display_name(), LabelStyle::Huge);
        for (const GameOption& option : game->options()) {
            create_element<Label>(context, column, option.text, LabelStyle::Large);
        }
    }
}

} // namespace

void set_launcher_init_callback(LauncherCallback callback) {
    std::lock_guard lock(launcher_mutex);
    init_callback = std::move(callback);
}

void set_launcher_update_callback(LauncherCallback callback) {
    std::lock_guard lock(launcher_mutex);
    update_callback = std::move(callback);
}

void init_launcher() {
    std::shared_ptr<LauncherMenu> menu = std::make_shared<LauncherMenu>();
    LauncherCallback init;
    {
        std::lock_guard lock(launcher_mutex);
        init = init_callback;
    }
    if (init) init(*menu);
    const ContextId context = create_context();
    context.open();
    build_launcher_document(context, *menu);
    context.close();
    std::lock_guard lock(launcher_mutex);
    launcher = std::move(menu);
    launcher_context = context;
}

void update_launcher() {
    std::shared_ptr<LauncherMenu> menu;
    LauncherCallback update;
    {
        std::lock_guard lock(launcher_mutex);
        menu = launcher;
        update = update_callback;
    }
    if (menu && update) update(*menu);
}

ContextId get_launcher_context() {
    std::lock_guard lock(launcher_mutex);
    return launcher_context;
}

} // namespace veskui
