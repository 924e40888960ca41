/*
 * Runs input scans, in which the next suitable key, button or axis movement becomes the binding
 * for a chosen game input. The tests start a scan, feed SDL events straight to the handler or
 * through SDL's queue, and then read the stored binding and the scan state. A scan stays open
 * until something binds, it is cancelled or stopped, or the scanned player's controller goes away.
 * The scan state is reached through free functions and not held by the fixture, so the table test
 * resets it after each case.
 */
#include "veskinput/binding_scan.h"

#include "sdl_fixture.h"
#include "test_support/temp_dir.h"
#include "veskinput/controls_file.h"
#include "veskinput/event_dispatch.h"
#include "veskinput/players.h"
#include "veskinput/profiles.h"

#include <optional>

namespace veskinput {
namespace {

using input_test::axis_event;
using input_test::button_event;
using input_test::key_down_event;

// A binding that no case produces. Finding it after a scan shows that the scan wrote nothing.
constexpr InputField marker{InputType::Keyboard, 99};

class BindingScan : public input_test::SdlInputTest {
protected:
    // Points the configuration at a temporary directory, so a user's own controls file is not
    // read.
    void SetUp() override {
        SdlInputTest::SetUp();
        load_controls_config(dir_ / "controls.json");
    }
    test_support::TempDir dir_;
};

enum class Outcome { Binds, Cancels, Continues };

// One row of the scan table. binding stays at its default unless the outcome is Binds, the one
// outcome for which it is compared.
struct ScanCase {
    const char* name;
    InputDevice device;
    GameInput input;
    std::vector<SDL_Event> events; // the last one decides
    Outcome outcome;
    InputField binding{};
};

TEST_F(BindingScan, EventsBindCancelOrAreIgnored) {
    const input_test::VirtualPad& pad = open_pad();
    const int id = pad.instance_id;
    const auto down = [id](int button) { return button_event(SDL_CONTROLLERBUTTONDOWN, id, button); };
    // Axis bindings store the axis number plus one, with the sign of the deflection, so that axis
    // 0 can carry a sign too: axis 3 pushed negative gives -4 and axis 4 pushed positive gives 5.
    // A deflection must exceed half of 32768, so 16384 binds nothing and -16385 binds. Menu inputs
    // differ in what they take: accept skips buttons 11 and 14 but takes 0, while back takes 12.
    // In rows with two events the first must leave the scan open, or the wrong binding would be
    // stored.
    const std::vector<ScanCase> cases = {
        {"key binds", InputDevice::Keyboard, GameInput::A, {key_down_event(4)}, Outcome::Binds, {InputType::Keyboard, 4}},
        {"F11 binds", InputDevice::Keyboard, GameInput::A, {key_down_event(68)}, Outcome::Binds, {InputType::Keyboard, 68}},
        {"Alt+Return binds", InputDevice::Keyboard, GameInput::START, {key_down_event(40, KMOD_LALT)}, Outcome::Binds,
         {InputType::Keyboard, 40}},
        {"Escape cancels a keyboard scan", InputDevice::Keyboard, GameInput::A, {key_down_event(41)}, Outcome::Cancels},
        {"Escape cancels a controller scan", InputDevice::Controller, GameInput::A, {key_down_event(41)}, Outcome::Cancels},
        {"other keys do nothing in a controller scan", InputDevice::Controller, GameInput::A, {key_down_event(4)},
         Outcome::Continues},
        {"a key repeat does nothing", InputDevice::Keyboard, GameInput::A, {key_down_event(4, 0, 1)}, Outcome::Continues},
        {"controller buttons do nothing in a keyboard scan", InputDevice::Keyboard, GameInput::A, {down(0)},
         Outcome::Continues},
        {"button binds", InputDevice::Controller, GameInput::B, {down(1)}, Outcome::Binds,
         {InputType::ControllerDigital, 1}},
        {"back cancels (default toggle-menu button)", InputDevice::Controller, GameInput::B, {down(4)}, Outcome::Cancels},
        {"d-pad ignored for accept", InputDevice::Controller, GameInput::ACCEPT_MENU, {down(11), down(14)},
         Outcome::Continues},
        {"face button binds accept", InputDevice::Controller, GameInput::ACCEPT_MENU, {down(11), down(0)}, Outcome::Binds,
         {InputType::ControllerDigital, 0}},
        {"d-pad binds other inputs", InputDevice::Controller, GameInput::BACK_MENU, {down(12)}, Outcome::Binds,
         {InputType::ControllerDigital, 12}},
        {"sticks ignored for apply", InputDevice::Controller, GameInput::APPLY_MENU, {axis_event(id, 0, 32767)},
         Outcome::Continues},
        {"half deflection binds nothing", InputDevice::Controller, GameInput::C_UP, {axis_event(id, 3, 16384)},
         Outcome::Continues},
        {"beyond half binds the direction", InputDevice::Controller, GameInput::C_UP,
         {axis_event(id, 3, 16384), axis_event(id, 3, -16385)}, Outcome::Binds, {InputType::ControllerAnalog, -4}},
        {"trigger binds positive", InputDevice::Controller, GameInput::Z, {axis_event(id, 4, 30000)}, Outcome::Binds,
         {InputType::ControllerAnalog, 5}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier axis case leaves its event in this list, which would spoil the count checked
        // below.
        ui().queued.clear();
        const int profile = get_player_input_profile(0, c.device);
        // Seeds the slot that the scan will write, since an earlier case may have changed it.
        set_input_binding(profile, c.input, 1, marker);
        start_scanning_input(0, c.input, 1, c.device);
        for (const SDL_Event& event : c.events) {
            handle_sdl_event(event);
        }
        const InputField stored = get_input_binding(profile, c.input, 1);
        switch (c.outcome) {
        case Outcome::Binds:
            EXPECT_FALSE(is_scanning_input());
            EXPECT_EQ(stored, c.binding);
            break;
        case Outcome::Cancels:
            EXPECT_FALSE(is_scanning_input());
            EXPECT_EQ(stored, marker);
            break;
        case Outcome::Continues:
            EXPECT_TRUE(is_scanning_input());
            EXPECT_EQ(stored, marker);
            break;
        }
        if (c.outcome != Outcome::Continues) {
            EXPECT_TRUE(scan_finished_this_frame());
            EXPECT_EQ(get_scanning_device(), InputDevice::None);
            EXPECT_EQ(get_scanning_input(), GameInput::COUNT);
        }
        // An axis binding tells the front end that the axis is already deflected.
        const bool axis_bound = c.outcome == Outcome::Binds && c.binding.input_type == InputType::ControllerAnalog;
        // ASSERT rather than EXPECT, because the lines below read element 0.
        ASSERT_EQ(ui().queued.size(), axis_bound ? 1u : 0u);
        if (axis_bound) {
            EXPECT_EQ(ui().queued[0].type, SDL_USEREVENT);
            // Undoes the stored form to get the axis number back: -4 gives 3 and 5 gives 4.
            EXPECT_EQ(ui().queued[0].user.code, std::abs(c.binding.input_id) - 1);
        }
        // Cases that continue still have an open scan, and the others leave the finished flag set;
        // both would carry over into the next case.
        stop_scanning_input();
        clear_scan_finished_this_frame();
    }
}

// Both keys are queued before one pump. The first binds, and the second must not reach the front
// end as ordinary input, although it is handled after the scan has ended.
TEST_F(BindingScan, TheRestOfThePumpIsWithheldFromTheFrontEnd) {
    start_scanning_input(0, GameInput::A, 0, InputDevice::Keyboard);
    const SDL_Event events[] = {key_down_event(4), key_down_event(5)};
    for (const SDL_Event& event : events) {
        SDL_PushEvent(const_cast<SDL_Event*>(&event));
    }
    poll_sdl_events();
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), GameInput::A, 0), (InputField{InputType::Keyboard, 4}));
    EXPECT_TRUE(ui().queued.empty());
    // poll_sdl_events() has cleared the flag by the time it returns, so the key in the next pump
    // is delivered to the front end again.
    EXPECT_FALSE(scan_finished_this_frame());
    SDL_Event next = key_down_event(6);
    SDL_PushEvent(&next);
    poll_sdl_events();
    ASSERT_EQ(ui().queued.size(), 1u);
    EXPECT_EQ(ui().queued[0].key.keysym.scancode, 6);
}

TEST_F(BindingScan, InMultiplayerOnlyThePlayersOwnControllerScans) {
    const input_test::VirtualPad& mine = open_pad();
    // mine is still used after this call, so open_pad() must keep earlier pads at a fixed address.
    const input_test::VirtualPad& other = open_pad(0x2222, 0x3333);
    start_player_assignment();
    // Player numbers follow the order of the presses, counted from 0: other becomes player 0 and
    // mine becomes player 1, the player scanned below.
    handle_player_assignment_event(button_event(SDL_CONTROLLERBUTTONDOWN, other.instance_id, 0));
    handle_player_assignment_event(button_event(SDL_CONTROLLERBUTTONDOWN, mine.instance_id, 0));
    finish_player_assignment();
    // The zeroed event is no button press; it gives the handler one more call after the assignment
    // has been finished.
    handle_player_assignment_event(SDL_Event{});
    const int profile = add_input_profile("p1", "P1", InputDevice::Controller, false);
    set_player_input_profile(1, profile, InputDevice::Controller);

    start_scanning_input(1, GameInput::A, 0, InputDevice::Controller);
    EXPECT_TRUE(scan_matches_controller(mine.instance_id));
    EXPECT_FALSE(scan_matches_controller(other.instance_id));
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, other.instance_id, 3));
    EXPECT_TRUE(is_scanning_input());
    // The profile has no toggle-menu binding, so back binds like any button.
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, mine.instance_id, 4));
    EXPECT_FALSE(is_scanning_input());
    EXPECT_EQ(get_input_binding(profile, GameInput::A, 0), (InputField{InputType::ControllerDigital, 4}));
}

// A controller that goes away stays in its player's slot until the next assignment, and no
// other controller matches that player's scan.
TEST_F(BindingScan, UnpluggingTheScannedPlayersControllerCancelsTheScan) {
    input_test::VirtualPad& mine = open_pad();
    input_test::VirtualPad& other = open_pad(0x2222, 0x3333);
    // Detaches the pad, then hands the handler a removal event built by hand, without going
    // through SDL's queue. For a removal, SDL defines cdevice.which as the instance id, not the
    // device index it uses when a controller is added, so the id is read before the pad is
    // detached.
    const auto unplug = [&](input_test::VirtualPad& pad) {
        pad.controller = nullptr; // the program never closes a controller
        const int instance_id = pad.instance_id;
        detach_pad(pad);
        SDL_Event removed{};
        removed.type = SDL_CONTROLLERDEVICEREMOVED;
        removed.cdevice.which = instance_id;
        handle_sdl_event(removed);
    };
    // Kept to show that a cancelled scan leaves the binding alone. The final check reads it
    // through the profile that player 0 has by then.
    const InputField before = get_input_binding(get_sp_controller_profile(), GameInput::A, 0);

    // In single-player mode any controller may still answer.
    start_scanning_input(0, GameInput::A, 0, InputDevice::Controller);
    unplug(other);
    EXPECT_TRUE(is_scanning_input());
    stop_scanning_input();

    input_test::VirtualPad& third = open_pad(0x4444, 0x5555);
    start_player_assignment();
    // mine takes player 0 and third takes player 1. From here on the scan belongs to one
    // controller: losing third leaves player 0's scan open, while losing mine ends it.
    handle_player_assignment_event(button_event(SDL_CONTROLLERBUTTONDOWN, mine.instance_id, 0));
    handle_player_assignment_event(button_event(SDL_CONTROLLERBUTTONDOWN, third.instance_id, 0));
    finish_player_assignment();
    handle_player_assignment_event(SDL_Event{});
    start_scanning_input(0, GameInput::A, 0, InputDevice::Controller);
    unplug(third);
    EXPECT_TRUE(is_scanning_input());
    unplug(mine);
    EXPECT_FALSE(is_scanning_input());
    // Losing the controller sets the same finished flag as a key or button that ends a scan.
    EXPECT_TRUE(scan_finished_this_frame());
    EXPECT_EQ(get_input_binding(get_player_input_profile(0, InputDevice::Controller), GameInput::A, 0), before);
}

} // namespace
} // namespace veskinput
