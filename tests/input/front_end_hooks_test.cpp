// Input with no front end registered, as a program without a UI runs it: nothing is told, the
// settings read as absent, and a window close quits as there is nothing to ask.
#include "veskinput/front_end_hooks.h"

#include "sdl_fixture.h"
#include "test_support/temp_dir.h"
#include "vesk/current_game.h"
#include "vesk/exit_flag.h"
#include "veskinput/controllers.h"
#include "veskinput/controls_file.h"
#include "veskinput/event_dispatch.h"

namespace veskinput {
namespace {

class WithoutFrontEnd : public input_test::SdlInputTest {
protected:
    void SetUp() override {
        SdlInputTest::SetUp();
        set_front_end_hooks({});
        load_controls_config(dir_ / "controls.json");
    }
    static SDL_Event of_type(uint32_t type) {
        SDL_Event event{};
        event.type = type;
        return event;
    }
    test_support::TempDir dir_;
};

TEST_F(WithoutFrontEnd, RumbleIsOffTheStickIsReadAsIsAndNothingIsCaptured) {
    input_test::VirtualPad& pad = open_pad();
    poll_inputs();
    set_rumble(0, true);
    for (int frame = 0; frame < 6; ++frame) update_rumble();
    EXPECT_TRUE(pad.rumble_high.empty());
    EXPECT_EQ(pad.rumble_calls, 0);

    float x = 0.0f, y = 0.0f;
    apply_joystick_deadzone(0.02f, -0.5f, &x, &y);
    EXPECT_EQ(x, 0.02f);
    EXPECT_EQ(y, -0.5f);
    EXPECT_FALSE(is_input_captured_by_ui());

    // Events the front end would take go nowhere, and the pump goes on.
    const SDL_Event events[] = {input_test::key_down_event(68), input_test::key_down_event(4, 0, 1),
                                input_test::button_event(SDL_CONTROLLERBUTTONUP, pad.instance_id, 0),
                                of_type(SDL_DROPBEGIN), of_type(SDL_DROPCOMPLETE)};
    for (const SDL_Event& event : events) {
        EXPECT_FALSE(handle_sdl_event(event)) << event.type;
    }
}

// No prompt can ask, so a close during a game quits as it does without a game; the game's
// mouse aim has no setting to turn it on.
TEST_F(WithoutFrontEnd, AWindowCloseDuringAGameQuitsAtOnce) {
    input_test::run_in_own_process([&] {
        SDL_Window* window = SDL_CreateWindow("input", 0, 0, 64, 64, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        vesk::start_game("game", "");
        SDL_Event key = input_test::key_down_event(4);
        ASSERT_EQ(SDL_PushEvent(&key), 1) << SDL_GetError();
        poll_sdl_events();
        EXPECT_FALSE(SDL_GetRelativeMouseMode());

        SDL_Event close = of_type(SDL_WINDOWEVENT);
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        EXPECT_FALSE(handle_sdl_event(close));
        EXPECT_FALSE(vesk::is_exit_flag_set());
        EXPECT_TRUE(handle_sdl_event(of_type(SDL_QUIT)));
        EXPECT_TRUE(vesk::is_exit_flag_set());
        SDL_DestroyWindow(window);
    });
}

} // namespace
} // namespace veskinput
