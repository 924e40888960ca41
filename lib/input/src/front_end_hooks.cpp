#include "veskinput/front_end_hooks.h"

#include "front_end.h"

namespace veskinput {
namespace {

FrontEndHooks hooks;

// Calls the hook when there is one.
template <typename... Params, typename... Args>
void tell(void (*hook)(Params...), Args&&... args) {
    if (hook != nullptr) hook(static_cast<Args&&>(args)...);
}

// The hook's answer, or fallback without one.
template <typename Result>
Result ask(Result (*hook)(), Result fallback) {
    return hook != nullptr ? hook() : fallback;
}

} // namespace

void set_front_end_hooks(const FrontEndHooks& registered) { hooks = registered; }

const FrontEndHooks& get_front_end_hooks() { return hooks; }

namespace front_end {

void queue_event(const SDL_Event& event) { tell(hooks.queue_event, event); }
bool is_context_taking_input() { return ask(hooks.is_context_taking_input, false); }
bool is_mouse_active() { return ask(hooks.is_mouse_active, false); }
void activate_mouse() { tell(hooks.activate_mouse); }
bool has_quit_game_prompt() { return hooks.open_quit_game_prompt != nullptr; }
void open_quit_game_prompt() { tell(hooks.open_quit_game_prompt); }
void drop_files(const std::vector<std::filesystem::path>& paths) { tell(hooks.drop_files, paths); }
void update_mod_menu() { tell(hooks.update_mod_menu); }
void close_assign_players_modal() { tell(hooks.close_assign_players_modal); }
void request_update_of_live_page() { tell(hooks.request_update_of_live_page); }

void toggle_window_mode() { tell(hooks.toggle_window_mode); }
void save_shown_tab() { tell(hooks.save_shown_tab); }
// A strength of 0 turns rumble off and a sensitivity of 0 mouse aim; a deadzone of 0 leaves the
// stick as read.
bool has_rumble_option() { return ask(hooks.has_rumble_option, false); }
double get_rumble_strength() { return ask(hooks.get_rumble_strength, 0.0); }
double get_joystick_deadzone() { return ask(hooks.get_joystick_deadzone, 0.0); }
bool has_mouse_aim_option() { return ask(hooks.has_mouse_aim_option, false); }
double get_mouse_sensitivity() { return ask(hooks.get_mouse_sensitivity, 0.0); }

} // namespace front_end
} // namespace veskinput
