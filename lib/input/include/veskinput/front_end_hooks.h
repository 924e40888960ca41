#pragma once
// The front end as input sees it: the UI's and the settings' functions that input calls. Input
// sits below the front end, so the front end registers them at start. A hook left null does what
// input alone can do: there is no UI to tell, and a setting reads as absent or off.
#include <filesystem>
#include <vector>

union SDL_Event;

namespace veskinput {

struct FrontEndHooks {
    // The UI.
    void (*queue_event)(const SDL_Event& event) = nullptr;
    bool (*is_context_taking_input)() = nullptr;
    bool (*is_mouse_active)() = nullptr;
    void (*activate_mouse)() = nullptr;
    // With none, a window close while a game runs quits at once.
    void (*open_quit_game_prompt)() = nullptr;
    void (*drop_files)(const std::vector<std::filesystem::path>& paths) = nullptr;
    void (*update_mod_menu)() = nullptr;
    void (*close_assign_players_modal)() = nullptr;
    // The controls page's re-render request.
    void (*request_update_of_live_page)() = nullptr;
    // The settings.
    void (*toggle_window_mode)() = nullptr;
    void (*save_shown_tab)() = nullptr;
    bool (*has_rumble_option)() = nullptr;
    double (*get_rumble_strength)() = nullptr;
    double (*get_joystick_deadzone)() = nullptr;
    bool (*has_mouse_aim_option)() = nullptr;
    double (*get_mouse_sensitivity)() = nullptr;
};

// Once at start, before the event pump and the runtime's threads run; tests set and restore it
// around a case.
void set_front_end_hooks(const FrontEndHooks& hooks);
const FrontEndHooks& get_front_end_hooks();

} // namespace veskinput
