/*
 * Pins the fixed data of the game inputs: names, descriptions, default bindings and the glyph
 * shown for a binding. One table holds a row per input and is compared with the lookup functions,
 * and further cases cover values outside the known ranges. These functions need no SDL set-up or
 * front end, so plain tests are enough.
 */
#include "veskinput/game_input.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace veskinput {
namespace {

// Builds a keyboard binding from an SDL scancode, which names a key by its position and not by the
// letter printed on it.
constexpr InputField key(int32_t scancode) { return {InputType::Keyboard, scancode}; }
constexpr InputField button(int32_t number) { return {InputType::ControllerDigital, number}; }
// The sign is the direction and the size is SDL's axis number plus one, since an axis 0 could
// carry no sign. Up is axis(-2), SDL's axis 1 pushed to its negative end, and 0 is never a valid
// id.
constexpr InputField axis(int32_t id) { return {InputType::ControllerAnalog, id}; }

// The order within the two lists counts, as a binding's place in its list is its slot: C_UP on a
// controller has axis(-4) in slot 0 and button(8) in slot 1.
struct InputRow {
    GameInput input;
    const char* enum_name;
    const char* name;
    std::vector<InputField> keyboard;
    std::vector<InputField> controller;
};

// The whole table: names, texts and both default lists, in order.
const std::vector<InputRow> input_rows = {
    {GameInput::Y_AXIS_POS, "Y_AXIS_POS", "Up", {key(26)}, {axis(-2)}},
    {GameInput::Y_AXIS_NEG, "Y_AXIS_NEG", "Down", {key(22)}, {axis(2)}},
    {GameInput::X_AXIS_NEG, "X_AXIS_NEG", "Left", {key(4)}, {axis(-1)}},
    {GameInput::X_AXIS_POS, "X_AXIS_POS", "Right", {key(7)}, {axis(1)}},
    {GameInput::A, "A", "A", {key(44)}, {button(0)}},
    {GameInput::B, "B", "B", {key(225)}, {button(2)}},
    {GameInput::Z, "Z", "Z", {key(20)}, {axis(5)}},
    {GameInput::L, "L", "L", {key(8)}, {button(9)}},
    {GameInput::R, "R", "R", {key(21)}, {axis(6)}},
    {GameInput::START, "START", "Start", {key(40)}, {button(6)}},
    {GameInput::C_UP, "C_UP", "C Up", {key(82)}, {axis(-4), button(8)}},
    {GameInput::C_DOWN, "C_DOWN", "C Down", {key(81)}, {axis(4), button(10)}},
    {GameInput::C_LEFT, "C_LEFT", "C Left", {key(80)}, {axis(-3), button(3)}},
    {GameInput::C_RIGHT, "C_RIGHT", "C Right", {key(79)}, {axis(3), button(1)}},
    {GameInput::DPAD_UP, "DPAD_UP", "D-Pad Up", {key(12)}, {button(11)}},
    {GameInput::DPAD_DOWN, "DPAD_DOWN", "D-Pad Down", {key(14)}, {button(12)}},
    {GameInput::DPAD_LEFT, "DPAD_LEFT", "D-Pad Left", {key(13)}, {button(13)}},
    {GameInput::DPAD_RIGHT, "DPAD_RIGHT", "D-Pad Right", {key(15)}, {button(14)}},
    {GameInput::TOGGLE_MENU, "TOGGLE_MENU", "Toggle Menu", {key(41)}, {button(4)}},
    {GameInput::ACCEPT_MENU, "ACCEPT_MENU", "Accept (Menu)", {key(40)}, {button(0)}},
    {GameInput::BACK_MENU, "BACK_MENU", "Back (Menu)", {key(106)}, {button(2)}},
    {GameInput::APPLY_MENU, "APPLY_MENU", "Apply (Menu)", {key(9)}, {button(3), button(6)}},
    {GameInput::TAB_LEFT_MENU, "TAB_LEFT_MENU", "Tab Left (Menu)", {key(107)}, {button(9)}},
    {GameInput::TAB_RIGHT_MENU, "TAB_RIGHT_MENU", "Tab Right (Menu)", {key(108)}, {button(10)}},
};

TEST(GameInput, NamesAndDefaultBindingsOfEveryInput) {
    // An input added to the enum without a row here stops the case at once, so the table cannot
    // silently fall behind.
    ASSERT_EQ(input_rows.size(), game_input_count);
    for (const InputRow& row : input_rows) {
        SCOPED_TRACE(row.enum_name);
        EXPECT_EQ(get_game_input_enum_name(row.input), row.enum_name);
        EXPECT_EQ(get_game_input_name(row.input), row.name);
        EXPECT_EQ(get_default_bindings(InputDevice::Keyboard, row.input), row.keyboard);
        EXPECT_EQ(get_default_bindings(InputDevice::Controller, row.input), row.controller);
        EXPECT_TRUE(get_default_bindings(InputDevice::None, row.input).empty());
        // A device value outside the enum gives an empty list, just as None does, and no error.
        EXPECT_TRUE(get_default_bindings(static_cast<InputDevice>(7), row.input).empty());
        // Relies on the order of the enum, where the menu inputs come last, starting with
        // TOGGLE_MENU. Just these have a description.
        const bool menu = row.input >= GameInput::TOGGLE_MENU;
        EXPECT_EQ(is_menu_input(row.input), menu);
        EXPECT_EQ(get_game_input_description(row.input).empty(), !menu);
        // These two cannot be cleared, so the menu can always be opened and operated to repair
        // other bindings.
        EXPECT_EQ(is_input_clearable(row.input),
                  row.input != GameInput::TOGGLE_MENU && row.input != GameInput::ACCEPT_MENU);
        EXPECT_FALSE(is_input_disabled(row.input));
    }
    EXPECT_EQ(get_game_input_description(GameInput::TOGGLE_MENU), "Open or close this configuration menu from in game.");
    EXPECT_EQ(get_game_input_description(GameInput::TAB_RIGHT_MENU),
              "In the vesk interface, switches the active tab to the one on the right of the current tab.");
}

// The text lookups throw for COUNT, the first value past the table, as well as for values far
// beyond it. The menu check does not throw: COUNT lies above TOGGLE_MENU and still gives false, so
// the check has an upper bound too.
TEST(GameInput, TextsOfAnInputBeyondTheTableThrow) {
    EXPECT_THROW(get_game_input_name(GameInput::COUNT), std::out_of_range);
    EXPECT_THROW(get_game_input_description(static_cast<GameInput>(99)), std::out_of_range);
    EXPECT_THROW(get_game_input_enum_name(GameInput::COUNT), std::out_of_range);
    EXPECT_FALSE(is_menu_input(GameInput::COUNT));
}

// Checks the first and last member of each run of glyphs, where an offset mistake would show.
// Scancodes 4 to 29 map to the full-width letters U+FF21 to U+FF3A, 25 steps in both. The digit 0
// comes after 9 among the scancodes, so 39 gives U+FF10 while 30 gives U+FF11.
TEST(GameInput, GlyphsOfBindings) {
    // An empty binding shows no text, while an id or type without a glyph shows UNKNOWN. Ids just
    // outside a range are included, such as button 21 and axis 7. INT32_MIN is there because its
    // sign cannot be flipped within 32 bits when the axis number is taken from it.
    const struct {
        InputField field;
        const char* glyph;
    } cases[] = {
        {{}, ""},
        {key(4), "\uFF21"},
        {key(29), "\uFF3A"},
        {key(30), "\uFF11"},
        {key(39), "\uFF10"},
        {key(58), "\u2460"},
        {key(69), "\u246B"},
        {key(104), "F13"},
        {key(115), "F24"},
        {key(40), "\u242E"},
        {key(44), "\u243A"},
        {key(82), "\u23F6"},
        {key(83), "\u2433"},
        {key(225), "L\u2429"},
        {key(229), "R\u2429"},
        {key(224), "UNKNOWN"}, // Left Control
        {key(-1), "UNKNOWN"},
        {button(0), "\u21A7"},
        {button(10), "\u2199"},
        {button(20), "\u21E7"},
        {button(21), "UNKNOWN"},
        {button(-1), "UNKNOWN"},
        {axis(1), "\u21C0"},
        {axis(-1), "\u21BC"},
        {axis(4), "\u21C3"},
        {axis(-6), "\u21DD"},
        {axis(0), "UNKNOWN"},
        {axis(7), "UNKNOWN"},
        {axis(INT32_MIN), "UNKNOWN"},
        {{static_cast<InputType>(2), 0}, "UNKNOWN"},
        {{static_cast<InputType>(5), 1}, "UNKNOWN"},
    };
    for (const auto& c : cases) {
        // The rows have no names, so the type and id identify the one that failed.
        SCOPED_TRACE(testing::Message() << "type " << static_cast<uint32_t>(c.field.input_type) << " id "
                                        << c.field.input_id);
        EXPECT_EQ(get_input_field_glyph(c.field), c.glyph);
    }
}

} // namespace
} // namespace veskinput
