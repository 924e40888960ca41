/*
 * Answers questions about a game input from constant tables: its texts, its default bindings for a
 * device, and the glyph that shows a bound key, button or axis. The text and default tables are
 * indexed by the numeric value of GameInput, so their rows must keep the order of that enum. Most
 * lookups return references into these tables, which are filled at start-up and not changed
 * afterwards. An input out of range throws when its texts are asked for, but gives an empty list
 * when its defaults are.
 */
#include "veskinput/game_input.h"

#include <array>
#include <stdexcept>
#include <unordered_map>

namespace veskinput {
namespace {

using Bindings = std::vector<InputField>;

constexpr InputField key(int32_t scancode) { return {InputType::Keyboard, scancode}; }
constexpr InputField button(int32_t number) { return {InputType::ControllerDigital, number}; }
// The sign of the id is the direction and its size the axis number counted from 1, since 0 could
// not carry a sign. So axis(-1) and axis(1) are the two directions of one axis.
constexpr InputField axis(int32_t id) { return {InputType::ControllerAnalog, id}; }

struct InputTexts {
    std::string enum_name;
    std::string name;
    std::string description;
};

const std::array<InputTexts, game_input_count> input_texts = {{
    {"Y_AXIS_POS", "Up", ""},
    {"Y_AXIS_NEG", "Down", ""},
    {"X_AXIS_NEG", "Left", ""},
    {"X_AXIS_POS", "Right", ""},
    {"A", "A", ""},
    {"B", "B", ""},
    {"Z", "Z", ""},
    {"L", "L", ""},
    {"R", "R", ""},
    {"START", "Start", ""},
    {"C_UP", "C Up", ""},
    {"C_DOWN", "C Down", ""},
    {"C_LEFT", "C Left", ""},
    {"C_RIGHT", "C Right", ""},
    {"DPAD_UP", "D-Pad Up", ""},
    {"DPAD_DOWN", "D-Pad Down", ""},
    {"DPAD_LEFT", "D-Pad Left", ""},
    {"DPAD_RIGHT", "D-Pad Right", ""},
    {"TOGGLE_MENU", "Toggle Menu", "Open or close this configuration menu from in game."},
    {"ACCEPT_MENU", "Accept (Menu)",
     "In the vesk interface, performs the action for the currently highlighted item. Like pressing a button, or "
     "toggling a switch."},
    {"BACK_MENU", "Back (Menu)", "In the vesk interface, returns to the header or backs out to a previous menu."},
    {"APPLY_MENU", "Apply (Menu)",
     "In the vesk interface, if changes are made to a configuration that requires applying your settings, this "
     "will apply the current changes."},
    {"TAB_LEFT_MENU", "Tab Left (Menu)",
     "In the vesk interface, switches the active tab to the one on the left of the current tab."},
    {"TAB_RIGHT_MENU", "Tab Right (Menu)",
     "In the vesk interface, switches the active tab to the one on the right of the current tab."},
}};

// Scancodes, numbered as in make_keyboard_glyphs, where A to Z start at 4: the first entry, 26, is
// 4 + 22 and so W. Key 40 serves both START and ACCEPT_MENU.
const std::array<Bindings, game_input_count> keyboard_defaults = {{
    {key(26)},  {key(22)},  {key(4)},   {key(7)},   {key(44)},  {key(225)}, {key(20)},  {key(8)},
    {key(21)},  {key(40)},  {key(82)},  {key(81)},  {key(80)},  {key(79)},  {key(12)},  {key(14)},
    {key(13)},  {key(15)},  {key(41)},  {key(40)},  {key(106)}, {key(9)},   {key(107)}, {key(108)},
}};

// A second entry in a row is the default for the second binding slot, as C_UP has an axis and a
// button. The menu rows reuse buttons of the game rows, such as 0 for A and ACCEPT_MENU.
const std::array<Bindings, game_input_count> controller_defaults = {{
    {axis(-2)},
    {axis(2)},
    {axis(-1)},
    {axis(1)},
    {button(0)},
    {button(2)},
    {axis(5)},
    {button(9)},
    {axis(6)},
    {button(6)},
    {axis(-4), button(8)},
    {axis(4), button(10)},
    {axis(-3), button(3)},
    {axis(3), button(1)},
    {button(11)},
    {button(12)},
    {button(13)},
    {button(14)},
    {button(4)},
    {button(0)},
    {button(2)},
    {button(3), button(6)},
    {button(9)},
    {button(10)},
}};

// Gives get_default_bindings something lasting to refer to when there is no row to return.
const Bindings no_bindings;

const InputTexts& texts_of(GameInput input) {
    return input_texts.at(static_cast<uint32_t>(input));
}

// Writes one, two or three bytes, so code points must stay at or below 0xFFFF. 0xFF21 takes the
// last branch and becomes EF BC A1.
std::string utf8(char32_t code_point) {
    std::string text;
    if (code_point < 0x80) {
        text += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        text += static_cast<char>(0xC0 | (code_point >> 6));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (code_point >> 12));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return text;
}

std::unordered_map<int32_t, std::string> make_keyboard_glyphs() {
    std::unordered_map<int32_t, std::string> glyphs;
    for (int32_t i = 0; i < 26; ++i) {
        glyphs[4 + i] = utf8(0xFF21 + i); // A to Z
    }
    for (int32_t i = 0; i < 9; ++i) {
        glyphs[30 + i] = utf8(0xFF11 + i); // 1 to 9
    }
    // Zero follows 9 in scancode order but comes before 1 among the code points, so the loop above
    // cannot cover it.
    glyphs[39] = utf8(0xFF10);
    for (int32_t i = 0; i < 12; ++i) {
        glyphs[58 + i] = utf8(0x2460 + i);                 // F1 to F12
        glyphs[104 + i] = "F" + std::to_string(13 + i);    // F13 to F24
    }
    const std::pair<int32_t, char32_t> singles[] = {
        {40, 0x242E}, {41, 0x242F}, {42, 0x242D}, {43, 0x242B}, {44, 0x243A}, {57, 0x242C}, {70, 0x2430},
        {71, 0x2431}, {72, 0x2432}, {73, 0x2434}, {74, 0x2435}, {75, 0x2436}, {76, 0x2437}, {77, 0x2438},
        {78, 0x2439}, {79, 0x23F5}, {80, 0x23F4}, {81, 0x23F7}, {82, 0x23F6}, {83, 0x2433},
    };
    for (const auto& [scancode, code_point] : singles) {
        glyphs[scancode] = utf8(code_point);
    }
    glyphs[225] = "L" + utf8(0x2429);
    glyphs[229] = "R" + utf8(0x2429);
    return glyphs;
}

const std::unordered_map<int32_t, std::string> keyboard_glyphs = make_keyboard_glyphs();

constexpr std::array<char32_t, 21> button_glyphs = {
    0x21A7, 0x21A6, 0x21A4, 0x21A5, 0x21FA, 0x21F9, 0x21FB, 0x21BA, 0x21BB, 0x2198, 0x2199,
    0x219F, 0x21A1, 0x219E, 0x21A0, 0x21E5, 0x2276, 0x2277, 0x2278, 0x2279, 0x21E7,
};

struct AxisGlyphs {
    char32_t positive;
    char32_t negative;
};
constexpr std::array<AxisGlyphs, 6> axis_glyphs = {{
    {0x21C0, 0x21BC},
    {0x21C2, 0x21BE},
    {0x21C1, 0x21BD},
    {0x21C3, 0x21BF},
    {0x2196, 0x21DC},
    {0x2197, 0x21DD},
}};

const std::string unknown_glyph = "UNKNOWN";

} // namespace

const std::vector<InputField>& get_default_bindings(InputDevice device, GameInput input) {
    const auto index = static_cast<uint32_t>(input);
    // The cast to unsigned turns a negative value into a large one, so this one check covers both
    // ends.
    if (index >= game_input_count) {
        return no_bindings;
    }
    switch (device) {
    case InputDevice::Keyboard:
        return keyboard_defaults[index];
    case InputDevice::Controller:
        return controller_defaults[index];
    default:
        return no_bindings;
    }
}

const std::string& get_game_input_name(GameInput input) {
    return texts_of(input).name;
}

const std::string& get_game_input_description(GameInput input) {
    return texts_of(input).description;
}

const std::string& get_game_input_enum_name(GameInput input) {
    return texts_of(input).enum_name;
}

// The game hides no input.
bool is_input_disabled(GameInput) {
    return false;
}

// The inputs that open the menu and confirm in it have to keep a binding; the others may be left
// empty.
bool is_input_clearable(GameInput input) {
    return input != GameInput::TOGGLE_MENU && input != GameInput::ACCEPT_MENU;
}

// Relies on the menu inputs standing together at the end of the enum, right before COUNT.
bool is_menu_input(GameInput input) {
    return input >= GameInput::TOGGLE_MENU && input < GameInput::COUNT;
}

// Returns UTF-8 text: nothing for an unbound field, and UNKNOWN for an id without a glyph, so such
// a binding still shows as bound.
std::string get_input_field_glyph(const InputField& field) {
    switch (field.input_type) {
    case InputType::None:
        return {};
    case InputType::Keyboard: {
        const auto found = keyboard_glyphs.find(field.input_id);
        return found != keyboard_glyphs.end() ? found->second : unknown_glyph;
    }
    case InputType::ControllerDigital:
        if (field.input_id < 0 || field.input_id >= static_cast<int32_t>(button_glyphs.size())) {
            return unknown_glyph;
        }
        return utf8(button_glyphs[field.input_id]);
    case InputType::ControllerAnalog: {
        // Widened to 64 bits first, because negating the lowest 32-bit value would overflow. An id
        // of -4 gives magnitude 4, row 3 and the negative glyph 0x21BF.
        const int64_t magnitude = field.input_id < 0 ? -int64_t{field.input_id} : field.input_id;
        if (magnitude < 1 || magnitude > 6) {
            return unknown_glyph;
        }
        const AxisGlyphs& glyphs = axis_glyphs[magnitude - 1];
        return utf8(field.input_id > 0 ? glyphs.positive : glyphs.negative);
    }
    }
    return unknown_glyph;
}

} // namespace veskinput
