/*
 * Drives the input layer with hand-made SDL events and checks the results. An event goes in either
 * directly through handle_sdl_event, whose true result means quit, or through SDL's queue, which
 * poll_sdl_events drains. Effects are read back from three places: the recording front end behind
 * ui(), the runtime's exit flag, and input's own getters for bindings, mouse, gyro and
 * controllers. Cases that start a game or set the exit flag run in a process of their own, because
 * that state would otherwise carry over into the cases after them.
 */
#include "veskinput/event_dispatch.h"

#include "sdl_fixture.h"
#include "test_support/temp_dir.h"
#include "vesk/current_game.h"
#include "vesk/exit_flag.h"
#include "veskinput/binding_scan.h"
#include "veskinput/controllers.h"
#include "veskinput/controls_file.h"
#include "veskinput/players.h"
#include "veskinput/profiles.h"

#include <atomic>
#include <limits>

namespace veskinput {
namespace {

using input_test::button_event;
using input_test::key_down_event;

// Loads the controls from a path in a fresh temporary directory after the base set-up, so a case
// neither reads nor changes a real user's settings. The handle and push helpers leave the order of
// events to the case, which matters for close and quit.
class EventDispatch : public input_test::SdlInputTest {
protected:
    void SetUp() override {
        SdlInputTest::SetUp();
        load_controls_config(dir_ / "controls.json");
    }
    static SDL_Event of_type(uint32_t type) {
        SDL_Event event{};
        event.type = type;
        return event;
    }
    static SDL_Event window_close() {
        SDL_Event event = of_type(SDL_WINDOWEVENT);
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        return event;
    }
    // A failed ASSERT here returns from this helper only, so the calling case still runs on.
    // SDL_PushEvent gives 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on an error.
    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    test_support::TempDir dir_;
};

TEST_F(EventDispatch, ClosingTheWindowDuringAGameAsksFirst) {
    input_test::run_in_own_process([&] {
        vesk::start_game("game", "");
        EXPECT_FALSE(handle_sdl_event(window_close()));
        // SDL follows the close of its last window with SDL_QUIT, so one click gives two events.
        // During a game the pair must yield a single prompt and no exit, which is why the counts
        // are checked only after both.
        EXPECT_FALSE(handle_sdl_event(of_type(SDL_QUIT)));
        EXPECT_EQ(ui().quit_prompts, 1);
        EXPECT_EQ(ui().mouse_activations, 1);
        EXPECT_EQ(ui().shown_tab_saves, 1) << "what the settings window shows is written before the prompt";
        EXPECT_FALSE(vesk::is_exit_flag_set());
        // A quit request without a close before it quits even during a game.
        EXPECT_TRUE(handle_sdl_event(of_type(SDL_QUIT)));
        EXPECT_TRUE(vesk::is_exit_flag_set());
        EXPECT_EQ(ui().quit_prompts, 1);
    });
}

// The prompt needs the keys and clicks that a running scan would keep from the front end.
TEST_F(EventDispatch, ClosingTheWindowDuringABindingScanCancelsTheScanForThePrompt) {
    input_test::run_in_own_process([&] {
        vesk::start_game("game", "");
        // Taken before the scan so that the end of the case can show that nothing was bound. The
        // key pressed later is 40, while the default for A is 44, so a scan that took the key
        // would leave a different binding.
        const InputField before = get_input_binding(get_sp_keyboard_profile(), GameInput::A, 0);
        start_scanning_input(0, GameInput::A, 0, InputDevice::Keyboard);
        push(window_close());
        push(of_type(SDL_QUIT));
        poll_sdl_events();
        EXPECT_EQ(ui().quit_prompts, 1);
        EXPECT_FALSE(is_scanning_input());
        push(key_down_event(40)); // Return, to answer the prompt
        poll_sdl_events();
        EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), GameInput::A, 0), before);
        ASSERT_EQ(ui().queued.size(), 1u);
        EXPECT_EQ(ui().queued[0].type, SDL_KEYDOWN);
    });
}

// With no game running there is nothing to ask about, so the same pair of events sets the exit
// flag at once. Shown settings are still saved on this path.
TEST_F(EventDispatch, ClosingTheWindowWithoutAGameQuitsAndStopsThePump) {
    input_test::run_in_own_process([&] {
        push(window_close());
        push(of_type(SDL_QUIT));
        // Sits behind the quit in SDL's queue. It must not turn up in the front end, which shows
        // that the pump stops at the quit instead of draining the rest.
        push(key_down_event(4));
        poll_sdl_events();
        EXPECT_TRUE(vesk::is_exit_flag_set());
        EXPECT_EQ(ui().quit_prompts, 0);
        EXPECT_EQ(ui().shown_tab_saves, 1) << "what the settings window shows is written before quitting";
        ASSERT_EQ(ui().queued.size(), 1u); // the window event only
        EXPECT_EQ(ui().queued[0].type, SDL_WINDOWEVENT);
        // The exit flag is still set, so another poll forwards nothing and the count stays at the
        // one window event.
        push(key_down_event(5));
        poll_sdl_events();
        EXPECT_EQ(ui().queued.size(), 1u);
    });
}

TEST_F(EventDispatch, KeyRulesForRepeatsAndTheWindowMode) {
    // The context flag is the input of a case; forwarded and toggles are the expected outcome,
    // namely whether the event reaches the front end's queue and how often the window mode is
    // switched.
    struct Case {
        const char* name;
        SDL_Event event;
        bool context_takes_input;
        bool forwarded;
        int toggles;
    };
    // A repeat gets through only while a context takes input, as held keys matter when typing. F11
    // both toggles and is forwarded, Alt+Return toggles but is kept back, and plain Return is an
    // ordinary key. A held F11 must not toggle again, or the window would flicker between modes.
    const Case cases[] = {
        {"letter", key_down_event(4), false, true, 0},
        {"repeat without a taking context", key_down_event(4, 0, 1), false, false, 0},
        {"repeat while a context takes input", key_down_event(4, 0, 1), true, true, 0},
        {"F11", key_down_event(68), false, true, 1},
        {"Alt+Return", key_down_event(40, KMOD_RALT), false, false, 1},
        {"Return", key_down_event(40), false, true, 0},
        {"repeated F11 without a taking context", key_down_event(68, 0, 1), false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the context flag is set, because the reset puts that flag back to
        // false. It also empties the queue and the counters, so each case counts from zero.
        frontend_fake::reset();
        ui().context_taking_input = c.context_takes_input;
        EXPECT_FALSE(handle_sdl_event(c.event));
        EXPECT_EQ(ui().queued.size(), c.forwarded ? 1u : 0u);
        EXPECT_EQ(ui().window_mode_toggles, c.toggles);
    }
}

// Motion counts for the game only while no context takes input: of two equal motions just the
// first is kept, giving 3 and -2 rather than 6 and -4. The wheel adds 2, then a flipped 5 counts
// as -5, for a total of -3. All four events still go to the front end, whether or not the game
// used them.
TEST_F(EventDispatch, MouseMotionAndWheelReachTheGame) {
    SDL_Event motion = of_type(SDL_MOUSEMOTION);
    motion.motion.xrel = 3;
    motion.motion.yrel = -2;
    handle_sdl_event(motion);
    ui().context_taking_input = true;
    handle_sdl_event(motion); // the front end captures it
    ui().context_taking_input = false;
    SDL_Event wheel = of_type(SDL_MOUSEWHEEL);
    wheel.wheel.y = 2;
    handle_sdl_event(wheel);
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    wheel.wheel.y = 5;
    handle_sdl_event(wheel);
    poll_inputs();
    float x = 0, y = 0;
    get_mouse_delta(&x, &y);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, -2.0f);
    EXPECT_EQ(get_mouse_wheel_total(), -3);
    EXPECT_EQ(ui().queued.size(), 4u);
}

// Flipping negates the step, and the lowest int has no positive counterpart: -2147483648 would
// become 2147483648, one more than an int holds. The step is therefore held at 2147483647. The
// second step flips to -2147483647, which brings the total back to exactly 0.
TEST_F(EventDispatch, FlippedWheelStepsAtTheEndsOfTheIntRangeKeepTheirDirection) {
    SDL_Event wheel = of_type(SDL_MOUSEWHEEL);
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    wheel.wheel.y = std::numeric_limits<int32_t>::min();
    handle_sdl_event(wheel);
    EXPECT_EQ(get_mouse_wheel_total(), std::numeric_limits<int>::max());
    wheel.wheel.y = std::numeric_limits<int32_t>::max();
    handle_sdl_event(wheel);
    EXPECT_EQ(get_mouse_wheel_total(), 0);
}

// While input is captured, the controller press and the key are kept from the front end, but the
// release goes through. A front end that saw a press before the capture began can thus still see
// it end.
TEST_F(EventDispatch, ControllerButtonReleasesAlwaysReachTheFrontEnd) {
    const input_test::VirtualPad& pad = open_pad();
    start_player_assignment(); // needs a player, so input is captured
    // Without the capture the press and the key would be forwarded too, and the case would not
    // test what it is for.
    ASSERT_TRUE(is_capturing_input());
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, 999, 0));
    handle_sdl_event(key_down_event(80));
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONUP, pad.instance_id, 0));
    ASSERT_EQ(ui().queued.size(), 1u);
    EXPECT_EQ(ui().queued[0].type, SDL_CONTROLLERBUTTONUP);
}

// Each file arrives as an event of its own between a begin and a complete event; the front end
// gets one call with all paths in their order of arrival. None of these events is queued as an
// ordinary event.
TEST_F(EventDispatch, DroppedFilesAreHandedOverTogether) {
    SDL_Event event = of_type(SDL_DROPBEGIN);
    handle_sdl_event(event);
    // The escaped bytes are the UTF-8 form of the accented name, as SDL reports names in UTF-8.
    // The empty name checks that it is passed on as an empty path and not skipped.
    for (const char* name : {"/tmp/a mod.nvm", "/tmp/\xc3\xa9t\xc3\xa9.nvm", ""}) {
        event = of_type(SDL_DROPFILE);
        // The receiver of a drop event owns this string and releases it with SDL_free, so it has
        // to come from SDL's allocator.
        event.drop.file = SDL_strdup(name);
        handle_sdl_event(event);
    }
    handle_sdl_event(of_type(SDL_DROPCOMPLETE));
    ASSERT_EQ(ui().drops.size(), 1u);
    // The u8 literal makes the path decode its text as UTF-8 on every platform. A conversion
    // through a different native narrow encoding would give another path and fail the comparison.
    const std::vector<std::filesystem::path> expected = {"/tmp/a mod.nvm", std::filesystem::path(u8"/tmp/été.nvm"), ""};
    EXPECT_EQ(ui().drops[0], expected);
    EXPECT_TRUE(ui().queued.empty());
}

// SDL's free, watched for one pointer.
std::atomic<void*> watched_text{nullptr};
// Set once the watched pointer has been passed to SDL's free, and cleared by the case before the
// event is handled.
std::atomic<bool> watched_text_freed{false};
// SDL's own free function, which watching_free calls. It must be filled in before watching_free is
// installed.
SDL_free_func sdl_free = nullptr;

// SDL's free callback takes no user data, so the pointer to watch has to be a global. The globals
// are atomic because SDL may free memory on its other threads. The null test keeps a free of null
// from matching when nothing is being watched.
void SDLCALL watching_free(void* memory) {
    if (memory != nullptr && memory == watched_text.load()) {
        watched_text_freed.store(true);
    }
    sdl_free(memory);
}

TEST_F(EventDispatch, DroppedTextIsFreedAndNotForwarded) {
    SDL_malloc_func sdl_malloc = nullptr;
    SDL_calloc_func sdl_calloc = nullptr;
    SDL_realloc_func sdl_realloc = nullptr;
    SDL_GetMemoryFunctions(&sdl_malloc, &sdl_calloc, &sdl_realloc, &sdl_free);
    // Swapping only the free function is fine with blocks already allocated, since watching_free
    // hands every pointer on to the same allocator.
    ASSERT_EQ(SDL_SetMemoryFunctions(sdl_malloc, sdl_calloc, sdl_realloc, &watching_free), 0);
    SDL_Event event = of_type(SDL_DROPTEXT);
    event.drop.file = SDL_strdup("some dragged text");
    watched_text.store(event.drop.file);
    watched_text_freed.store(false);
    handle_sdl_event(event);
    // Put back before the expectations are checked, so that later cases run on SDL's own
    // functions. The watched pointer is cleared as well, because the allocator may hand out the
    // same address again.
    SDL_SetMemoryFunctions(sdl_malloc, sdl_calloc, sdl_realloc, sdl_free);
    watched_text.store(nullptr);
    EXPECT_TRUE(watched_text_freed.load());
    EXPECT_TRUE(ui().queued.empty());
    EXPECT_TRUE(ui().drops.empty());
}

TEST_F(EventDispatch, HotPluggedControllerGetsItsProfile) {
    input_test::VirtualPad& pad = attach_pad(0x045E, 0x0B13, "Plugged Pad");
    // The announcement is printed while the pump handles the arrival, so the capture has to start
    // before the poll.
    testing::internal::CaptureStdout();
    poll_sdl_events();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Controller added: " + std::to_string(pad.device_index) + "\n  Instance ID: " +
                           std::to_string(pad.instance_id) + "\n  Path: \n");
    SDL_GameController* controller = get_controller_from_instance_id(pad.instance_id);
    ASSERT_NE(controller, nullptr);
    pad.controller = controller;

    const ControllerIdentity identity = get_controller_identity(controller);
    EXPECT_EQ(identity.vendor, 0x045Eu);
    // The profile is found by a key computed from the controller's identity, not by its instance
    // id, which changes when the same controller is plugged in again.
    const int profile = get_input_profile_index(get_controller_profile_key(identity));
    ASSERT_GE(profile, 0);
    EXPECT_EQ(get_input_profile(profile).name, "Controller");
    // Slot 1 is the second default binding: C_UP on a controller has axis -4 in slot 0 and button
    // 8 in slot 1. Checking it shows that the new profile was filled with the whole default list.
    EXPECT_EQ(get_input_binding(profile, GameInput::C_UP, 1), (InputField{InputType::ControllerDigital, 8}));
    EXPECT_EQ(get_controller_profile(controller), profile);
    // The joystick's own events go on to the front end; the controller's arrival does not.
    for (const SDL_Event& event : ui().queued) {
        EXPECT_NE(event.type, SDL_CONTROLLERDEVICEADDED);
    }

    // Unplugged: announced and dropped from the table.
    testing::internal::CaptureStdout();
    SDL_Event removed = of_type(SDL_CONTROLLERDEVICEREMOVED);
    // SDL uses this field in two ways: a device index when a controller is added, an instance id
    // when it is removed.
    removed.cdevice.which = pad.instance_id;
    handle_sdl_event(removed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Controller removed: " + std::to_string(pad.instance_id) + "\n");
    EXPECT_EQ(get_controller_from_instance_id(pad.instance_id), nullptr);
}

TEST_F(EventDispatch, AControllerThatFailsToOpenIsStillAnnounced) {
    SDL_Event added = of_type(SDL_CONTROLLERDEVICEADDED);
    added.cdevice.which = 57; // no such device
    testing::internal::CaptureStdout();
    EXPECT_FALSE(handle_sdl_event(added));
    // Only the first line appears; the instance id and path lines seen for a working controller
    // are left out.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Controller added: 57\n");
    // Its empty identity goes through the profile handling all the same.
    ASSERT_EQ(get_known_controllers().size(), 1u);
    EXPECT_EQ(get_known_controllers()[0].identity.hash, 0u);
    // The key is built from the empty identity, with 0 for every number. A profile exists under it
    // although no controller counts as connected.
    EXPECT_GE(get_input_profile_index("SERIAL__VID_0_PID_0_VERSION_0_CRC16_0"), 0);
    EXPECT_EQ(get_connected_controller_count(), 0u);
}

TEST_F(EventDispatch, AKnownControllerKeepsItsRecordedProfile) {
    // SDL counts opens of a device and returns the same pointer each time. The pump's own open
    // therefore yields this controller, and the profile can be looked up through probe after the
    // poll.
    SDL_GameController* probe = SDL_GameControllerOpen(attach_pad().device_index);
    const int custom = add_input_profile("mine", "Mine", InputDevice::Controller, true);
    set_controller_profile(get_controller_identity(probe), custom);
    // Read after the custom profile was added, so an unchanged count means that the poll created
    // no default profile for a controller that already has one.
    const int before = get_input_profile_count();
    testing::internal::CaptureStdout();
    poll_sdl_events();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(get_input_profile_count(), before);
    EXPECT_EQ(get_controller_profile(probe), custom);
    SDL_GameControllerClose(probe);
}

// In this mode a new controller is neither recorded nor given a profile. Leaving the mode does the
// postponed work at once, without another poll: the count goes from 2 to 3, and the new profile
// has index 2 as indices start at 0.
TEST_F(EventDispatch, ControllersSeenInForcedSinglePlayerModeWaitForTheirProfile) {
    set_single_player_mode(true);
    attach_pad();
    testing::internal::CaptureStdout();
    poll_sdl_events();
    testing::internal::GetCapturedStdout();
    const int before = get_input_profile_count();
    EXPECT_EQ(before, 2);
    EXPECT_TRUE(get_known_controllers().empty());
    set_single_player_mode(false);
    ASSERT_EQ(get_known_controllers().size(), 1u);
    EXPECT_EQ(get_input_profile_count(), 3);
    EXPECT_EQ(get_known_controllers()[0].profile, 2);
}

// Follows gyro samples from SDL's units to aim deltas. SDL reports rad/s and m/s², while the
// tracker is fed degrees per second and multiples of g, so 9.80665 becomes 1 and 0.1 rad/s becomes
// 5.729578 degrees per second. Timestamps are in milliseconds: 20000 to 20010 is a step of 0.01 s.
TEST_F(EventDispatch, GyroSamplesBecomeAimDeltas) {
    input_test::VirtualPad& pad = open_pad();
    // The same samples fed straight to a tracker give the expected rates.
    MotionTracker reference;
    float pitch = 0.0f, yaw = 0.0f, expected_pitch = 0.0f, expected_yaw = 0.0f;
    const auto sensor = [&](SDL_SensorType type, uint32_t timestamp, float x, float y, float z) {
        SDL_Event event = of_type(SDL_CONTROLLERSENSORUPDATE);
        event.csensor.which = pad.instance_id;
        event.csensor.sensor = type;
        event.csensor.timestamp = timestamp;
        event.csensor.data[0] = x;
        event.csensor.data[1] = y;
        event.csensor.data[2] = z;
        return event;
    };
    // The reference gets no call for this event: an acceleration is kept and goes into the tracker
    // with the gyro samples that follow.
    handle_sdl_event(sensor(SDL_SENSOR_ACCEL, 0, 0.0f, 9.80665f, 0.0f));
    handle_sdl_event(sensor(SDL_SENSOR_GYRO, 20000, 0.0f, 0.0f, 0.0f)); // dt from 0: 20 s
    reference.process_motion({}, {0.0f, 1.0f, 0.0f}, 20.0f);
    handle_sdl_event(sensor(SDL_SENSOR_GYRO, 20010, 0.1f, 0.5f, 0.0f)); // rad/s
    reference.process_motion({0.1f * 57.29578f, 0.5f * 57.29578f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.01f);
    reference.aim_output(&expected_pitch, &expected_yaw);
    // A sensor type that is neither of the two must change nothing. Its large values would show in
    // the deltas, and its time 20020 would replace the 20010 checked below.
    handle_sdl_event(sensor(static_cast<SDL_SensorType>(SDL_SENSOR_GYRO + 5), 20020, 5.0f, 5.0f, 5.0f));
    poll_inputs();
    get_gyro_delta(pad.instance_id, &pitch, &yaw);
    // Worked out by hand from the last sample, 0.1 and 0.5 times 57.29578, so that a mistake
    // shared by the tracker and the dispatch does not go unnoticed.
    EXPECT_NEAR(expected_pitch, 5.729578f, 1e-3f);
    EXPECT_NEAR(expected_yaw, 28.64789f, 1e-2f);
    EXPECT_FLOAT_EQ(pitch, expected_pitch);
    EXPECT_FLOAT_EQ(yaw, expected_yaw);
    EXPECT_EQ(get_controller_state(pad.instance_id).last_sensor_timestamp, 20010u);
    EXPECT_TRUE(ui().queued.empty());
}

TEST_F(EventDispatch, PumpSetsCursorAndRelativeModeAndAnnouncesTheModMenuOnce) {
    input_test::run_in_own_process([&] {
        SDL_Window* window = SDL_CreateWindow("input", 0, 0, 64, 64, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        // A sensitivity of 0 keeps mouse aim, and with it relative mode, off. The cursor then
        // depends on whether the front end says the mouse is active.
        ui().mouse_sensitivity = 0.0;
        ui().mouse_active = false;
        push(key_down_event(4));
        poll_sdl_events();
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
        EXPECT_FALSE(SDL_GetRelativeMouseMode());
        ui().mouse_active = true;
        push(key_down_event(4));
        poll_sdl_events();
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
        EXPECT_EQ(ui().mod_menu_updates, 0);

        vesk::start_game("game", "");
        // With a game running and a sensitivity above 0 the game takes the pointer, so the cursor
        // is hidden although mouse_active is still true. The second poll shows that the mod menu
        // is told once per game start and not once per poll.
        ui().mouse_sensitivity = 50.0;
        push(key_down_event(4));
        poll_sdl_events();
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
        poll_sdl_events();
        EXPECT_EQ(ui().mod_menu_updates, 1);

        // A tool over the game that claims the pointer gets it shown and absolute, and gives
        // it back when it lets go.
        static bool claimed = true;
        // With the mouse inactive the cursor would be hidden, so only the claim can account for it
        // being shown. The flag is static because a lambda without captures can still read it.
        ui().mouse_active = false;
        set_pointer_claim([] { return claimed; });
        push(key_down_event(4));
        poll_sdl_events();
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
        EXPECT_FALSE(SDL_GetRelativeMouseMode());
        claimed = false;
        push(key_down_event(4));
        poll_sdl_events();
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
        set_pointer_claim(nullptr);
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_DestroyWindow(window);
    });
}

} // namespace
} // namespace veskinput
