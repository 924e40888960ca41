#pragma once
// The vocabulary of input: bindable game inputs, one binding, device kinds, the default
// bindings of each device and the texts and prompt-font glyphs that go with them.
// Everything here is constant after start-up; no function locks.
#include <cstdint>
#include <string>
#include <vector>

namespace veskinput {

enum class GameInput : uint32_t {
    Y_AXIS_POS,
    Y_AXIS_NEG,
    X_AXIS_NEG,
    X_AXIS_POS,
    A,
    B,
    Z,
    L,
    R,
    START,
    C_UP,
    C_DOWN,
    C_LEFT,
    C_RIGHT,
    DPAD_UP,
    DPAD_DOWN,
    DPAD_LEFT,
    DPAD_RIGHT,
    // The menu inputs drive the front end, not the game.
    TOGGLE_MENU,
    ACCEPT_MENU,
    BACK_MENU,
    APPLY_MENU,
    TAB_LEFT_MENU,
    TAB_RIGHT_MENU,
    COUNT,
};
inline constexpr uint32_t game_input_count = static_cast<uint32_t>(GameInput::COUNT);

enum class InputType : uint32_t {
    None = 0,              // empty slot
    Keyboard = 1,          // id: SDL scancode
    ControllerDigital = 3, // id: SDL game-controller button
    ControllerAnalog = 4,  // id: signed axis, |id| = SDL axis + 1, negative = left or up
};

enum class InputDevice : uint32_t {
    Controller = 0,
    Keyboard = 1,
    None = 2, // no device: the idle scan, a slot without a player
};

struct InputField {
    InputType input_type = InputType::None;
    int32_t input_id = 0;

    bool operator==(const InputField&) const = default;
};

// The device's default list for the input; an empty list for other devices.
const std::vector<InputField>& get_default_bindings(InputDevice device, GameInput input);

// Texts of an input; an input of 24 or more throws std::out_of_range.
const std::string& get_game_input_name(GameInput input);
const std::string& get_game_input_description(GameInput input);
const std::string& get_game_input_enum_name(GameInput input);

bool is_input_disabled(GameInput input);
bool is_input_clearable(GameInput input);
bool is_menu_input(GameInput input);

// UTF-8 text of the binding in the prompt font: empty for an empty slot, "UNKNOWN" when
// no glyph is known.
std::string get_input_field_glyph(const InputField& field);

} // namespace veskinput
