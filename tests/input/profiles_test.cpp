/*
 * Checks how input profiles are created, found, bound and reset, and how they are tied to players
 * and controllers. A profile is addressed by the index that add_input_profile returns, and a
 * binding by profile, game input and slot. Keyboard profiles for multiplayer can be made directly
 * or by confirming an assignment, so tests that depend on live players run one from start to
 * finish first. Which defaults a reset gives depends on the device passed in and, for the
 * keyboard, on those live players.
 */
#include "veskinput/profiles.h"
#include "fresh_input.h"

#include "veskinput/players.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace veskinput {
namespace {

constexpr InputField key(int32_t scancode) { return {InputType::Keyboard, scancode}; }
constexpr InputField button(int32_t number) { return {InputType::ControllerDigital, number}; }
// Ids may be negative, as in axis(-4), the controller default of C_UP, so the sign has to survive
// storing and reading.
constexpr InputField axis(int32_t id) { return {InputType::ControllerAnalog, id}; }

// A default InputField marks an unused slot. The search covers both slots of every input, so it
// also finds a write that landed in the wrong place.
bool is_empty(int profile) {
    for (const auto& slots : get_profile_bindings(profile)) {
        for (const InputField& field : slots) {
            if (field != InputField{}) {
                return false;
            }
        }
    }
    return true;
}

// Tests expect the first profile they add to get index 0, which holds only if no profile is left
// from an earlier test.
class Profiles : public input_test::FreshInputTest {};

TEST_F(Profiles, AddingAKnownKeyReturnsTheExistingProfileUnchanged) {
    EXPECT_EQ(add_input_profile("keyboard_sp", "Keyboard (SP)", InputDevice::Keyboard, false), 0);
    EXPECT_EQ(add_input_profile("controller_sp", "Controller (SP)", InputDevice::Controller, false), 1);
    // Bound before the key is added again, so that a second add which reset the profile would be
    // noticed.
    set_input_binding(0, GameInput::A, 0, key(44));
    // Name, device and custom flag all differ from the first call. The checks below show that none
    // of them is taken over, the flag by the empty custom list.
    EXPECT_EQ(add_input_profile("keyboard_sp", "Other", InputDevice::Controller, true), 0);
    EXPECT_EQ(get_input_profile_name(0), "Keyboard (SP)");
    EXPECT_EQ(get_input_profile_device(0), InputDevice::Keyboard);
    EXPECT_EQ(get_input_binding(0, GameInput::A, 0), key(44));
    EXPECT_TRUE(get_custom_input_profiles(InputDevice::Controller).empty());
    EXPECT_EQ(get_input_profile_index("controller_sp"), 1);
    EXPECT_EQ(get_input_profile_index("missing"), -1);
}

TEST_F(Profiles, CustomProfilesAreListedPerDeviceInCreationOrder) {
    const int k1 = add_input_profile("k1", "K1", InputDevice::Keyboard, true);
    const int c1 = add_input_profile("c1", "C1", InputDevice::Controller, true);
    // Neither this profile nor the next may be listed: this one isn't custom, and the next is
    // custom but has no device, so even a query for InputDevice::None leaves it out.
    add_input_profile("plain", "Plain", InputDevice::Keyboard, false);
    add_input_profile("odd", "Odd", InputDevice::None, true);
    const int k2 = add_input_profile("k2", "K2", InputDevice::Keyboard, true);
    EXPECT_EQ(get_custom_input_profiles(InputDevice::Keyboard), (std::vector<int>{k1, k2}));
    EXPECT_EQ(get_custom_input_profiles(InputDevice::Controller), (std::vector<int>{c1}));
    EXPECT_TRUE(get_custom_input_profiles(InputDevice::None).empty());
}

TEST_F(Profiles, SlotsBeyondTheSecondReadEmptyAndAreNeverWritten) {
    const int profile = add_input_profile("p", "P", InputDevice::Keyboard, false);
    // The valid slots are 0 and 1, so 2 and -1 are the nearest values outside on either side.
    set_input_binding(profile, GameInput::B, 2, key(5));
    set_input_binding(profile, GameInput::B, -1, key(5));
    EXPECT_EQ(get_input_binding(profile, GameInput::B, 2), InputField{});
    EXPECT_TRUE(is_empty(profile));
    // COUNT is one past the last input. A bad input throws, whereas a bad slot or profile index is
    // ignored on writing and reads empty.
    EXPECT_THROW(get_input_binding(profile, GameInput::COUNT, 0), std::out_of_range);
    EXPECT_THROW(set_input_binding(profile, GameInput::COUNT, 0, key(5)), std::out_of_range);
    EXPECT_THROW(clear_input_bindings(profile, GameInput::COUNT), std::out_of_range);
    EXPECT_THROW(reset_input_bindings(profile, InputDevice::Keyboard, GameInput::COUNT), std::out_of_range);
    // A profile index that names no profile reads empty and ignores writes.
    set_input_binding(42, GameInput::A, 0, key(4));
    EXPECT_EQ(get_input_binding(42, GameInput::A, 0), InputField{});
    EXPECT_EQ(get_input_binding(-1, GameInput::A, 0), InputField{});
}

TEST_F(Profiles, ResetAndClearFollowTheDeviceDefaults) {
    const int profile = add_input_profile("c", "C", InputDevice::Controller, false);
    // Put in the second slot, for which A has no controller default. The reset must therefore
    // empty that slot as well as fill the first.
    set_input_binding(profile, GameInput::A, 1, key(9));
    reset_input_bindings(profile, InputDevice::Controller, GameInput::C_UP);
    reset_input_bindings(profile, InputDevice::Controller, GameInput::A);
    EXPECT_EQ(get_input_binding(profile, GameInput::C_UP, 0), axis(-4));
    EXPECT_EQ(get_input_binding(profile, GameInput::C_UP, 1), button(8));
    EXPECT_EQ(get_input_binding(profile, GameInput::A, 0), button(0));
    EXPECT_EQ(get_input_binding(profile, GameInput::A, 1), InputField{});

    // The device argument picks the defaults, not the device of the profile: this controller
    // profile gets keyboard keys. C_UP goes from two bindings to one, so its old second slot has
    // to be emptied.
    reset_profile_to_defaults(profile, InputDevice::Keyboard);
    EXPECT_EQ(get_input_binding(profile, GameInput::C_UP, 0), key(82));
    EXPECT_EQ(get_input_binding(profile, GameInput::C_UP, 1), InputField{});

    // The stick directions keep their keys while buttons and menu inputs lose theirs.
    clear_profile_button_bindings(profile);
    EXPECT_EQ(get_input_binding(profile, GameInput::Y_AXIS_POS, 0), key(26));
    EXPECT_EQ(get_input_binding(profile, GameInput::X_AXIS_POS, 0), key(7));
    EXPECT_EQ(get_input_binding(profile, GameInput::A, 0), InputField{});
    EXPECT_EQ(get_input_binding(profile, GameInput::TAB_RIGHT_MENU, 0), InputField{});

    // Clearing one input by name has no such exception and empties a stick direction too.
    clear_input_bindings(profile, GameInput::Y_AXIS_POS);
    EXPECT_EQ(get_input_binding(profile, GameInput::Y_AXIS_POS, 0), InputField{});
}

TEST_F(Profiles, MultiplayerKeyboardProfilesAreNamedPerPlayerAndStartWithoutButtons) {
    // The key counts players from 0 and the displayed name from 1, so index 3 is "Player 4".
    EXPECT_EQ(get_mp_keyboard_profile_key(0), "keyboard_mp_player_0");
    EXPECT_EQ(get_mp_keyboard_profile_name(0), "Keyboard (Player 1)");
    // A lookup alone creates nothing; the profile appears with the next call and keeps its index
    // afterwards.
    EXPECT_EQ(get_mp_keyboard_profile_index(3), -1);
    const int profile = get_or_create_mp_keyboard_profile(3);
    EXPECT_EQ(get_input_profile_name(profile), "Keyboard (Player 4)");
    EXPECT_EQ(get_input_profile_device(profile), InputDevice::Keyboard);
    EXPECT_EQ(get_or_create_mp_keyboard_profile(3), profile);
    EXPECT_EQ(get_mp_keyboard_profile_index(3), profile);
    EXPECT_TRUE(is_empty(profile));
}

// Live players [keyboard, keyboard]: only the first keyboard player's profile gets defaults.
TEST_F(Profiles, OnlyTheFirstKeyboardPlayerGetsKeyboardDefaults) {
    start_player_assignment();
    add_keyboard_player();
    add_keyboard_player();
    finish_player_assignment();
    const int first = get_mp_keyboard_profile_index(0);
    const int second = get_mp_keyboard_profile_index(1);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // Gives the reset something to remove. Without it, a reset that did nothing would pass the
    // check for an empty profile.
    set_input_binding(second, GameInput::A, 0, key(4));
    reset_profile_to_defaults(second, InputDevice::Keyboard);
    EXPECT_TRUE(is_empty(second));
    reset_profile_to_defaults(first, InputDevice::Keyboard);
    EXPECT_EQ(get_input_binding(first, GameInput::A, 0), key(44));
    // The controller defaults are not limited that way.
    reset_profile_to_defaults(second, InputDevice::Controller);
    EXPECT_EQ(get_input_binding(second, GameInput::A, 0), button(0));
}

TEST_F(Profiles, TheFirstKeyboardPlayerStartsFromTheSinglePlayerKeyboardOnlyWhenEmpty) {
    const int keyboard_sp = add_input_profile("keyboard_sp", "Keyboard (SP)", InputDevice::Keyboard, false);
    const int controller_sp = add_input_profile("controller_sp", "Controller (SP)", InputDevice::Controller, false);
    // Names the profile that the first keyboard player's bindings are copied from, so it has to be
    // set before the confirmation.
    set_sp_profiles(keyboard_sp, controller_sp);
    reset_profile_to_defaults(keyboard_sp, InputDevice::Keyboard);
    // This binding differs from the defaults, so the comparison below can tell a copy of this
    // profile from a plain reset.
    set_input_binding(keyboard_sp, GameInput::A, 1, key(30));

    // Player 1 already has a binding: nothing is copied.
    const int second = get_or_create_mp_keyboard_profile(1);
    // One binding is enough to make the profile count as used, even though all its other inputs
    // are empty.
    set_input_binding(second, GameInput::Z, 0, key(29));
    start_player_assignment();
    add_keyboard_player();
    finish_player_assignment();
    const int first = get_mp_keyboard_profile_index(0);
    EXPECT_EQ(get_player_input_profile(0, InputDevice::Keyboard), first);
    EXPECT_EQ(get_profile_bindings(first), get_profile_bindings(keyboard_sp));

    // A stays empty although the single-player keyboard has it bound, which shows that nothing was
    // merged in around the existing Z.
    set_player_input_profile(1, second, InputDevice::Keyboard);
    EXPECT_EQ(get_input_binding(second, GameInput::A, 0), InputField{});
    EXPECT_EQ(get_input_binding(second, GameInput::Z, 0), key(29));
}

TEST_F(Profiles, PlayerProfilesPerDevice) {
    // The indices 7 and 8 name no profile here; they are stored as plain numbers, separately for
    // each device.
    set_player_input_profile(5, 7, InputDevice::Controller);
    set_player_input_profile(5, 8, InputDevice::Keyboard);
    set_player_input_profile(5, 9, InputDevice::None);
    EXPECT_EQ(get_player_input_profile(5, InputDevice::Controller), 7);
    EXPECT_EQ(get_player_input_profile(5, InputDevice::Keyboard), 8);
    // The write for InputDevice::None had no place to go, so 9 is not returned.
    EXPECT_EQ(get_player_input_profile(5, InputDevice::None), -1);
    // A player who was never given a profile reads 0, the first profile, while 128 is past the
    // last player index of 127 and reads -1.
    EXPECT_EQ(get_player_input_profile(6, InputDevice::Controller), 0);
    EXPECT_EQ(get_player_input_profile(128, InputDevice::Controller), -1);
}

TEST_F(Profiles, ControllersOfOneModelShareAnEntryButNotAProfileKey) {
    ControllerIdentity first{.hash = 0, .serial = "A1", .vendor = 0x045E, .product = 0x0B13, .version = 0x0509, .crc16 = 7};
    ControllerIdentity second = first;
    second.serial = "B2";
    // The hash is made from the four numbers without the serial, so two pads of one model share it
    // and with it their entry.
    first.hash = second.hash = hash_controller_numbers(first.vendor, first.product, first.version, first.crc16);
    EXPECT_NE(first.hash, 0u);
    EXPECT_NE(first.hash, hash_controller_numbers(first.vendor, first.product, first.version, 8));
    // The numbers are written in decimal: 0x045E is 1118, 0x0B13 is 2835 and 0x0509 is 1289. The
    // serial is part of the key, which keeps the keys of the two pads apart.
    EXPECT_EQ(get_controller_profile_key(first), "SERIAL_A1_VID_1118_PID_2835_VERSION_1289_CRC16_7");
    EXPECT_NE(get_controller_profile_key(first), get_controller_profile_key(second));
    ControllerIdentity no_serial = first;
    no_serial.serial.clear();
    EXPECT_EQ(get_controller_profile_key(no_serial), "SERIAL__VID_1118_PID_2835_VERSION_1289_CRC16_7");

    EXPECT_EQ(find_controller_entry(first), -1);
    EXPECT_EQ(set_controller_profile(first, 4), 0);
    EXPECT_EQ(find_controller_entry(second), 0);
    // The second pad matches entry 0 by its hash, so its profile 6 replaces the 4 set through the
    // first pad and no entry is added.
    EXPECT_EQ(set_controller_profile(second, 6), 0);
    const auto known = get_known_controllers();
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0].identity.serial, "A1"); // the first identity stays
    EXPECT_EQ(known[0].profile, 6);
}

TEST_F(Profiles, ANullControllerHasNoIdentityAndNoProfile) {
    const ControllerIdentity identity = get_controller_identity(nullptr);
    EXPECT_EQ(identity.hash, 0u);
    EXPECT_TRUE(identity.serial.empty());
    EXPECT_EQ(identity.vendor + identity.product + identity.version + identity.crc16, 0u);
    // -1 stands for no profile; 0 would be a valid index.
    EXPECT_EQ(get_controller_profile(nullptr), -1);
}

} // namespace
} // namespace veskinput
