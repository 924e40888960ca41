/*
 * Backs every front-end hook with one shared State: cases set the answers in it beforehand and
 * read the recorded calls from it afterwards.
 */
#include "frontend_fake.h"

namespace frontend_fake {

// Created on first use. Reset assigns to this same object, so references to it stay valid.
State& state() {
    static State instance;
    return instance;
}

void reset() {
    state() = State{};
}

// The lambdas capture nothing and look the state up on each call. Hooks registered before a reset
// thus keep working after it, and a setting changed during a case takes effect at the next call.
veskinput::FrontEndHooks hooks() {
    return {
        .queue_event = [](const SDL_Event& event) { state().queued.push_back(event); },
        .is_context_taking_input = [] { return state().context_taking_input; },
        .is_mouse_active = [] { return state().mouse_active; },
        .activate_mouse = [] { ++state().mouse_activations; },
        .open_quit_game_prompt = [] { ++state().quit_prompts; },
        .drop_files = [](const std::vector<std::filesystem::path>& paths) { state().drops.push_back(paths); },
        .update_mod_menu = [] { ++state().mod_menu_updates; },
        .close_assign_players_modal = [] { ++state().modal_closes; },
        .request_update_of_live_page = [] { ++state().page_updates; },
        .toggle_window_mode = [] { ++state().window_mode_toggles; },
        .save_shown_tab = [] { ++state().shown_tab_saves; },
        .has_rumble_option = [] { return state().has_rumble; },
        .get_rumble_strength = [] { return state().rumble_strength; },
        .get_joystick_deadzone = [] { return state().joystick_deadzone; },
        .has_mouse_aim_option = [] { return state().has_mouse_aim; },
        .get_mouse_sensitivity = [] { return state().mouse_sensitivity; },
    };
}

} // namespace frontend_fake
