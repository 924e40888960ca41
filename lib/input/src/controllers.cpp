/*
 * Turns keyboard and controller state into the game's buttons and stick, and the game's rumble
 * switches into motor commands. Each poll takes the keyboard, rebuilds the ordered controller list
 * and latches the aim motion added since the previous poll. The reads then resolve a player to a
 * controller and evaluate profile bindings against that state, with get_n64_input merging the
 * controller's and the keyboard's profile. Functions that need player or profile data fetch it
 * before taking the input mutex, which is not recursive.
 */
#include "veskinput/controllers.h"

#include "front_end.h"
#include "input_reset.h"
#include "veskinput/players.h"
#include "veskinput/profiles.h"

#include <SDL.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace veskinput {
namespace {

constexpr size_t rumble_entries = 128;
constexpr int scancode_return = 40;
// Left Alt (0x100) and right Alt (0x200) in SDL's modifier state; either one is enough.
constexpr unsigned alt_modifiers = 0x300;
constexpr unsigned max_button = 20;
// Highest binding id, one above the SDL axis it names, so axes 0 to 5 are readable.
constexpr int max_axis = 6;

struct InputState {
    std::mutex input_mutex;
    // Holds a pointer to the key array, not a copy of the keys.
    KeyboardSnapshot keyboard;
    // Shared so that the latch and the aim deltas can use a record outside the input mutex.
    std::unordered_map<int, std::shared_ptr<ControllerState>> controllers;
    // Rebuilt by each poll; in single-player mode a player number is an index into this list.
    std::vector<SDL_GameController*> ordered;

    std::mutex motion_mutex;
    float mouse_accumulated[2] = {0.0f, 0.0f};
    float mouse_latched[2] = {0.0f, 0.0f};

    std::atomic<int> wheel_total{0};

    // Switched by set_rumble and read by update_rumble without a lock, hence atomic.
    std::array<std::atomic<uint8_t>, rumble_entries> rumble_on{};
    std::array<float, rumble_entries> rumble_level{}; // video-interface thread only

    std::atomic<KeyboardReader> keyboard_reader{nullptr};
};

InputState state;

using Lock = std::lock_guard<std::mutex>;

struct N64Bit {
    GameInput input;
    uint16_t bit;
};
// The stick directions are absent because get_n64_input evaluates them as analog values.
constexpr N64Bit n64_bits[] = {
    {GameInput::A, 0x8000},         {GameInput::B, 0x4000},         {GameInput::Z, 0x2000},
    {GameInput::START, 0x1000},     {GameInput::DPAD_UP, 0x0800},   {GameInput::DPAD_DOWN, 0x0400},
    {GameInput::DPAD_LEFT, 0x0200}, {GameInput::DPAD_RIGHT, 0x0100}, {GameInput::L, 0x0020},
    {GameInput::R, 0x0010},         {GameInput::C_UP, 0x0008},      {GameInput::C_DOWN, 0x0004},
    {GameInput::C_LEFT, 0x0002},    {GameInput::C_RIGHT, 0x0001},
};

KeyboardSnapshot read_sdl_keyboard() {
    KeyboardSnapshot snapshot;
    // SDL returns its own array, which stays valid and changes as events are pumped. Key states
    // are therefore current at each read, while the modifiers stay as they were at the poll.
    snapshot.keys = SDL_GetKeyboardState(&snapshot.count);
    snapshot.modifiers = static_cast<uint32_t>(SDL_GetModState());
    return snapshot;
}

int instance_id_of(SDL_GameController* controller) {
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
}

// The shared pointer keeps the record alive for the caller even if remove_controller erases it
// meanwhile. An unknown id gives null and creates nothing.
std::shared_ptr<ControllerState> find_record(int instance_id) {
    Lock lock(state.input_mutex);
    const auto found = state.controllers.find(instance_id);
    return found != state.controllers.end() ? found->second : nullptr;
}

// Input mutex held.
ControllerState& record_of(int instance_id) {
    auto& record = state.controllers[instance_id];
    // A new map entry starts as a null pointer and is filled here. Such a record has no controller
    // until add_controller sets one, so code walking the map must check for that.
    if (!record) {
        record = std::make_shared<ControllerState>();
    }
    return *record;
}

// Calls read with the player's controller under the input mutex; none without one.
template <typename T, typename Read>
T read_player_controller(unsigned player, T none, Read read) {
    if (is_single_player_mode()) {
        Lock lock(state.input_mutex);
        // With one controller connected, player 1 is already past the end and gets none.
        if (player >= state.ordered.size()) {
            return none;
        }
        return read(state.ordered[player]);
    }
    // The slot copy takes the configuration lock, so it is fetched before the input mutex. The
    // range is checked first because a huge unsigned player would turn negative in the cast.
    SDL_GameController* controller =
        player < static_cast<unsigned>(max_players) ? get_player_slot_copy(static_cast<int>(player), false).controller
                                                    : nullptr;
    if (controller == nullptr) {
        return none;
    }
    Lock lock(state.input_mutex);
    return read(controller);
}

bool is_key_pressed(int scancode) {
    Lock lock(state.input_mutex);
    const KeyboardSnapshot& keyboard = state.keyboard;
    // There is no key array before the first poll, and a binding's id may lie outside the array;
    // both read as not pressed.
    if (keyboard.keys == nullptr || scancode < 0 || scancode >= keyboard.count || keyboard.keys[scancode] == 0) {
        return false;
    }
    // Alt+Return switches the window mode; it never reaches a binding.
    return !(scancode == scancode_return && (keyboard.modifiers & alt_modifiers) != 0);
}

float stick_value(unsigned player, const std::array<InputField, 2>& positive,
                  const std::array<InputField, 2>& negative) {
    // Each side lies in 0 to 1, so the result lies in -1 to 1, and opposite directions held
    // together cancel out.
    return get_analog_input_value(player, positive.data(), positive.size()) -
           get_analog_input_value(player, negative.data(), negative.size());
}

const std::array<InputField, 2>& slots_of(const ProfileBindings& bindings, GameInput input) {
    return bindings[static_cast<uint32_t>(input)];
}

// The controller of a rumble entry, as for a player.
SDL_GameController* rumble_controller(size_t entry, bool single_player) {
    if (single_player) {
        Lock lock(state.input_mutex);
        // The list may have become shorter since the caller counted the controllers, so the index
        // is checked again under the lock.
        return entry < state.ordered.size() ? state.ordered[entry] : nullptr;
    }
    return get_player_slot_copy(static_cast<int>(entry), false).controller;
}

} // namespace

void set_keyboard_reader(KeyboardReader reader) {
    state.keyboard_reader.store(reader);
}

void poll_inputs() {
    const KeyboardReader reader = state.keyboard_reader.load();
    // The reader runs before any lock is taken, so an injected one may call functions that take
    // the input mutex.
    const KeyboardSnapshot keyboard = reader != nullptr ? reader() : read_sdl_keyboard();
    std::vector<std::shared_ptr<ControllerState>> records;
    {
        Lock lock(state.input_mutex);
        state.keyboard = keyboard;
        state.ordered.clear();
        records.reserve(state.controllers.size());
        for (const auto& [instance_id, record] : state.controllers) {
            // The shared pointers are collected so that the latch below can run after the input
            // mutex is released.
            records.push_back(record);
            if (record->controller != nullptr) {
                state.ordered.push_back(record->controller);
            }
        }
        // The map has no useful order. Sorting by instance id keeps player numbers steady between
        // polls, and a newly connected controller, which SDL gives a higher id, goes to the end.
        std::sort(state.ordered.begin(), state.ordered.end(), [](SDL_GameController* a, SDL_GameController* b) {
            return instance_id_of(a) < instance_id_of(b);
        });
    }
    Lock lock(state.motion_mutex);
    for (const auto& record : records) {
        // Moves the sum to the latched pair and starts a new one, so readers see the same motion
        // until the next poll. Deltas of 2 and 3 between two polls read as 5, then as 0 after a
        // poll with no new motion.
        std::copy_n(record->accumulated_delta, 2, record->latched_delta);
        std::fill_n(record->accumulated_delta, 2, 0.0f);
    }
    std::copy_n(state.mouse_accumulated, 2, state.mouse_latched);
    std::fill_n(state.mouse_accumulated, 2, 0.0f);
}

bool get_n64_input(int channel, uint16_t* buttons, float* x, float* y) {
    // While the UI takes input the game gets a neutral pad, so menu presses do not act in the
    // game.
    if (is_input_captured_by_ui()) {
        *buttons = 0;
        *x = 0.0f;
        *y = 0.0f;
        return true;
    }
    const auto player = static_cast<unsigned>(channel);
    int controller_profile;
    int keyboard_profile;
    if (is_single_player_mode()) {
        controller_profile = get_sp_controller_profile();
        keyboard_profile = get_sp_keyboard_profile();
    } else {
        controller_profile = get_player_input_profile(channel, InputDevice::Controller);
        keyboard_profile = get_player_input_profile(channel, InputDevice::Keyboard);
    }

    uint16_t mask = 0;
    // Both calls add bits to the same mask, so a button counts as pressed when either profile
    // presses it.
    get_n64_buttons(player, &mask, controller_profile);
    get_n64_buttons(player, &mask, keyboard_profile);

    float stick_x = 0.0f;
    float stick_y = 0.0f;
    if (controller_profile >= 0 && does_profile_apply_to_player(player, controller_profile)) {
        // Working on a copy means all four directions come from one state of the profile, even if
        // it is edited meanwhile.
        const ProfileBindings bindings = get_profile_bindings(controller_profile);
        stick_x = stick_value(player, slots_of(bindings, GameInput::X_AXIS_POS), slots_of(bindings, GameInput::X_AXIS_NEG));
        stick_y = stick_value(player, slots_of(bindings, GameInput::Y_AXIS_POS), slots_of(bindings, GameInput::Y_AXIS_NEG));
    }
    // Must come before the keyboard part is added: the deadzone is meant for the controller's
    // share alone. A stick at 0.6 after the deadzone plus a key at 1.0 gives 1.6, which the final
    // clamp cuts to 1.0.
    apply_joystick_deadzone(stick_x, stick_y, &stick_x, &stick_y);
    if (keyboard_profile >= 0 && does_profile_apply_to_player(player, keyboard_profile)) {
        const ProfileBindings bindings = get_profile_bindings(keyboard_profile);
        stick_x += stick_value(player, slots_of(bindings, GameInput::X_AXIS_POS), slots_of(bindings, GameInput::X_AXIS_NEG));
        stick_y += stick_value(player, slots_of(bindings, GameInput::Y_AXIS_POS), slots_of(bindings, GameInput::Y_AXIS_NEG));
    }
    *buttons = mask;
    *x = std::clamp(stick_x, -1.0f, 1.0f);
    *y = std::clamp(stick_y, -1.0f, 1.0f);
    return true;
}

void set_rumble(int channel, bool on) {
    // Channels without an entry are ignored.
    if (channel >= 0 && static_cast<size_t>(channel) < rumble_entries) {
        state.rumble_on[channel].store(on ? 1 : 0, std::memory_order_relaxed);
    }
}

void update_rumble() {
    // Without the option the levels stand still too, and no command reaches a controller.
    if (!front_end::has_rumble_option()) {
        return;
    }
    const bool single_player = is_single_player_mode();
    size_t count = single_player ? static_cast<size_t>(get_connected_controller_count()) : get_num_players();
    count = std::min(count, rumble_entries);
    // Scales a percentage to SDL's 16-bit motor range: 100 becomes 65535, 50 becomes 32767.5.
    const double strength = front_end::get_rumble_strength() * 65535.0 / 100.0;

    for (size_t j = 0; j < count; ++j) {
        float& level = state.rumble_level[j];
        if (state.rumble_on[j].load(std::memory_order_relaxed) == 1) {
            // Each call is one step of the ramp: from rest, full level is reached on the sixth
            // call, as 5 x 0.17 is 0.85 and the next step is capped at 1.
            level = std::min(level + 0.17f, 1.0f);
        } else {
            // The level falls by a share of itself, 1.0 to 0.91 to 0.8272; the fixed 0.01 makes it
            // reach 0 instead of only approaching it.
            level = std::max(level * 0.92f - 0.01f, 0.0f);
        }
        // A smooth curve that is flat at both ends: 0.17 gives about 0.077, 0.5 gives 0.5 and 1
        // gives 1.
        const double smooth = static_cast<double>(level) * level * (3.0 - 2.0 * level);
        const auto intensity = static_cast<int64_t>(strength * smooth);

        // Looked up before the lock below, since rumble_controller takes the input mutex itself.
        // The level has already advanced, so it keeps its course while an entry has no controller.
        SDL_GameController* controller = rumble_controller(j, single_player);
        if (controller == nullptr) {
            continue;
        }
        Lock lock(state.input_mutex);
        ControllerState& record = record_of(instance_id_of(controller));
        // One failure ends the attempts for this controller until its record is erased.
        if (!record.rumble_failed) {
            const auto high = static_cast<Uint16>(intensity & 0xFFFF);
            // Only the high-frequency motor is driven. Each call replaces the previous effect, so
            // the long duration merely bridges the gap to the next call, and an intensity of 0
            // stops the motor.
            if (SDL_JoystickRumble(SDL_GameControllerGetJoystick(controller), 0, high, 1000000) != 0) {
                record.rumble_failed = true;
            }
        }
    }
}

void add_controller(SDL_GameController* controller) {
    const int instance_id = instance_id_of(controller);
    Lock lock(state.input_mutex);
    // Fills in a record that a lookup may already have created, keeping its motion state.
    record_of(instance_id).controller = controller;
}

void remove_controller(int instance_id) {
    Lock lock(state.input_mutex);
    // Drops the map's share of the record, and with it the calibration and the rumble failure
    // mark. A reference from get_controller_state must not be used after this.
    state.controllers.erase(instance_id);
}

SDL_GameController* get_controller_from_instance_id(int instance_id) {
    Lock lock(state.input_mutex);
    const auto found = state.controllers.find(instance_id);
    // Null both for an unknown id and for a record that has no controller yet.
    return found != state.controllers.end() ? found->second->controller : nullptr;
}

ControllerState& get_controller_state(int instance_id) {
    Lock lock(state.input_mutex);
    // The reference outlives the lock. The record sits behind a shared pointer, so adding other
    // controllers does not move it.
    return record_of(instance_id);
}

uint64_t get_connected_controller_count() {
    Lock lock(state.input_mutex);
    // The map's size would be too high, because it includes records created by lookups alone.
    return static_cast<uint64_t>(std::count_if(state.controllers.begin(), state.controllers.end(),
                                               [](const auto& entry) { return entry.second->controller != nullptr; }));
}

void add_gyro_delta(int instance_id, float dx, float dy) {
    // The input mutex is released again inside find_record before the motion mutex is taken.
    // Motion from an unknown controller is dropped rather than creating a record.
    const auto record = find_record(instance_id);
    if (!record) {
        return;
    }
    Lock lock(state.motion_mutex);
    record->accumulated_delta[0] += dx;
    record->accumulated_delta[1] += dy;
}

void add_mouse_delta(float dx, float dy) {
    Lock lock(state.motion_mutex);
    state.mouse_accumulated[0] += dx;
    state.mouse_accumulated[1] += dy;
}

void add_mouse_wheel_delta(int steps) {
    // A running total that the poll does not clear; a reader gets the movement by comparing two
    // totals.
    state.wheel_total.fetch_add(steps);
}

void get_gyro_delta(int instance_id, float* dx, float* dy) {
    const auto record = find_record(instance_id);
    Lock lock(state.motion_mutex);
    *dx = record ? record->latched_delta[0] : 0.0f;
    *dy = record ? record->latched_delta[1] : 0.0f;
}

void get_mouse_delta(float* dx, float* dy) {
    Lock lock(state.motion_mutex);
    *dx = state.mouse_latched[0];
    *dy = state.mouse_latched[1];
}

int get_mouse_wheel_total() {
    return state.wheel_total.load();
}

bool get_controller_button(unsigned player, unsigned button) {
    // Also refuses negative ids from a binding, which arrive here as huge unsigned numbers.
    if (button > max_button) {
        return false;
    }
    return read_player_controller(player, false, [button](SDL_GameController* controller) {
        return SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(button)) != 0;
    });
}

float get_controller_axis(unsigned player, int axis_id) {
    // Widened: a hand-edited binding may hold the smallest int, whose negation overflows.
    const int64_t magnitude = axis_id < 0 ? -int64_t{axis_id} : axis_id;
    // Id 0 names no axis, since ids start at 1 to leave room for the sign.
    if (magnitude > max_axis || magnitude == 0) {
        return 0.0f;
    }
    const float value = read_player_controller(player, 0.0f, [magnitude](SDL_GameController* controller) {
        return static_cast<float>(
                   SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(magnitude - 1))) *
               (1.0f / 32768.0f);
    });
    // An id stands for half an axis, and the opposite half reads as 0. With a raw value of -16384
    // on SDL axis 1, id -2 gives 0.5 and id 2 gives 0.
    return std::clamp(axis_id < 0 ? -value : value, 0.0f, 1.0f);
}

bool is_alt_enter(int scancode, unsigned modifiers) {
    return scancode == scancode_return && (modifiers & alt_modifiers) != 0;
}

float get_analog_input_value(unsigned player, const InputField* fields, size_t count) {
    // The slots add up, so a half-pushed stick and a held key in the other slot give 1.5, clamped
    // to 1. Empty slots add nothing.
    float total = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        const InputField& field = fields[i];
        switch (field.input_type) {
        case InputType::Keyboard:
            total += is_key_pressed(field.input_id) ? 1.0f : 0.0f;
            break;
        case InputType::ControllerDigital:
            total += get_controller_button(player, static_cast<unsigned>(field.input_id)) ? 1.0f : 0.0f;
            break;
        case InputType::ControllerAnalog:
            total += get_controller_axis(player, field.input_id);
            break;
        default:
            break;
        }
    }
    return std::clamp(total, 0.0f, 1.0f);
}

bool get_digital_input_value(unsigned player, const InputField* fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const InputField& field = fields[i];
        switch (field.input_type) {
        case InputType::Keyboard:
            if (is_key_pressed(field.input_id)) {
                return true;
            }
            break;
        case InputType::ControllerDigital:
            if (get_controller_button(player, static_cast<unsigned>(field.input_id))) {
                return true;
            }
            break;
        case InputType::ControllerAnalog:
            // Half a deflection counts as pressed, so a raw value of 16384 is just enough.
            if (get_controller_axis(player, field.input_id) >= 0.5f) {
                return true;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

void apply_joystick_deadzone(float x, float y, float* out_x, float* out_y) {
    // The setting is a percentage, applied to each axis on its own rather than to the stick's
    // distance from the centre.
    const float deadzone = static_cast<float>(front_end::get_joystick_deadzone()) / 100.0f;
    const auto apply = [deadzone](float v) {
        // A deadzone of 100 % or more covers the whole range (and would divide by 0).
        if (std::fabs(v) < deadzone || deadzone >= 1.0f) {
            return 0.0f;
        }
        // Stretches the remaining range so that output starts at 0 on the deadzone's edge and
        // still reaches 1. With a deadzone of 0.2, an input of 0.6 gives 0.4 / 0.8 = 0.5, and -0.6
        // gives -0.5.
        return v > 0.0f ? (v - deadzone) / (1.0f - deadzone) : (v + deadzone) / (1.0f - deadzone);
    };
    *out_x = apply(x);
    *out_y = apply(y);
}

void get_n64_buttons(unsigned player, uint16_t* buttons, int profile) {
    // Bits are only added, so the caller must start with a cleared mask; a profile that does not
    // apply leaves it as it is.
    if (profile < 0 || !does_profile_apply_to_player(player, profile)) {
        return;
    }
    const ProfileBindings bindings = get_profile_bindings(profile);
    for (const N64Bit& entry : n64_bits) {
        const auto& slots = slots_of(bindings, entry.input);
        if (get_digital_input_value(player, slots.data(), slots.size())) {
            *buttons |= entry.bit;
        }
    }
}

bool does_profile_apply_to_player(unsigned player, int profile) {
    const InputDevice device = get_input_profile_device(profile);
    if (is_single_player_mode()) {
        // Alone, player 0 uses both devices; a further player can use a controller profile but not
        // the keyboard's.
        return player == 0 || device != InputDevice::Keyboard;
    }
    // Every player out of range becomes 128, an index without a slot, instead of a possibly
    // negative number.
    const int index = player < static_cast<unsigned>(max_players) ? static_cast<int>(player) : max_players;
    // For a controller profile only the player's device kind counts; which profile it is remains
    // the caller's choice.
    if (device != InputDevice::Keyboard) {
        return get_player_device(index, false) == InputDevice::Controller;
    }
    // A keyboard profile must be the player's own, or one keyboard would act for several players.
    if (profile != get_player_input_profile(index, InputDevice::Keyboard)) {
        return false;
    }
    if (get_player_device(index, false) == InputDevice::Keyboard) {
        return true;
    }
    // Player 0 may use the keyboard beside a controller as long as no current player holds it.
    // With two controller players the keys also move player 0; if player 1 is on the keyboard,
    // they do not.
    if (player != 0) {
        return false;
    }
    const auto live = static_cast<int>(get_num_players());
    for (int i = 0; i < live; ++i) {
        if (get_player_device(i, false) == InputDevice::Keyboard) {
            return false;
        }
    }
    return true;
}

bool is_keyboard_shared_with_player(unsigned player) {
    if (is_single_player_mode() || player >= static_cast<unsigned>(max_players)) {
        return false;
    }
    const int index = static_cast<int>(player);
    if (get_player_device(index, false) != InputDevice::Controller) {
        return false;
    }
    const int keyboard_profile = get_player_input_profile(index, InputDevice::Keyboard);
    // The player holds a controller at this point, so a keyboard profile can apply only through
    // the fallback for player 0.
    return keyboard_profile >= 0 && does_profile_apply_to_player(player, keyboard_profile);
}

bool is_input_captured_by_ui() {
    return front_end::is_context_taking_input();
}

void detail::reset_controllers() {
    {
        Lock lock(state.input_mutex);
        state.keyboard = {};
        state.controllers.clear();
        state.ordered.clear();
    }
    {
        // Taken in a block of its own so that the input mutex is already released.
        Lock lock(state.motion_mutex);
        std::fill_n(state.mouse_accumulated, 2, 0.0f);
        std::fill_n(state.mouse_latched, 2, 0.0f);
    }
    state.wheel_total.store(0);
    for (auto& on : state.rumble_on) {
        on.store(0, std::memory_order_relaxed);
    }
    // These levels are plain floats without a lock, so update_rumble must not run at the same
    // time.
    state.rumble_level.fill(0.0f);
    state.keyboard_reader.store(nullptr);
}

} // namespace veskinput
