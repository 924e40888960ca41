#pragma once
// A recording front end: the veskui functions that input calls, linked into the input tests
// in place of the real UI and settings.
#include <SDL_events.h>
#include <filesystem>
#include <vector>

namespace frontend_fake {

struct State {
    // Settings.
    bool has_rumble = true;
    double rumble_strength = 100.0;
    double joystick_deadzone = 0.0;
    bool has_mouse_aim = true;
    double mouse_sensitivity = 0.0;
    // UI.
    bool context_taking_input = false;
    bool mouse_active = true;
    // What input asked for.
    std::vector<SDL_Event> queued;
    int window_mode_toggles = 0;
    int quit_prompts = 0;
    int shown_tab_saves = 0;
    int mouse_activations = 0;
    int modal_closes = 0;
    int page_updates = 0;
    int mod_menu_updates = 0;
    std::vector<std::vector<std::filesystem::path>> drops;
};

State& state();
// Back to the defaults above.
void reset();

} // namespace frontend_fake
