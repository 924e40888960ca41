/*
 * Builds the launcher screen and carries each choice on it to the ROM dialog, the game mode menu,
 * the settings or the game itself. init_launcher creates the context and menu, publishes both
 * under a mutex, then lets the init callback fill the menu or adds default options for the first
 * registered game. update_launcher later reopens that context for the update callback. The start
 * option checks whether a valid ROM is present: without one it asks for a file, with one it opens
 * the mode menu or starts directly. Functions that create elements use the current context, so one
 * must be open when they are called.
 */
#include "veskui/launcher.h"
#include "../widgets/control_states.h"

#include "veskui/app_folder.h"
#include "veskui/config/config_modal.h"
#include "veskui/document.h"
#include "veskui/game_mod_id.h"
#include "veskui/game_mode_menu.h"
#include "veskui/label.h"
#include "veskui/message_box.h"
#include "veskui/program_config.h"
#include "veskui/pseudo_border.h"
#include "veskui/theme.h"
#include "veskui/ui_contexts.h"

#include "vesk/current_game.h"
#include "vesk/game_registry.h"
#include "vesk/mod_facade.h"
#include "vesk/rom_store.h"
#include "vesk/version.h"

#include <mutex>

namespace veskui {

namespace {

// Id for the style members of an option, which are constructed directly instead of being created
// through a context.
constexpr ResourceId unregistered{0xFFFFFFFF};
// These bits mirror the cases in GameOption::process_event; the two have to be changed together.
constexpr uint32_t option_events = event_mask(EventType::Click) | event_mask(EventType::Focus) |
                                   event_mask(EventType::Hover) | event_mask(EventType::Enable) |
                                   event_mask(EventType::Update);

int theme_index(ThemeColor color) { return static_cast<int>(color); }

// Maps a placement to the title's alignment: 0 is the start, 2 the end, and any other value,
// including the default launcher's 1, is centred.
JustifyContent justify_for(int32_t placement) {
    switch (placement) {
    case 0: return JustifyContent::FlexStart;
    case 2: return JustifyContent::FlexEnd;
    default: return JustifyContent::Center;
    }
}

// Guards the four variables below. Callbacks are copied out under the lock and run after it is
// released, so they may call functions here that take it again.
std::mutex launcher_mutex;
std::function<void(LauncherMenu*)> init_callback;
std::function<void(LauncherMenu*)> update_callback;
LauncherMenu* launcher_menu = nullptr;
ContextId launcher_context = ContextId::null();

} // namespace

// ---- LauncherMenu -----------------------------------------------------------------------------

LauncherMenu::LauncherMenu(ResourceId id, Element* parent, ContextId context)
    : Element(id, parent, 0, "div", false), context(context) {
    set_position(Position::Relative);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    set_background_color_theme(theme_index(ThemeColor::Background1));

    // The background is created before the title and options, so they come later in the document
    // and are drawn over it.
    background = context.create_element(this, 0, "div", false);
    background->set_position(Position::Absolute);
    background->set_top(0, Unit::Dp);
    background->set_left(0, Unit::Dp);
    background->set_width(100, Unit::Percent);
    background->set_height(100, Unit::Percent);

    title_box = context.create_element(this, 0, "div", false);
    title_box->set_position(Position::Absolute);
    title_box->set_top(25, Unit::Percent);
    title_box->set_left(50, Unit::Percent);
    // Moves the box back by half its own size, so its centre, not its corner, sits at 50% across
    // and 25% down.
    title_box->set_translate_2D(-50, -50, Unit::Percent);
    title_box->set_width_auto();
    title_box->set_height_auto();
    Label* title = create_element<Label>(context, title_box, programconfig::get_program_name(), 0);
    title->set_color_theme(theme_index(ThemeColor::Primary));

    option_area = context.create_element(this, 0, "div", false);
    option_area->set_position(Position::Absolute);
    option_area->set_inset(24, Unit::Dp);

    version_label =
        create_element<Label>(context, this, "v" + vesk::get_project_version().to_string(), LabelStyle::Normal);
    version_label->set_position(Position::Absolute);
    version_label->set_bottom(4, Unit::Dp);
    version_label->set_left(4, Unit::Dp);
}

LauncherMenu::~LauncherMenu() = default;

GameOptionsMenu* LauncherMenu::add_game_options_menu(const std::string& game_id, const std::string& mod_game_id,
                                                     const std::string& display_name, ThumbnailView thumbnail,
                                                     int32_t placement) {
    // One options menu exists at a time; adding another removes the previous one from the area, so
    // pointers to the old menu must not be kept.
    if (options_menu != nullptr) {
        option_area->remove_child(options_menu->get_resource_id(), false);
    }
    GameOptionsMenu* menu = create_element<GameOptionsMenu>(get_current_context(), option_area, game_id, mod_game_id,
                                                            display_name, thumbnail, placement);
    // Sets the shared id right away, so mod lookups refer to this game before any option is
    // pressed.
    update_game_mod_id(mod_game_id);
    options_menu = menu;
    return menu;
}

// Swaps the options for the mode menu; GameModeMenu::close does the reverse.
void LauncherMenu::show_game_mode_menu(const std::string& game_id, const std::string& display_name,
                                       ThumbnailView thumbnail) {
    if (options_menu != nullptr) {
        options_menu->hide();
    }
    if (game_mode_menu == nullptr) {
        // Created on first use and then reused. Its parent must be this launcher, because
        // GameModeMenu::close casts its parent to find the options to show again. set_game makes
        // it visible, both the first time and later.
        game_mode_menu = create_element<GameModeMenu>(get_current_context(), this);
    }
    game_mode_menu->set_game(game_id, display_name, thumbnail);
}

// ---- GameOptionsMenu --------------------------------------------------------------------------

GameOptionsMenu::GameOptionsMenu(ResourceId id, Element* parent, std::string game_id, std::string mod_game_id,
                                 std::string display_name, ThumbnailView thumbnail, int32_t placement)
    : Element(id, parent, 0, "div", false), game_id(std::move(game_id)), mod_game_id(std::move(mod_game_id)),
      display_name(std::move(display_name)), thumbnail(thumbnail), placement(placement) {
    // The parameter was moved from in the initialiser list, so the member is read through this->.
    // The result is kept in has_rom, which changes only when a ROM is stored successfully.
    has_rom = vesk::is_rom_valid(this->game_id);
    set_position(Position::Absolute);
    set_display(Display::Flex);
    set_height_auto();
    set_width(50, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_gap(8, Unit::Dp);
    set_align_items(AlignItems::Center);
    set_as_navigation_container(NavigationType::Vertical);
    set_nav_wrapping(true);
    // Placement 0 is the lower left, 1 the middle and 2 the lower right. For 1, the left edge
    // starts at 50% and moves back half the menu's own 50% width, landing at 25% of the area.
    // Other values set no offsets.
    switch (placement) {
    case 0:
        set_left(24, Unit::Dp);
        set_bottom(24, Unit::Dp);
        break;
    case 1:
        set_left(50, Unit::Percent);
        set_bottom(25, Unit::Percent);
        set_translate_2D(-50, 0, Unit::Percent);
        break;
    case 2:
        set_right(24, Unit::Dp);
        set_bottom(24, Unit::Dp);
        break;
    default: break;
    }
}

GameOptionsMenu::~GameOptionsMenu() = default;

GameOption* GameOptionsMenu::add_option(const std::string& title, std::function<void()> pressed) {
    // The menu's placement goes to each option, so titles align with the side the menu sits on.
    GameOption* option = create_element<GameOption>(get_current_context(), this, title, std::move(pressed), placement);
    options.push_back(option);
    return option;
}

GameOption* GameOptionsMenu::add_start_game_or_load_rom_option(const std::string& load_text,
                                                               const std::string& start_text) {
    // Added without a callback because the callback needs the option's pointer, which exists only
    // after this call.
    GameOption* option = add_option(has_rom ? start_text : load_text, {});
    option->set_as_primary_focus(true);
    get_current_context().set_autofocus_element(option);
    // start_text is captured by value, as the title may still be the load text and has to change
    // once a ROM is stored.
    option->set_pressed_callback([this, option, start_text] { start_pressed(option, start_text); });
    // GameModeMenu::close uses this to put focus back on the option.
    start_option = option;
    return option;
}

void GameOptionsMenu::start_pressed(GameOption* option, const std::string& start_text) {
    if (has_rom) {
        // The mode menu reads the shared id to list mods, and another game may have set it since
        // this menu was built.
        update_game_mod_id(mod_game_id);
        // With at least one mod counted for the game the player picks a mode first; with none the
        // game starts at once with the empty mode id.
        if (vesk::mods::count_game_mods(mod_game_id, false) > 0) {
            LauncherMenu* launcher = nullptr;
            {
                std::lock_guard lock(launcher_mutex);
                launcher = launcher_menu;
            }
            launcher->show_game_mode_menu(game_id, display_name, thumbnail);
        } else {
            vesk::start_game(game_id, "");
            hide_all_contexts_at_game_picture();
        }
        return;
    }
    // Storing a ROM only turns the option into the start option; the game starts on the next
    // press. The callback holds this and option, so both must still exist when the dialog answers.
    select_rom([this, option, start_text](bool stored) {
        if (!stored) {
            return;
        }
        has_rom = true;
        const ContextId context = get_launcher_context();
        // The dialog may answer with or without the launcher's context open, so it is opened only
        // if needed, and closed only if opened here.
        const bool opened = context.open_if_not_open();
        option->set_title(start_text);
        if (opened) {
            context.close();
        }
    });
}

namespace {

// The console's three byte orders of a cartridge image, in either case.
const std::vector<platform::FileDialogFilter> rom_filters = {
    {"ROM images", "z64,n64,v64,Z64,N64,V64"},
    {"All files", "*"},
};

} // namespace

// Calls done once per dialog: false when the player cancels, true when the ROM is accepted, and
// false after a message when it is rejected. Cancelling shows no message.
void GameOptionsMenu::select_rom(std::function<void(bool)> done) {
    open_file_dialog([this, done](bool chosen, const std::filesystem::path& path) {
        if (!chosen) {
            done(false);
            return;
        }
        const vesk::RomCheckResult result = vesk::select_rom(path, game_id);
        if (result == vesk::RomCheckResult::Ok) {
            done(true);
            return;
        }
        message_box(vesk::rom_check_result_message(result));
        done(false);
    }, rom_filters);
}

GameOption* GameOptionsMenu::add_settings_tab_option(const std::string& text, const std::string& tab_id) {
    return add_option(text, [this, tab_id] {
        // The shared id is set first so the settings screen works on this game's mods.
        update_game_mod_id(mod_game_id);
        config::open_tab(tab_id);
        // The contexts are hidden before the settings are opened; in the other order this call
        // would hide the settings as well.
        hide_all_contexts();
        config::open();
    });
}

GameOption* GameOptionsMenu::add_setup_controls_option(const std::string& text) {
    return add_settings_tab_option(text, "controls");
}
GameOption* GameOptionsMenu::add_settings_option(const std::string& text) { return add_settings_tab_option(text, "general"); }
GameOption* GameOptionsMenu::add_mods_option(const std::string& text) { return add_settings_tab_option(text, "mods"); }
// Passes the quit function itself as the callback, so nothing is captured.
GameOption* GameOptionsMenu::add_exit_option(const std::string& text) { return add_option(text, vesk::quit); }

// ---- GameOption -------------------------------------------------------------------------------

GameOption::GameOption(ResourceId id, Element* parent, std::string title, std::function<void()> pressed,
                       int32_t placement)
    : Element(id, parent, option_events, "button", false), title(std::move(title)),
      pressed_callback(std::move(pressed)), hover_style(unregistered), focus_style(unregistered),
      disabled_style(unregistered), hover_disabled_style(unregistered) {
    set_opacity(1);
    set_cursor(Cursor::Pointer);
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    set_justify_content(justify_for(placement));
    set_height_auto();
    set_width(100, Unit::Percent);
    set_padding(16, Unit::Dp);
    set_border_radius(8, Unit::Dp);
    set_background_color_theme(theme_index(ThemeColor::Transparent));
    set_color_theme(theme_index(ThemeColor::TextDim));
    // Uses the member because the parameter of the same name has been moved from.
    title_label = create_element<Label>(get_current_context(), this, this->title, 3);

    hover_style.set_background_color_theme(theme_index(ThemeColor::Elevated));
    hover_style.set_color_theme(theme_index(ThemeColor::TextActive));
    focus_style.set_background_color_theme(theme_index(ThemeColor::Elevated));
    focus_style.set_color_theme(theme_index(ThemeColor::TextActive));
    disabled_style.set_opacity(0.5f);
    disabled_style.set_background_color_theme(theme_index(ThemeColor::Transparent));
    // Takes a disabled option out of the tab order, so navigation passes over it.
    disabled_style.set_tab_index_none();
    disabled_style.set_cursor(Cursor::None);
    hover_disabled_style.set_opacity(0.5f);
    hover_disabled_style.set_background_color_theme(theme_index(ThemeColor::Transparent));
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    // Applies when both states are on, and keeps the background transparent so a disabled option
    // does not light up under the pointer.
    add_style_for_states(&hover_disabled_style, {"hover", "disabled"});
}

GameOption::~GameOption() = default;

void GameOption::set_title(const std::string& text) {
    // The stored title and the label are separate copies and must change together.
    title = text;
    title_label->set_text(text);
}

void GameOption::set_pressed_callback(std::function<void()> pressed) { pressed_callback = std::move(pressed); }

void GameOption::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        // Clicks on a disabled option are dropped, as are clicks while no callback has been set.
        if (is_enabled() && pressed_callback) {
            pressed_callback();
        }
        break;
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.payload).active;
        set_style_enabled("focus", active);
        // Only gaining focus starts the pulse; after a loss, the pending update finds the style
        // off and stops.
        if (active) {
            queue_update();
        }
        break;
    }
    case EventType::Hover:
    case EventType::Enable:
        show_hover_or_enabled_state(*this, event);
        break;
    case EventType::Update:
        // Each update recolours the style, reapplies it and queues the next, for as long as the
        // option has focus.
        if (is_style_enabled("focus")) {
            focus_style.set_color(get_pulse_color(750));
            apply_styles();
            queue_update();
        }
        break;
    default: break;
    }
}

// ---- the launcher's context -------------------------------------------------------------------

GameOptionsMenu* add_default_game_options(LauncherMenu* launcher, const GameEntry& game) {
    // Placement 1 puts the menu in the middle with centred titles.
    GameOptionsMenu* options =
        launcher->add_game_options_menu(game.game_id, game.mod_game_id, game.display_name, game.thumbnail_bytes, 1);
    update_game_mod_id(game.mod_game_id);
    // The first text is used while no valid ROM is stored, the second afterwards.
    options->add_start_game_or_load_rom_option("Load ROM", "Start Game");
    options->add_setup_controls_option("Controls");
    options->add_settings_option("Settings");
    options->add_mods_option("Mods");
    options->add_exit_option("Exit");
    return options;
}

void set_launcher_init_callback(std::function<void(LauncherMenu*)> callback) {
    // The callback is read once, in init_launcher, so setting it later has no effect on a launcher
    // already built.
    std::lock_guard lock(launcher_mutex);
    init_callback = std::move(callback);
}

void set_launcher_update_callback(std::function<void(LauncherMenu*)> callback) {
    // Takes effect at the next update_launcher; an update already running finishes with its own
    // copy of the old callback.
    std::lock_guard lock(launcher_mutex);
    update_callback = std::move(callback);
}

void init_launcher() {
    const ContextId context = create_context();
    context.open();
    LauncherMenu* menu = create_element<LauncherMenu>(context, context.get_root_element(), context);
    std::function<void(LauncherMenu*)> init;
    {
        // Published before the init callback runs, so that callback can already reach the context
        // through get_launcher_context.
        std::lock_guard lock(launcher_mutex);
        launcher_context = context;
        launcher_menu = menu;
        init = init_callback;
    }
    // An init callback replaces the default options completely. With neither a callback nor a
    // registered game, the launcher shows no options.
    if (init) {
        init(menu);
    } else if (const GameEntry* game = vesk::first_registered_game()) {
        add_default_game_options(menu, *game);
    }
    context.close();
}

void update_launcher() {
    ContextId context = ContextId::null();
    LauncherMenu* menu = nullptr;
    std::function<void(LauncherMenu*)> update;
    {
        std::lock_guard lock(launcher_mutex);
        context = launcher_context;
        menu = launcher_menu;
        update = update_callback;
    }
    // Before init_launcher there is neither a menu nor a usable context, so updates do nothing.
    if (menu == nullptr) {
        return;
    }
    // The context is open while the callback runs, so it can create and change elements directly.
    context.open();
    if (update) {
        update(menu);
    }
    context.close();
}

ContextId get_launcher_context() {
    // Returns the null context until init_launcher has run.
    std::lock_guard lock(launcher_mutex);
    return launcher_context;
}

} // namespace veskui
