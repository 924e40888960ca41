#pragma once
// A recording front end: input's front-end hooks filled with functions that answer from and
// record into one process-wide state, in place of the real UI and settings.
#include "veskinput/front_end_hooks.h"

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
// The state back to the defaults above.
void reset();
// Every hook, each answering from or recording into the state.
veskinput::FrontEndHooks hooks();

} // namespace frontend_fake
