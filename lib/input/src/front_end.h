#pragma once
// Input's calls into the front end, through its registered hooks (veskinput/front_end_hooks.h).
// Each does what input alone can do when its hook is null.
#include <filesystem>
#include <vector>

union SDL_Event;

namespace veskinput::front_end {

void queue_event(const SDL_Event& event);
bool is_context_taking_input();
bool is_mouse_active();
void activate_mouse();
// False when no front end can ask: the caller quits at once.
bool has_quit_game_prompt();
void open_quit_game_prompt();
void drop_files(const std::vector<std::filesystem::path>& paths);
void update_mod_menu();
void close_assign_players_modal();
void request_update_of_live_page();

void toggle_window_mode();
void save_shown_tab();
bool has_rumble_option();
double get_rumble_strength();
double get_joystick_deadzone();
bool has_mouse_aim_option();
double get_mouse_sensitivity();

} // namespace veskinput::front_end
