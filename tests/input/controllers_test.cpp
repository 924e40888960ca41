/*
 * Tests how veskinput turns keyboard keys and SDL pads into N64 button words, stick values, aim
 * deltas and motor strength. Most tests open virtual pads, change their state, call poll_inputs
 * and then compare what the getters return, since key presses and aim movement show up in the
 * getters only after a poll. Rumble works the other way: set_rumble sets the wish, update_rumble
 * advances one frame, and the pad records the strengths it was sent. The last two tests run the
 * same functions from several threads at once and through the zentil runtime's callbacks.
 */
#include "veskinput/controllers.h"

#include "sdl_fixture.h"
#include "test_support/temp_dir.h"
#include "veskinput/controls_file.h"
#include "veskinput/players.h"
#include "veskinput/profiles.h"
#include "test_cartridge/shared_memory.h"
#include "vesk/guest_memory.h"
#include "zentil/callbacks.h"
#include "zentil/input.h"
#include "zentil/threads.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <functional>

namespace veskinput {
namespace {

using input_test::VirtualPad;

// SDL scancodes. The same numbers serve as the input_id of a Keyboard binding, so they work both
// in press_key and in an InputField.
constexpr int key_w = 26, key_d = 7, key_space = 44, key_return = 40, key_escape = 41;

class Controllers : public input_test::SdlInputTest {
protected:
    void SetUp() override {
        SdlInputTest::SetUp();
        // The return value is ignored because the load is expected to find nothing. The call still
        // matters: it fills the profiles with the default bindings that the expected button words
        // below rely on.
        load_controls_config(dir_ / "controls.json"); // no file: the default bindings
    }

    // The defaults are values no correct read gives. If get_n64_input left an output unwritten,
    // 0xFFFF or NaN would remain and the comparison would fail, as NaN is neither equal nor near
    // to anything.
    struct Reading {
        uint16_t buttons = 0xFFFF;
        float x = NAN;
        float y = NAN;
    };
    // Polls before reading, so each call sees the keys and pads as they are at that moment. It
    // also expects get_n64_input to return true, even for a channel without a player.
    static Reading read(int channel) {
        poll_inputs();
        Reading r;
        EXPECT_TRUE(get_n64_input(channel, &r.buttons, &r.x, &r.y));
        return r;
    }

    test_support::TempDir dir_;
};

TEST_F(Controllers, GameInputReadsInSinglePlayerMode) {
    // Opened in this order, the second pad has the higher instance ID.
    VirtualPad& first = open_pad();
    VirtualPad& second = open_pad(0x2222, 0x3333);
    // The expected columns below depend on this order: the first pad reads on channel 0 together
    // with the keyboard, and the second pad on channel 1.
    ASSERT_LT(first.instance_id, second.instance_id);

    struct Case {
        const char* name;
        // A percentage of the stick's travel. With 20, a push of 6553/32768 (just under 0.2) reads
        // 0, while 19661/32768 (0.6) is rescaled to (0.6 - 0.2) / (1 - 0.2) = 0.5.
        double deadzone;
        std::function<void()> setup;
        Reading channel0;
        Reading channel1;
    };
    // Each row gives a name, the deadzone, the setup, then the {buttons, x, y} expected on
    // channels 0 and 1. The setups capture the pads by reference and run later, inside the loop.
    const std::vector<Case> cases = {
        {"nothing held", 0, [] {}, {0, 0, 0}, {0, 0, 0}},
        {"keyboard A feeds channel 0 only", 0, [] { press_key(key_space); }, {0x8000, 0, 0}, {0, 0, 0}},
        {"keyboard stick", 0, [] { press_key(key_w); press_key(key_d); }, {0, 1, 1}, {0, 0, 0}},
        {"first pad stick up", 0, [&] { set_axis(first, SDL_CONTROLLER_AXIS_LEFTY, -32768); }, {0, 0, 1}, {0, 0, 0}},
        {"second pad stick down-left", 0,
         [&] {
             // SDL's Y axis grows downwards and the game's grows upwards, so the sign flips. Raw
             // values are divided by 32768, which makes full down -32767/32768 while full left is
             // exactly -1.
             set_axis(second, SDL_CONTROLLER_AXIS_LEFTY, 32767);
             set_axis(second, SDL_CONTROLLER_AXIS_LEFTX, -32768);
         },
         {0, 0, 0}, {0, -1, -32767.0f / 32768.0f}},
        {"deadzone swallows a small push", 20, [&] { set_axis(first, SDL_CONTROLLER_AXIS_LEFTX, 6553); }, {0, 0, 0}, {0, 0, 0}},
        {"deadzone rescales", 20, [&] { set_axis(first, SDL_CONTROLLER_AXIS_LEFTX, 19661); }, {0, 0.5f, 0}, {0, 0, 0}},
        {"deadzone leaves the keyboard alone", 20, [] { press_key(key_w); }, {0, 0, 1}, {0, 0, 0}},
        {"stick and keyboard add up to full", 20,
         [&] {
             // The pad contributes 0.5 after the deadzone and the key a full 1. The sum of 1.5 is
             // capped at 1.
             set_axis(first, SDL_CONTROLLER_AXIS_LEFTX, 19661);
             press_key(key_d);
         },
         {0, 1, 0}, {0, 0, 0}},
        {"deadzone of 100 keeps the stick centred", 100, [&] { set_axis(first, SDL_CONTROLLER_AXIS_LEFTX, 32767); },
         {0, 0, 0}, {0, 0, 0}},
        {"buttons of each pad", 0,
         [&] {
             set_button(first, SDL_CONTROLLER_BUTTON_START, true);
             set_button(second, SDL_CONTROLLER_BUTTON_A, true);
             // The button word combines one bit per input: A gives 0x8000 and X, bound to the
             // N64's B, gives 0x4000, together 0xC000.
             set_button(second, SDL_CONTROLLER_BUTTON_X, true);
         },
         {0x1000, 0, 0}, {0xC000, 0, 0}},
        {"c buttons from the right stick and shoulder", 0,
         [&] {
             // An axis bound to a button counts as pressed from half travel. 20000/32768 is about
             // 0.61, so the right stick pressed up gives C-up (0x0008), and the shoulder adds
             // C-down (0x0004).
             set_axis(first, SDL_CONTROLLER_AXIS_RIGHTY, -20000);
             set_button(first, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
         },
         {0x000C, 0, 0}, {0, 0, 0}},
        // SDL maps the raw trigger range onto 0..32767: raw 1 reads 16384 (half), raw 0 reads 16383.
        {"trigger at half presses Z", 0, [&] { set_axis(second, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1); }, {0, 0, 0},
         {0x2000, 0, 0}},
        {"trigger short of half does not", 0, [&] { set_axis(second, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0); }, {0, 0, 0},
         {0, 0, 0}},
        {"d-pad, L and R", 0,
         [&] {
             set_button(first, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
             set_button(first, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
             set_button(first, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
             // The right trigger stands for R here. The expected word is up 0x0800 + right 0x0100
             // + L 0x0020 + R 0x0010 = 0x0930.
             set_axis(first, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
         },
         {0x0930, 0, 0}, {0, 0, 0}},
        {"return is start", 0, [] { press_key(key_return); }, {0x1000, 0, 0}, {0, 0, 0}},
        {"alt+return is not", 0,
         [] {
             press_key(key_return);
             set_modifiers(KMOD_LALT);
         },
         {0, 0, 0}, {0, 0, 0}},
        {"menu inputs never reach the game", 0,
         [&] {
             press_key(key_escape);
             set_button(first, SDL_CONTROLLER_BUTTON_BACK, true);
         },
         {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keys and both pads are released before each row, so that nothing held by the previous
        // setup leaks into the next expectation.
        release_all_keys();
        release_all(first);
        release_all(second);
        ui().joystick_deadzone = c.deadzone;
        c.setup();
        for (int channel = 0; channel < 2; ++channel) {
            // Both channels are checked in each row, so input that reaches the wrong player fails
            // as well as input that is lost.
            const Reading expected = channel == 0 ? c.channel0 : c.channel1;
            const Reading actual = read(channel);
            EXPECT_EQ(actual.buttons, expected.buttons) << "channel " << channel;
            EXPECT_NEAR(actual.x, expected.x, 1e-4f) << "channel " << channel;
            EXPECT_NEAR(actual.y, expected.y, 1e-4f) << "channel " << channel;
        }
    }

    // While a UI context takes input the game sees nothing.
    press_key(key_space);
    // Space and a full push to the right are held on purpose: without the flag set below, this
    // read would give 0x8000 and a stick near 1, so the zeros can only come from the flag.
    set_axis(first, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    ui().context_taking_input = true;
    const Reading hidden = read(0);
    EXPECT_EQ(hidden.buttons, 0);
    EXPECT_EQ(hidden.x, 0.0f);
    EXPECT_EQ(hidden.y, 0.0f);
}

TEST_F(Controllers, ReadsOfKeysButtonsAndAxes) {
    VirtualPad& pad = open_pad();
    const InputField both_keys[] = {{InputType::Keyboard, key_w}, {InputType::Keyboard, key_d}};
    // Digital reads use the key state taken by the poll, and there is none yet. The getter must
    // cope with that and answer false.
    EXPECT_FALSE(get_digital_input_value(0, both_keys, 2)); // before the first poll
    press_key(key_w);
    press_key(key_d);
    poll_inputs();
    // Both bound keys are down, so the contributions add up to 2 and the result is capped at 1.
    EXPECT_EQ(get_analog_input_value(0, both_keys, 2), 1.0f);

    set_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    // An axis id is the SDL axis number plus one, with the sign giving the direction. Thus -2 is
    // axis 1 (left Y) towards negative values, and 2 is the same axis the other way, which reads 0
    // rather than -1.
    EXPECT_EQ(get_controller_axis(0, -2), 1.0f);
    EXPECT_EQ(get_controller_axis(0, 2), 0.0f);
    // Zero names no axis, and 7 would be axis 6, one past SDL's last axis.
    EXPECT_EQ(get_controller_axis(0, 0), 0.0f);
    EXPECT_EQ(get_controller_axis(0, 7), 0.0f);
    // Ids from a hand-edited controls file.
    EXPECT_EQ(get_controller_axis(0, std::numeric_limits<int32_t>::min()), 0.0f);
    // The minimum above is the harder of the two: its positive counterpart does not fit in
    // int32_t, so a plain negation would overflow.
    EXPECT_EQ(get_controller_axis(0, std::numeric_limits<int32_t>::max()), 0.0f);
    EXPECT_EQ(get_controller_axis(1, -2), 0.0f); // no second controller
    set_button(pad, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(get_controller_button(0, 0));
    EXPECT_FALSE(get_controller_button(0, 21));
    // Converted to unsigned, -1 becomes 4294967295, so an upper bound check alone rejects it.
    // Button 21 is the first number after SDL's last button.
    EXPECT_FALSE(get_controller_button(0, static_cast<unsigned>(-1)));
    // Bindings with ids out of range or an unhandled type contribute nothing, and they must not
    // disturb a read that goes through the whole list.
    const InputField odd[] = {{InputType::ControllerDigital, 21}, {InputType::ControllerDigital, -1},
                              {static_cast<InputType>(2), 0}};
    EXPECT_FALSE(get_digital_input_value(0, odd, 3));
    EXPECT_EQ(get_analog_input_value(0, odd, 3), 0.0f);
    // Either Alt key counts; the table test above covers the left one. Another modifier such as
    // Ctrl does not.
    EXPECT_TRUE(is_alt_enter(key_return, KMOD_RALT));
    EXPECT_FALSE(is_alt_enter(key_return, KMOD_CTRL));
}

TEST_F(Controllers, TableOfControllersFollowsAddAndRemove) {
    VirtualPad& pad = open_pad();
    EXPECT_EQ(get_controller_from_instance_id(pad.instance_id), pad.controller);
    EXPECT_EQ(get_connected_controller_count(), 1u);
    EXPECT_EQ(get_controller_from_instance_id(99), nullptr);
    get_controller_state(99); // a lookup creates a record without a controller
    // The count covers records that hold a live controller, so the empty record made for 99 does
    // not change it.
    EXPECT_EQ(get_connected_controller_count(), 1u);
    remove_controller(pad.instance_id);
    EXPECT_EQ(get_controller_from_instance_id(pad.instance_id), nullptr);
    EXPECT_EQ(get_connected_controller_count(), 0u);
}

// Players [first pad, second pad], then [keyboard, first pad].
TEST_F(Controllers, MultiplayerReadsUseEachPlayersDeviceAndProfiles) {
    VirtualPad& first = open_pad();
    VirtualPad& second = open_pad(0x2222, 0x3333);
    for (VirtualPad* pad : {&first, &second}) {
        // Giving both pads the single-player controller profile makes their A button read as
        // 0x8000 under the familiar bindings.
        set_controller_profile(get_controller_identity(pad->controller), get_sp_controller_profile());
    }
    start_player_assignment();
    // Players are numbered in the order in which their devices report in, not by instance ID: the
    // second pad becomes player 0 and the first becomes player 1.
    handle_player_assignment_event(input_test::button_event(SDL_CONTROLLERBUTTONDOWN, second.instance_id, 0));
    handle_player_assignment_event(input_test::button_event(SDL_CONTROLLERBUTTONDOWN, first.instance_id, 0));
    finish_player_assignment();
    ASSERT_FALSE(is_single_player_mode());

    set_button(first, SDL_CONTROLLER_BUTTON_A, true);
    press_key(key_space);
    // Player 0 is the second pad, and without a keyboard player it also gets the keyboard.
    EXPECT_EQ(read(0).buttons, 0x8000);
    EXPECT_EQ(read(1).buttons, 0x8000);
    release_all_keys();
    // The first pad still holds A, yet player 0 now reads nothing. Its earlier 0x8000 therefore
    // came from the keyboard.
    EXPECT_EQ(read(0).buttons, 0);
    EXPECT_TRUE(is_keyboard_shared_with_player(0));
    EXPECT_FALSE(is_keyboard_shared_with_player(1));

    handle_player_assignment_event(SDL_Event{}); // the refresh after the first assignment
    start_player_assignment();
    handle_player_assignment_event(input_test::key_down_event(4));
    handle_player_assignment_event(input_test::button_event(SDL_CONTROLLERBUTTONDOWN, first.instance_id, 0));
    finish_player_assignment();
    const int keyboard_profile = get_player_input_profile(0, InputDevice::Keyboard);
    // A keyboard player reads through a profile of its own, keyed by player number, and not
    // through the single-player keyboard profile.
    EXPECT_EQ(get_input_profile(keyboard_profile).key, "keyboard_mp_player_0");
    press_key(key_space);
    EXPECT_EQ(read(0).buttons, 0x8000); // the keyboard player
    EXPECT_EQ(read(1).buttons, 0x8000); // the first pad's A
    release_all(first);
    EXPECT_EQ(read(1).buttons, 0);      // the keyboard no longer feeds it
    EXPECT_FALSE(is_keyboard_shared_with_player(1));
    // Channel 2 has no player. The read still succeeds and writes zeros.
    EXPECT_EQ(read(2).buttons, 0);
}

class Rumble : public Controllers {
protected:
    // n video-interface frames.
    static void frames(int n) {
        for (int i = 0; i < n; ++i) {
            update_rumble();
        }
    }
    // The strength expected for a ramp level between 0 and 1, along a curve that is flat at both
    // ends. Level 0.5 gives 65535 * 0.25 * 2 = 32767.5, cut to 32767, and level 1 gives 65535.
    static uint16_t intensity(double level) {
        return static_cast<uint16_t>(65535.0 * level * level * (3.0 - 2.0 * level));
    }
};

TEST_F(Rumble, RampsUpInSixFramesAndDownInTwentySeven) {
    VirtualPad& pad = open_pad();
    poll_inputs();
    set_rumble(0, true);
    frames(7);
    // The level rises by 0.17 a frame: 0.17, 0.34 and so on to 0.85, and the sixth step, 1.02, is
    // capped at 1. Seven frames leave six entries because repeating an unchanged strength adds
    // none to the pad's list.
    const std::vector<uint16_t> up = {intensity(0.17f), intensity(0.34f), intensity(0.51f), intensity(0.68f),
                                      intensity(0.85f), 65535};
    EXPECT_EQ(pad.rumble_high, up); // the seventh frame restates full strength
    pad.rumble_high.clear();

    set_rumble(0, false);
    frames(26);
    ASSERT_EQ(pad.rumble_high.size(), 26u);
    // The expected levels fit level * 0.92 - 0.01 per frame: 1 becomes 0.91, then 0.8272.
    // Continued, that is still just above zero after 26 frames and reaches it on the 27th.
    EXPECT_EQ(pad.rumble_high[0], intensity(0.91f));
    EXPECT_EQ(pad.rumble_high[1], intensity(0.8272f));
    EXPECT_GT(pad.rumble_high[25], 0);
    frames(1);
    EXPECT_EQ(pad.rumble_high.back(), 0);
}

TEST_F(Rumble, StrengthScalesAndZeroOrNoOptionSilences) {
    VirtualPad& pad = open_pad();
    poll_inputs();
    ui().rumble_strength = 50;
    set_rumble(0, true);
    frames(6);
    // Six frames bring the level to 1, so this is full strength times 50%: 32767.5, cut to 32767.
    EXPECT_EQ(pad.rumble_high.back(), 32767);

    pad.rumble_high.clear();
    ui().rumble_strength = 0;
    frames(3);
    // The motor is still switched on, but a strength of 0 sends a single zero. The two later
    // frames repeat it and add no entry.
    EXPECT_EQ(pad.rumble_high, std::vector<uint16_t>{0});

    pad.rumble_high.clear();
    // Strength goes back to 100 so that only has_rumble can keep the motor quiet. With it left at
    // 0, an empty list would prove nothing.
    ui().rumble_strength = 100;
    ui().has_rumble = false;
    frames(3);
    EXPECT_TRUE(pad.rumble_high.empty());
}

TEST_F(Rumble, AControllerThatRefusesIsAskedOnceUntilReconnected) {
    VirtualPad& pad = open_pad();
    pad.rumble_fails = true;
    poll_inputs();
    set_rumble(0, true);
    frames(5);
    // Five frames with the motor on make a single call, because the refusal is remembered for this
    // controller.
    EXPECT_EQ(pad.rumble_calls, 1);
    remove_controller(pad.instance_id);
    // Removing and adding the controller discards the remembered refusal. The motor request itself
    // survives, so the next frame tries again without another set_rumble.
    add_controller(pad.controller);
    frames(1);
    EXPECT_EQ(pad.rumble_calls, 2);
}

TEST_F(Rumble, MultiplayerEntriesFollowTheLivePlayers) {
    VirtualPad& first = open_pad();
    VirtualPad& second = open_pad(0x2222, 0x3333);
    start_player_assignment();
    handle_player_assignment_event(input_test::button_event(SDL_CONTROLLERBUTTONDOWN, second.instance_id, 0));
    handle_player_assignment_event(input_test::key_down_event(4));
    handle_player_assignment_event(input_test::button_event(SDL_CONTROLLERBUTTONDOWN, first.instance_id, 0));
    finish_player_assignment();
    // The join order was second pad, keyboard, first pad, so entry 2 must drive the first pad. A
    // lookup by pad order or instance ID would miss it.
    set_rumble(2, true);
    frames(6);
    EXPECT_EQ(first.rumble_high.back(), 65535);
    EXPECT_TRUE(second.rumble_high.empty());
}

TEST_F(Controllers, AimDeltasAreLatchedByThePoll) {
    VirtualPad& pad = open_pad();
    add_gyro_delta(pad.instance_id, 1.5f, -2.0f);
    add_gyro_delta(pad.instance_id, 0.5f, 1.0f);
    add_gyro_delta(77, 9.0f, 9.0f); // no record: ignored
    add_mouse_delta(3.0f, 4.0f);
    add_mouse_wheel_delta(2);
    add_mouse_wheel_delta(-5);
    float x = 0, y = 0;
    get_gyro_delta(pad.instance_id, &x, &y);
    // Movement gathers in a pending sum and stays invisible until a poll publishes it.
    EXPECT_EQ(x, 0.0f);
    poll_inputs();
    get_gyro_delta(pad.instance_id, &x, &y);
    // Both additions arrive as one sum: 1.5 + 0.5 = 2 and -2 + 1 = -1. The wheel likewise adds up,
    // with its sign, to 2 - 5 = -3.
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(y, -1.0f);
    get_mouse_delta(&x, &y);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 4.0f);
    EXPECT_EQ(get_mouse_wheel_total(), -3);
    poll_inputs();
    get_gyro_delta(pad.instance_id, &x, &y);
    // Each poll publishes only what arrived since the poll before it, so a second poll without
    // movement gives 0.
    EXPECT_EQ(x, 0.0f);
    get_gyro_delta(77, &x, &y);
    EXPECT_EQ(x, 0.0f);
}

} // namespace
} // namespace veskinput

namespace veskinput {
namespace {

// The game thread reads while the main thread adds controller profiles and the front end's
// thread confirms assignments and rebinds; run under ThreadSanitizer to see the guards work.
// In every build no profile added on one thread is lost or misfiled by another's, and every
// read gives a stick inside the unit square and only the controller's buttons.
TEST_F(Controllers, GameReadsStaySafeWhileTablesChange) {
    VirtualPad& pad = open_pad();
    press_key(key_space);
    std::atomic<bool> running{true};
    std::thread game([&] {
        while (running.load()) {
            poll_inputs();
            for (int channel = 0; channel < 4; ++channel) {
                uint16_t buttons = 0;
                float x = 0, y = 0;
                get_n64_input(channel, &buttons, &x, &y);
                // A failed ASSERT returns from this lambda only. It ends the game thread and
                // leaves the other threads and the test body running.
                ASSERT_TRUE(std::fabs(x) <= 1.0f && std::fabs(y) <= 1.0f) << x << ", " << y;
                // The mask leaves out bits 0x0040 and 0x0080, which belong to no button. Either of
                // them set means a corrupted word.
                ASSERT_EQ(buttons & ~0xFF3Fu, 0u) << buttons;
            }
            set_rumble(0, true);
        }
    });
    std::thread video([&] {
        while (running.load()) {
            update_rumble();
        }
    });
    std::thread front_end([&] {
        for (int round = 0; round < 200; ++round) {
            start_player_assignment();
            add_keyboard_player();
            finish_player_assignment();
            // Rebinds the second slot of A while the game thread reads that profile. The ids run
            // through 0 to 99 twice.
            set_input_binding(get_sp_keyboard_profile(), GameInput::A, 1, {InputType::Keyboard, round % 100});
            handle_player_assignment_event(SDL_Event{});
        }
    });
    std::vector<std::pair<std::string, int>> added;
    for (int i = 0; i < 300; ++i) {
        ControllerIdentity identity = get_controller_identity(pad.controller);
        // A different serial gives each identity its own key, so each of the 300 calls adds a
        // profile instead of finding an existing one.
        identity.serial = std::to_string(i);
        const std::string key = get_controller_profile_key(identity);
        added.emplace_back(key, add_input_profile(key, "Controller", InputDevice::Controller, false));
        add_gyro_delta(pad.instance_id, 1.0f, 1.0f);
    }
    // The front end stops by itself, so it is joined while the other two threads still run and
    // keep up the contention. Those two loop until the flag drops, so joining them before the
    // store would hang.
    front_end.join();
    running.store(false);
    game.join();
    video.join();
    for (const auto& [key, index] : added) {
        EXPECT_EQ(get_input_profile_index(key), index) << key;
        EXPECT_EQ(get_input_profile(index).key, key);
    }
    // The profiles above, the two single-player ones and the one keyboard player's.
    EXPECT_EQ(get_input_profile_count(), 303);
}

} // namespace
} // namespace veskinput

namespace veskinput {
namespace {

// The runtime's controller and motor routines driven through input's callbacks.
TEST_F(Controllers, TheGameReadsPadsAndSwitchesTheMotorThroughTheRuntime) {
    VirtualPad& pad = open_pad();
    zentil::InputCallbacks input{
        .poll_input = &poll_inputs,
        .get_n64_input = &get_n64_input,
        .set_rumble = &set_rumble,
        .get_connected_device_info =
            [](int) { return zentil::ConnectedDeviceInfo{zentil::Device::Controller, zentil::Pak::RumblePak}; },
    };
    zentil::EventsCallbacks events{};
    events.vi_callback = &update_rumble;
    zentil::set_callbacks({}, {}, input, events, {}, {});
    zentil::init_game_thread_flags();
    uint8_t* rdram = test_cartridge::shared_guest_memory();
    // Guest addresses, spaced so that the buffers the runtime fills do not overlap.
    constexpr uint32_t pattern = 0x80320000, status = 0x80320010, pads = 0x80320040, pfs = 0x80320100;

    zentil::cont_init(rdram, 0, pattern, status);
    press_key(key_space);
    press_key(key_d);
    set_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    zentil::cont_start_read_data(rdram, 0);
    // The results reach guest memory here, after the read was started. A pad record takes 6 bytes:
    // the button word at 0, stick x at 2, stick y at 3. Port 1 therefore begins at pads + 6.
    zentil::cont_get_read_data(rdram, pads);
    EXPECT_EQ(vesk::load_u16(rdram, pads), 0x8000);
    EXPECT_EQ(vesk::load_s8(rdram, pads + 2), 69); // full right and full up: the octagon's corner
    EXPECT_EQ(vesk::load_s8(rdram, pads + 3), 69);
    EXPECT_EQ(vesk::load_u16(rdram, pads + 6), 0); // port 1 has no controller of its own

    ASSERT_EQ(zentil::motor_init(rdram, 0, pfs, 0), 0);
    EXPECT_EQ(zentil::motor_access(rdram, pfs, 1), 0);
    for (int frame = 0; frame < 6; ++frame) {
        // Called directly in place of video interrupts. Six frames are just enough for the ramp to
        // reach full strength.
        events.vi_callback();
    }
    // Clears the callbacks before the ASSERT below, which would return from the test and leave
    // them installed for later ones.
    zentil::set_callbacks({}, {}, {}, {}, {}, {});
    ASSERT_FALSE(pad.rumble_high.empty());
    EXPECT_EQ(pad.rumble_high.back(), 65535);
}

} // namespace
} // namespace veskinput
