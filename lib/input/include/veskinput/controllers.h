#pragma once
// Connected game controllers, the game's controller reads and rumble.
//
// Locks: the input mutex guards the controller map, the ordered controller list and the
// keyboard snapshot; the motion mutex guards the aim deltas. They are never held together.
#include "veskinput/game_input.h"
#include "veskinput/motion_tracker.h"

#include <cstddef>
#include <cstdint>

struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;

namespace veskinput {

struct ControllerState {
    SDL_GameController* controller = nullptr; // not owned; null when created by a lookup
    Vec3 accel{};                             // last accelerometer sample, g
    MotionTracker motion;
    uint32_t last_sensor_timestamp = 0;       // ms, last gyroscope sample
    float latched_delta[2] = {0.0f, 0.0f};
    float accumulated_delta[2] = {0.0f, 0.0f};
    bool rumble_failed = false;
};

// ---- Runtime callbacks ----
void poll_inputs();
bool get_n64_input(int channel, uint16_t* buttons, float* x, float* y);
void set_rumble(int channel, bool on);
void update_rumble();

// ---- Controller table ----
void add_controller(SDL_GameController* controller);
void remove_controller(int instance_id);
SDL_GameController* get_controller_from_instance_id(int instance_id);
// Created with defaults when missing; valid until remove_controller erases it.
ControllerState& get_controller_state(int instance_id);
uint64_t get_connected_controller_count();
void add_gyro_delta(int instance_id, float dx, float dy);
void add_mouse_delta(float dx, float dy);
void add_mouse_wheel_delta(int steps);

// Aim motion latched by the last poll: a controller's gyro pair (0, 0 without a record) and
// the mouse pair; the wheel total.
void get_gyro_delta(int instance_id, float* dx, float* dy);
void get_mouse_delta(float* dx, float* dy);
int get_mouse_wheel_total();

// ---- Reads (any thread) ----
bool get_controller_button(unsigned player, unsigned button);
float get_controller_axis(unsigned player, int axis_id);
bool is_alt_enter(int scancode, unsigned modifiers);
float get_analog_input_value(unsigned player, const InputField* fields, size_t count);
bool get_digital_input_value(unsigned player, const InputField* fields, size_t count);
void apply_joystick_deadzone(float x, float y, float* out_x, float* out_y);
void get_n64_buttons(unsigned player, uint16_t* buttons, int profile);
bool does_profile_apply_to_player(unsigned player, int profile);
bool is_keyboard_shared_with_player(unsigned player);
bool is_input_captured_by_ui();

// ---- Keyboard source ----
// What the poll takes as the keyboard: SDL's key-state array with its length, and the
// modifier state. Replaceable so that key state can be injected.
struct KeyboardSnapshot {
    const uint8_t* keys = nullptr;
    int count = 0;
    uint32_t modifiers = 0;
};
using KeyboardReader = KeyboardSnapshot (*)();
// Null restores SDL's keyboard.
void set_keyboard_reader(KeyboardReader reader);

} // namespace veskinput
