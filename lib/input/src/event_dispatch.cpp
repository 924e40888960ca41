/*
 * Drains the SDL event queue on the main thread and routes each event to a running binding scan,
 * the front end, the per-controller state or the mouse deltas. poll_sdl_events calls
 * handle_sdl_event for each event, then updates the pointer; a true result means quit and ends
 * polling. Most UI events pass through forward_event_to_ui, which drops them while input is being
 * captured or just after a scan has finished. The shared DispatchState carries what must outlive
 * one event, such as a pending window close, controllers waiting for a profile and the files of a
 * running drop.
 */
#include "veskinput/event_dispatch.h"

#include "front_end.h"
#include "input_reset.h"
#include "veskinput/binding_scan.h"
#include "veskinput/controllers.h"
#include "veskinput/players.h"
#include "vesk/current_game.h"

#include <SDL.h>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <vector>

namespace veskinput {
namespace {

// Main-thread state.
struct DispatchState {
    // Set by a window close event and consumed by the next SDL_QUIT, so a quit that came from
    // closing the window can be told from one that did not.
    bool close_requested = false;
    // Once true, poll_sdl_events takes no more events, in later calls too, until
    // reset_event_dispatch.
    bool pump_stopped = false;
    bool mod_menu_announced = false;
    // Keyed by identity hash, so a controller that is plugged in repeatedly while waiting takes up
    // one entry.
    std::unordered_map<uint64_t, ControllerIdentity> pending_controllers;
    std::vector<std::filesystem::path> dropped_files;
    PointerClaim pointer_claim = nullptr;
};

DispatchState dispatch;

constexpr int scancode_return = 40;
constexpr int scancode_f11 = 68;
// Either Alt key is enough, since the mask is tested for a nonzero overlap.
constexpr uint16_t alt_modifiers = KMOD_LALT | KMOD_RALT;
constexpr float standard_gravity = 9.80665f;
constexpr float degrees_per_radian = 57.29578f;

void handle_key_down(const SDL_Event& event) {
    const SDL_KeyboardEvent& key = event.key;
    // Key repeats pass only while a front end context takes input, as when a held key should keep
    // acting there. Elsewhere a held F11 toggles the window mode once, not with every repeat.
    if (key.repeat != 0 && !front_end::is_context_taking_input()) {
        return;
    }
    const int scancode = key.keysym.scancode;
    if (scancode == scancode_f11 || (scancode == scancode_return && (key.keysym.mod & alt_modifiers) != 0)) {
        front_end::toggle_window_mode();
    }
    // A scan gets the key even if it has just toggled the window mode. Without a scan, Alt+Enter
    // is kept from the UI, where Enter could also activate something, while F11 is still
    // forwarded.
    if (is_scanning_input()) {
        scan_key_down(scancode);
    } else if (!is_alt_enter(scancode, key.keysym.mod)) {
        forward_event_to_ui(event);
    }
}

// Takes a device index, which is what SDL sends with an added event; the removal, axis, button and
// sensor events carry an instance ID instead.
void handle_controller_added(int device_index) {
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    std::printf("Controller added: %d\n", device_index);
    if (controller != nullptr) {
        SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
        const char* path = SDL_JoystickPath(joystick);
        std::printf("  Instance ID: %d\n", SDL_JoystickInstanceID(joystick));
        std::printf("  Path: %s\n", path != nullptr ? path : "");
        add_controller(controller);
        // Both sensors are required because handle_sensor feeds the gyro rate and the last
        // acceleration into the motion state together. SDL sends no sensor events until they are
        // enabled.
        if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
            SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL)) {
            SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE);
            SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
        }
    }
    const ControllerIdentity identity = get_controller_identity(controller);
    // A controller that already has an entry keeps its profile. A new one gets a profile at once,
    // except in single-player mode, where it waits in pending_controllers.
    if (find_controller_entry(identity) < 0) {
        if (is_single_player_mode()) {
            dispatch.pending_controllers.insert_or_assign(identity.hash, identity);
        } else {
            set_controller_profile(identity, get_or_create_controller_profile(identity));
        }
    }
    if (get_max_players() > 1) {
        assign_pending_controller_profiles();
    }
}

// SDL gives acceleration in metres per second squared and rotation in radians per second. These
// become g and degrees per second: 9.80665 turns into 1, and 2 rad/s into about 114.6. An
// acceleration event only stores its value; a gyro event uses the latest stored one and produces
// the aim delta.
void handle_sensor(const SDL_ControllerSensorEvent& sensor) {
    if (sensor.sensor == SDL_SENSOR_ACCEL) {
        ControllerState& record = get_controller_state(sensor.which);
        record.accel = {sensor.data[0] / standard_gravity, sensor.data[1] / standard_gravity,
                        sensor.data[2] / standard_gravity};
    } else if (sensor.sensor == SDL_SENSOR_GYRO) {
        ControllerState& record = get_controller_state(sensor.which);
        const Vec3 rate{sensor.data[0] * degrees_per_radian, sensor.data[1] * degrees_per_radian,
                        sensor.data[2] * degrees_per_radian};
        // Unsigned subtraction stays right when the millisecond counter wraps: from 4294967290 to
        // 5 gives 11. The factor below turns milliseconds into seconds, so 8 becomes 0.008.
        const uint32_t elapsed = sensor.timestamp - record.last_sensor_timestamp;
        record.last_sensor_timestamp = sensor.timestamp;
        record.motion.process_motion(rate, record.accel, static_cast<float>(elapsed) * 0.001f);
        float pitch = 0.0f;
        float yaw = 0.0f;
        record.motion.aim_output(&pitch, &yaw);
        add_gyro_delta(sensor.which, pitch, yaw);
    }
}

// The steps of a flipped wheel; the smallest int, which has no negation, gives the largest.
int flipped_wheel_steps(int steps) {
    return steps == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -steps;
}

// SDL gives file names in UTF-8. Going through u8string makes the path decode them as such, where
// a plain char string would be read in the platform's narrow encoding. Null gives an empty path.
std::filesystem::path path_from_utf8(const char* text) {
    const std::string bytes = text != nullptr ? text : "";
    return std::filesystem::path(std::u8string(bytes.begin(), bytes.end()));
}

bool relative_mouse_wanted() {
    return front_end::has_mouse_aim_option() && front_end::get_mouse_sensitivity() != 0.0 &&
           !is_input_captured_by_ui() && vesk::is_game_started();
}

// A claimed pointer is shown and absolute; otherwise the game's mouse aim may take it.
void update_pointer() {
    const bool claimed = dispatch.pointer_claim != nullptr && dispatch.pointer_claim();
    const bool relative = !claimed && relative_mouse_wanted();
    // The cursor shows for a claimed pointer, or when the mouse is active in the front end and
    // relative mode is off. In relative mode it is hidden, whatever the front end says.
    SDL_ShowCursor(claimed || (!relative && front_end::is_mouse_active()) ? SDL_ENABLE : SDL_DISABLE);
    SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
}

} // namespace

// Dropping events in the frame a scan finishes keeps the input that was just bound from also
// acting in the menu.
void forward_event_to_ui(const SDL_Event& event) {
    if (is_capturing_input() || scan_finished_this_frame()) {
        return;
    }
    front_end::queue_event(event);
}

// Defaults are written only to a newly added profile, so bindings already set in an existing one
// survive a reconnect.
int get_or_create_controller_profile(const ControllerIdentity& identity) {
    const std::string key = get_controller_profile_key(identity);
    if (const int existing = get_input_profile_index(key); existing >= 0) {
        return existing;
    }
    const int profile = add_input_profile(key, "Controller", InputDevice::Controller, false);
    reset_profile_to_defaults(profile, InputDevice::Controller);
    return profile;
}

void assign_pending_controller_profiles() {
    for (const auto& [hash, identity] : dispatch.pending_controllers) {
        set_controller_profile(identity, get_or_create_controller_profile(identity));
    }
    dispatch.pending_controllers.clear();
}

// Returns true only when the program is to quit; that path also skips the player assignment step
// at the end.
bool handle_sdl_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: {
        // Cleared on every quit event, so one window close accounts for one quit only, even when a
        // prompt opens instead.
        const bool close_requested = dispatch.close_requested;
        dispatch.close_requested = false;
        front_end::save_shown_tab();
        // Without a front end to ask, a close quits at once.
        if (vesk::is_game_started() && close_requested && front_end::has_quit_game_prompt()) {
            // A running scan would keep every key and click from the prompt, and bind the key
            // meant for it.
            if (is_scanning_input()) {
                stop_scanning_input();
            }
            front_end::open_quit_game_prompt();
            front_end::activate_mouse();
            break;
        }
        vesk::quit();
        return true;
    }
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            dispatch.close_requested = true;
        }
        forward_event_to_ui(event);
        break;
    case SDL_KEYDOWN:
        handle_key_down(event);
        break;
    case SDL_MOUSEMOTION:
        // Motion counts towards the game only while the UI has not captured input, but it is
        // offered to the UI either way.
        if (!is_input_captured_by_ui()) {
            add_mouse_delta(static_cast<float>(event.motion.xrel), static_cast<float>(event.motion.yrel));
        }
        forward_event_to_ui(event);
        break;
    case SDL_MOUSEWHEEL:
        add_mouse_wheel_delta(event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? flipped_wheel_steps(event.wheel.y)
                                                                              : event.wheel.y);
        forward_event_to_ui(event);
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (scan_matches_controller(event.caxis.which)) {
            scan_controller_axis_motion(event.caxis.axis, event.caxis.value);
        } else {
            forward_event_to_ui(event);
        }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        if (is_scanning_input() && scan_matches_controller(event.cbutton.which)) {
            scan_controller_button_down(event.cbutton.button);
        } else {
            forward_event_to_ui(event);
        }
        break;
    case SDL_CONTROLLERBUTTONUP:
        // Bypasses the filter in forward_event_to_ui, so a button whose press the UI has seen is
        // not left held when its release comes during a capture.
        front_end::queue_event(event);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        handle_controller_added(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        std::printf("Controller removed: %d\n", event.cdevice.which);
        // The scan hears of the removal while the controller's record still exists.
        scan_controller_removed(event.cdevice.which);
        remove_controller(event.cdevice.which);
        break;
    case SDL_CONTROLLERSENSORUPDATE:
        handle_sensor(event.csensor);
        break;
    case SDL_DROPBEGIN:
        dispatch.dropped_files.clear();
        break;
    case SDL_DROPFILE:
        dispatch.dropped_files.push_back(path_from_utf8(event.drop.file));
        // SDL hands over ownership of the string, so it is freed here, after the path has copied
        // it.
        SDL_free(event.drop.file);
        break;
    case SDL_DROPTEXT:
        // Nothing takes dragged text; the copy SDL made is ours to free.
        SDL_free(event.drop.file);
        break;
    case SDL_DROPCOMPLETE:
        // The list is emptied at the next SDL_DROPBEGIN, not here.
        front_end::drop_files(dispatch.dropped_files);
        break;
    default:
        forward_event_to_ui(event);
        break;
    }
    handle_player_assignment_event(event);
    return false;
}

void poll_sdl_events() {
    SDL_Event event;
    // The stop flag is tested before polling, so events behind a quit stay in the queue.
    while (!dispatch.pump_stopped && SDL_PollEvent(&event)) {
        dispatch.pump_stopped = handle_sdl_event(event);
        update_pointer();
    }
    // Cleared after the loop, so the filter in forward_event_to_ui covers the events that follow a
    // finished scan within the same call.
    clear_scan_finished_this_frame();
    // Runs once, at the end of the first poll that finds the game started.
    if (!dispatch.mod_menu_announced && vesk::is_game_started()) {
        front_end::update_mod_menu();
        dispatch.mod_menu_announced = true;
    }
}

void set_pointer_claim(PointerClaim claim) { dispatch.pointer_claim = claim; }

void detail::reset_event_dispatch() {
    // Also drops the pointer claim and lets polling resume after a quit.
    dispatch = DispatchState{};
}

} // namespace veskinput
