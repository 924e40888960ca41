#include "frontend_fake.h"

#include "veskui/assign_players_modal.h"
#include "veskui/config/config_modal.h"
#include "veskui/config/general_settings.h"
#include "veskui/config/graphics_settings.h"
#include "veskui/config_page_controls.h"
#include "veskui/dropped_files.h"
#include "veskui/mod_menu.h"
#include "veskui/ui_contexts.h"
#include "veskui/ui_input.h"

namespace frontend_fake {

State& state() {
    static State instance;
    return instance;
}

void reset() {
    state() = State{};
}

} // namespace frontend_fake

using frontend_fake::state;

namespace veskui {

void queue_event(const SDL_Event& event) { state().queued.push_back(event); }
void activate_mouse() { ++state().mouse_activations; }
bool is_mouse_active() { return state().mouse_active; }
bool is_context_taking_input() { return state().context_taking_input; }
void open_quit_game_prompt() { ++state().quit_prompts; }
void drop_files(const std::vector<std::filesystem::path>& paths) { state().drops.push_back(paths); }
void close_assign_players_modal() { ++state().modal_closes; }
void ConfigPageControls::request_update_of_live_page() { ++state().page_updates; }
void update_mod_menu() { ++state().mod_menu_updates; }

} // namespace veskui

namespace veskui::config {

bool has_rumble_option() { return state().has_rumble; }
double get_rumble_strength() { return state().rumble_strength; }
double get_joystick_deadzone() { return state().joystick_deadzone; }
bool has_mouse_aim_option() { return state().has_mouse_aim; }
double get_mouse_sensitivity() { return state().mouse_sensitivity; }
void toggle_window_mode() { ++state().window_mode_toggles; }
void save_shown_tab() { ++state().shown_tab_saves; }

} // namespace veskui::config
