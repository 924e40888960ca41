/*
 * Keeps the one running scan in a record behind a mutex and turns the next suitable event into a
 * binding. The event functions copy the record, decide on the copy, and then cancel the scan,
 * finish it or leave it running. Profile and player calls are made with the scan mutex released,
 * so it is not held together with the configuration lock.
 */
#include "veskinput/binding_scan.h"

#include "front_end.h"
#include "input_reset.h"
#include "veskinput/players.h"
#include "veskinput/profiles.h"

#include <SDL_events.h>
#include <mutex>

namespace veskinput {
namespace {

struct ScanState {
    bool scanning = false;
    bool finished_this_frame = false;
    int player = -1;
    GameInput input = GameInput::COUNT;
    int slot = -1;
    InputDevice device = InputDevice::None;
};

std::mutex scan_mutex;
ScanState scan;

using Lock = std::lock_guard<std::mutex>;

constexpr int scancode_escape = 41;

// Scan mutex held.
void reset_scan() {
    // Cancelling and finishing both raise the finished flag, which stays up until it is cleared or
    // a new scan starts.
    scan = ScanState{.scanning = false, .finished_this_frame = true};
}

bool is_menu_only_digital(GameInput input) {
    return input == GameInput::TOGGLE_MENU || input == GameInput::ACCEPT_MENU || input == GameInput::APPLY_MENU;
}

ScanState scan_snapshot() {
    Lock lock(scan_mutex);
    return scan;
}

} // namespace

void start_scanning_input(int player, GameInput input, int slot, InputDevice device) {
    Lock lock(scan_mutex);
    scan = ScanState{
        .scanning = true, .finished_this_frame = false, .player = player, .input = input, .slot = slot, .device = device};
}

void stop_scanning_input() {
    Lock lock(scan_mutex);
    reset_scan();
}

void finish_scanning_input(const InputField& field) {
    ScanState taken;
    {
        // Copy and reset share one hold, so two finishing events cannot both store a field for the
        // same scan.
        Lock lock(scan_mutex);
        taken = scan;
        reset_scan();
    }
    // An idle record has input COUNT and slot -1, so finishing without a scan stores nothing.
    if (taken.input < GameInput::COUNT && taken.slot >= 0 && taken.slot < 2) {
        set_input_binding(get_player_input_profile(taken.player, taken.device), taken.input, taken.slot, field);
    }
}

bool is_scanning_input() {
    Lock lock(scan_mutex);
    return scan.scanning;
}

InputDevice get_scanning_device() {
    Lock lock(scan_mutex);
    return scan.device;
}

GameInput get_scanning_input() {
    Lock lock(scan_mutex);
    return scan.input;
}

bool scan_matches_controller(int instance_id) {
    const ScanState current = scan_snapshot();
    if (current.device != InputDevice::Controller) {
        return false;
    }
    if (is_single_player_mode()) {
        return true;
    }
    SDL_GameController* controller = get_player_slot_copy(current.player, false).controller;
    return controller != nullptr &&
           SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) == instance_id;
}

bool scan_finished_this_frame() {
    Lock lock(scan_mutex);
    return scan.finished_this_frame;
}

void clear_scan_finished_this_frame() {
    Lock lock(scan_mutex);
    scan.finished_this_frame = false;
}

void scan_key_down(int scancode) {
    const ScanState current = scan_snapshot();
    if (!current.scanning) {
        return;
    }
    // Escape cancels a scan of either device, so a scan cannot bind it.
    if (scancode == scancode_escape) {
        stop_scanning_input();
    } else if (current.device == InputDevice::Keyboard) {
        finish_scanning_input({InputType::Keyboard, scancode});
    }
}

void scan_controller_button_down(int button) {
    const ScanState current = scan_snapshot();
    if (!current.scanning) {
        return;
    }
    // A button already in either TOGGLE_MENU slot cancels the scan, even when TOGGLE_MENU itself
    // is being scanned.
    const int profile = get_player_input_profile(current.player, InputDevice::Controller);
    if (profile >= 0) {
        const InputField pressed{InputType::ControllerDigital, button};
        for (int slot = 0; slot < 2; ++slot) {
            if (get_input_binding(profile, GameInput::TOGGLE_MENU, slot) == pressed) {
                stop_scanning_input();
                return;
            }
        }
    }
    const bool dpad = button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    // The scan keeps running here and waits for another button.
    if (dpad && is_menu_only_digital(current.input)) {
        return;
    }
    finish_scanning_input({InputType::ControllerDigital, button});
}

void scan_controller_axis_motion(int axis, int16_t value) {
    const ScanState current = scan_snapshot();
    if (!current.scanning || is_menu_only_digital(current.input)) {
        return;
    }
    const float v = static_cast<float>(value) / 32768.0f;
    // Exactly half is still ignored: 16384 gives 0.5 and is dropped, 16385 is taken.
    if (v <= 0.5f && v >= -0.5f) {
        return;
    }
    SDL_Event deflected{};
    deflected.type = SDL_USEREVENT;
    deflected.user.code = axis;
    front_end::queue_event(deflected);
    // The shift by one gives axis 0 a sign: pushed left it is stored as -1, pushed right as 1.
    const int32_t id = axis + 1;
    finish_scanning_input({InputType::ControllerAnalog, v > 0.5f ? id : -id});
}

void scan_controller_removed(int instance_id) {
    // The mode is tested first because scan_matches_controller accepts any id in single-player
    // mode, where another controller can still end the scan.
    if (is_scanning_input() && !is_single_player_mode() && scan_matches_controller(instance_id)) {
        stop_scanning_input();
    }
}

void detail::reset_binding_scan() {
    Lock lock(scan_mutex);
    // Unlike reset_scan, this leaves the finished flag down.
    scan = ScanState{};
}

} // namespace veskinput
