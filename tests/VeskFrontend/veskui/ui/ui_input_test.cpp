// The input path as the UI's frames run it: synthetic SDL events, bindings set in a profile of
// player 1's controller, and the injected clock.
#include "live_ui.h"
#include "ui_state.h"

#include "vesk/current_game.h"
#include "veskinput/binding_scan.h"
#include "veskinput/players.h"
#include "veskinput/profiles.h"
#include "veskui/config/config_modal.h"
#include "veskui/document.h"
#include "veskui/launcher.h"
#include "veskui/menu_actions.h"
#include "veskui/ui_contexts.h"
#include "veskui/ui_input.h"

#include <RmlUi/Core.h>
#include <RmlUi/Debugger.h>

#include <optional>

namespace {

using namespace veskinput;
using Rml::Input::KeyIdentifier;

constexpr int kUp = Rml::Input::KI_UP, kDown = Rml::Input::KI_DOWN, kLeft = Rml::Input::KI_LEFT;

// Axis 0 is the left stick's x and 1 its y. Values run from -32768 to 32767, with up and left
// negative.
SDL_Event axis(int which, int16_t value) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERAXISMOTION;
    event.caxis.axis = static_cast<uint8_t>(which);
    event.caxis.value = value;
    return event;
}
SDL_Event button(bool down, int which) {
    SDL_Event event{};
    event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    event.cbutton.button = static_cast<uint8_t>(which);
    return event;
}
SDL_Event key(SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return event;
}
SDL_Event motion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}
// Only the press is sent. The mode switch tested with it does not wait for a release.
SDL_Event click() {
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = 5;
    event.button.y = 5;
    return event;
}
SDL_Event user(int code) {
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    event.user.code = code;
    return event;
}

class InputPath : public ui_test::LiveUi {
protected:
    void SetUp() override {
        LiveUi::SetUp();
        if (HasFatalFailure()) return;
        // The controller profile is given both to player 1 and to single-player mode, so the
        // bindings set by a test are found by either route.
        pad = add_input_profile("ui-test-pad", "Pad", InputDevice::Controller, true);
        set_player_input_profile(0, pad, InputDevice::Controller);
        set_single_player_mode(true);
        set_sp_profiles(get_sp_keyboard_profile(), pad);
        // Every binding is cleared so that a test starts from none. A default left on the D-pad,
        // for example, would replace the arrow keys expected of it.
        for (uint32_t input = 0; input < game_input_count; input++) clear_input_bindings(pad, GameInput(input));
        start();
        frame();  // the launcher is shown and takes input
        // Keys recorded while the UI started must not count as the first result of a test.
        recorder.keys.clear();
    }
    void bind(GameInput input, int button_id, int slot = 0) {
        set_input_binding(pad, input, slot, {InputType::ControllerDigital, button_id});
    }
    // Queues the events, runs one frame, and returns the keys pressed in it.
    std::vector<int> run(std::initializer_list<SDL_Event> events) {
        recorder.keys.clear();
        for (const SDL_Event& event : events) veskui::queue_event(event);
        frame();
        return recorder.keys;
    }
    // Valid only while the UI is up, since ui_state() is null once it has been torn down.
    veskui::UiState& state() { return *veskui::ui_state(); }

    int pad = -1;
};

// A step without a value sends no event, so the stick stays where the last one put it and only the
// clock can cause a key.
struct StickStep {
    std::optional<int16_t> value;  // left stick y, or x for the x rows
    int64_t advance_ms;            // before the frame
    std::vector<int> pressed;
};
// The before events get a frame of their own ahead of the first step. The axis is 1 for the up and
// down rows and 0 for the left one.
struct StickCase {
    const char* name;
    int stick_axis;
    std::vector<SDL_Event> before;
    std::vector<StickStep> steps;
};

// At full scale 32767 a push to 16000 is about 0.49 and presses nothing, while 20000, about 0.61,
// does. A held stick at 9800, about 0.30, keeps its key without pressing it anew. In the
// slow-frame row 700 ms pass at once, which makes repeats due at 500, 550, 600, 650 and 700 ms:
// five frames give one key each and the sixth gives none.
const StickCase stick_cases[] = {
    {"UpRepeatsAfterHalfASecondThenEvery50ms",
     1,
     {},
     {{-20000, 0, {kUp}},
      {{}, 499, {}},
      {{}, 1, {kUp}},
      {{}, 49, {}},
      {{}, 1, {kUp}},
      {{}, 50, {kUp}},
      {-3000, 10, {}},  // back below 0.15: the repeat stops
      {{}, 500, {}}}},
    {"LatchHoldsBetweenTheThresholds",
     1,
     {},
     {{-20000, 0, {kUp}}, {-9800, 100, {}}, {-20000, 100, {}}, {-4000, 299, {}}, {-20000, 1, {kUp}}}},
    {"SlowFramesCatchUpOneRepeatPerFrame",
     1,
     {},
     {{16000, 0, {}},
      {20000, 0, {kDown}},
      {{}, 700, {kDown}},
      {{}, 0, {kDown}},
      {{}, 0, {kDown}},
      {{}, 0, {kDown}},
      {{}, 0, {kDown}},
      {{}, 0, {}}}},
    // A stick let go rests at zero or just past it: its key stops all the same.
    {"UpLetGoToTheCentreStopsTheRepeat", 1, {}, {{-20000, 0, {kUp}}, {0, 10, {}}, {{}, 600, {}}}},
    {"LeftLetGoJustPastTheCentreStopsTheRepeat", 0, {}, {{-32768, 0, {kLeft}}, {900, 10, {}}, {{}, 600, {}}}},
    {"UserEventCodeOneSwallowsTheNextVerticalPush",
     1,
     {user(1)},
     {{-20000, 0, {}}, {{}, 600, {}}, {-1000, 0, {}}, {-20000, 0, {kUp}}}},
};

class StickTable : public InputPath, public ::testing::WithParamInterface<StickCase> {};

TEST_P(StickTable, PressesAndRepeats) {
    const StickCase& row = GetParam();
    for (const SDL_Event& event : row.before) veskui::queue_event(event);
    // Handles the before events. It runs for rows without them too, so the first step starts from
    // the same point in all rows.
    frame();
    int index = 0;
    for (const StickStep& step : row.steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        // The clock moves before the frame is run, so a repeat falls in the step that reaches its
        // time: after 499 ms nothing comes, and 1 ms more brings the key.
        advance_ms(step.advance_ms);
        if (step.value) {
            EXPECT_EQ(run({axis(row.stick_axis, *step.value)}), step.pressed);
        } else {
            EXPECT_EQ(run({}), step.pressed);
        }
    }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Timelines, StickTable, ::testing::ValuesIn(stick_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ButtonCase {
    const char* name;
    std::vector<std::pair<GameInput, int>> bindings;
    int pressed_button;
    std::vector<int> expected;
};

// The rows with two bindings on one button fix the order accept, toggle, back, apply, tab left,
// tab right, one neighbouring pair at a time. The losing input is bound first in each of them, so
// taking simply the first one bound would fail.
const ButtonCase button_cases[] = {
    {"DpadGivesArrowsWhenNothingIsBound", {}, SDL_CONTROLLER_BUTTON_DPAD_UP, {kUp}},
    {"BoundDpadGivesTheMenuKey", {{GameInput::ACCEPT_MENU, SDL_CONTROLLER_BUTTON_DPAD_UP}}, SDL_CONTROLLER_BUTTON_DPAD_UP,
     {Rml::Input::KI_RETURN}},
    {"AcceptIsReturn", {{GameInput::ACCEPT_MENU, 0}}, 0, {Rml::Input::KI_RETURN}},
    {"BackIsF15", {{GameInput::BACK_MENU, 1}}, 1, {Rml::Input::KI_F15}},
    {"UnboundFaceButtonPressesNothing", {}, 2, {}},
    {"AcceptBeatsToggle", {{GameInput::TOGGLE_MENU, 3}, {GameInput::ACCEPT_MENU, 3}}, 3, {Rml::Input::KI_RETURN}},
    {"ToggleBeatsBack", {{GameInput::BACK_MENU, 3}, {GameInput::TOGGLE_MENU, 3}}, 3, {Rml::Input::KI_ESCAPE}},
    {"BackBeatsApply", {{GameInput::APPLY_MENU, 3}, {GameInput::BACK_MENU, 3}}, 3, {Rml::Input::KI_F15}},
    {"ApplyBeatsTabLeft", {{GameInput::TAB_LEFT_MENU, 3}, {GameInput::APPLY_MENU, 3}}, 3, {Rml::Input::KI_F}},
    {"TabLeftBeatsTabRight", {{GameInput::TAB_RIGHT_MENU, 3}, {GameInput::TAB_LEFT_MENU, 3}}, 3, {Rml::Input::KI_F16}},
    {"TabRightAlone", {{GameInput::TAB_RIGHT_MENU, 9}}, 9, {Rml::Input::KI_F17}},
};

class ButtonTable : public InputPath, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTable, ButtonPressesItsKeyAndHoldsIt) {
    const ButtonCase& row = GetParam();
    for (const auto& [input, id] : row.bindings) bind(input, id);
    EXPECT_EQ(run({button(true, row.pressed_button)}), row.expected);
    // 500 ms is the delay before the first repeat, so the next frame must give the same key with
    // no new event. The row that expects no key gets none here either.
    advance_ms(500);
    EXPECT_EQ(run({}), row.expected);  // held: the first repeat
    // Releasing the button stops the repeat.
    run({button(false, row.pressed_button)});
    advance_ms(500);
    EXPECT_EQ(run({}), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(Bindings, ButtonTable, ::testing::ValuesIn(button_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each inner list is one frame's events, which lets a row tell events that arrive together from
// events in successive frames.
struct ModeCase {
    const char* name;
    std::vector<std::vector<SDL_Event>> frames;
    bool mouse_active;
};

// The distance counts in a straight line: a move of 60 across and 80 down is exactly 100 pixels
// and switches, while 99 does not. In SmallMovesDoNotAddUp the pointer goes 60 pixels and then 39
// further. When a key and a click share a frame, the key decides.
const ModeCase mode_cases[] = {
    {"KeyboardMode99PixelMoveKeepsIt", {{key(SDL_SCANCODE_A)}, {motion(99, 0)}}, false},
    {"KeyboardMode100PixelMoveSwitches", {{key(SDL_SCANCODE_A)}, {motion(60, 80)}}, true},
    {"SmallMovesDoNotAddUp", {{key(SDL_SCANCODE_A)}, {motion(60, 0)}, {motion(99, 0)}}, false},
    {"ControllerModeIgnoresAnyMove", {{button(true, 2)}, {motion(900, 600)}, {motion(10, 10)}}, false},
    {"ControllerModeSwitchesOnAClick", {{button(true, 2)}, {click()}}, true},
    {"KeyAndClickInOneFrameLeaveKeyMode", {{click()}, {key(SDL_SCANCODE_A), click()}}, false},
    {"MouseModeReturnsToKeysOnAKey", {{click()}, {key(SDL_SCANCODE_B)}}, false},
};

class ModeTable : public InputPath, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTable, InputModeAndTheMouseActiveAttribute) {
    const ModeCase& row = GetParam();
    // A shown context that captures the mouse, with a "window" element.
    const veskui::ContextId panel_context = veskui::create_context();
    panel_context.open();
    panel_context.set_captures_mouse(true);
    // Elements are added between open() and close() of the context. The id matters, as the element
    // called "window" is the one that receives the mouse-active attribute.
    panel_context.create_element(panel_context.get_root_element(), 0, "div", false)->set_id("window");
    panel_context.close();
    veskui::show_context(panel_context);
    // Draws the panel once before the row's events, so they meet a context that is already shown.
    frame();
    for (const std::vector<SDL_Event>& events : row.frames) {
        for (const SDL_Event& event : events) veskui::queue_event(event);
        frame();
    }
    // The public query, the state's field and the attribute on the panel must agree; a change to
    // the mode has to reach all three.
    EXPECT_EQ(veskui::is_mouse_active(), row.mouse_active);
    EXPECT_EQ(state().mouse_mode, row.mouse_active);
    Rml::Element* window_panel = panel_context.get_document()->GetElementById("window");
    ASSERT_NE(window_panel, nullptr);
    EXPECT_EQ(window_panel->HasAttribute("mouse-active"), row.mouse_active);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTable, ::testing::ValuesIn(mode_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The flag's start value belongs to a fresh process.
TEST_F(InputPath, MouseIsActiveFromTheStartUntilSomeInputDecides) {
        test_support::run_in_child([this] {
        EXPECT_TRUE(veskui::is_mouse_active());
        // A frame without input decides nothing, so the start value must survive it.
        run({});
        EXPECT_TRUE(veskui::is_mouse_active());
        run({key(SDL_SCANCODE_A)});
        EXPECT_FALSE(veskui::is_mouse_active());
        // Takes effect at once: the check that follows runs no frame in between.
        veskui::activate_mouse();
        EXPECT_TRUE(veskui::is_mouse_active());
    });
}

TEST_F(InputPath, DuringABindingScanNothingReachesTheToolkitButAReleaseStopsTheHeldKey) {
    // The key is pressed and held before the scan starts, so there is a repeat for the release to
    // stop.
    EXPECT_EQ(run({button(true, SDL_CONTROLLER_BUTTON_DPAD_DOWN)}), std::vector<int>{kDown});
    start_scanning_input(0, GameInput::A, 0, InputDevice::Controller);
    ASSERT_TRUE(is_capturing_input());
    // Keyboard, button and stick are tried in one frame. The clock has not moved, so the held
    // D-pad key is not due to repeat and the list must be empty.
    EXPECT_EQ(run({key(SDL_SCANCODE_A), button(true, SDL_CONTROLLER_BUTTON_DPAD_UP), axis(1, -30000)}),
              std::vector<int>{});
    // The push must not be latched either, or the stick would count as held although its key was
    // never pressed.
    EXPECT_FALSE(state().stick_y_held);
    run({button(false, SDL_CONTROLLER_BUTTON_DPAD_DOWN)});
    // 600 ms is past the 500 ms delay, so a key still held would show up in the next frame.
    advance_ms(600);
    EXPECT_EQ(run({}), std::vector<int>{});
    // The scan is ended by hand because none of the input above completed it, and capturing would
    // otherwise go on after the test.
    stop_scanning_input();
}

TEST_F(InputPath, F8TogglesTheDebuggerOnlyInDebugMode) {
    // Outside debug mode F8 is passed on as an ordinary key and the debugger stays hidden.
    EXPECT_EQ(run({key(SDL_SCANCODE_F8)}), std::vector<int>{Rml::Input::KI_F8});
    EXPECT_FALSE(Rml::Debugger::IsVisible());
    set_general("debug_mode", true);
    run({key(SDL_SCANCODE_F8)});
    EXPECT_TRUE(Rml::Debugger::IsVisible());
    Rml::ElementDocument* overlay = Rml::Debugger::GetOverlayDocument();
    ASSERT_NE(overlay, nullptr);
    // The overlay is a document of its own, so its visibility is checked apart from the debugger's
    // flag, both on and off.
    EXPECT_TRUE(overlay->IsVisible());
    run({key(SDL_SCANCODE_F8)});
    EXPECT_FALSE(Rml::Debugger::IsVisible());
    EXPECT_FALSE(overlay->IsVisible());
}

TEST_F(InputPath, EscapeOrTheBoundMenuButtonDuringAGameOpensTheSettings) {
    // The started game belongs to the whole process, so a child keeps it from the tests that
    // follow.
    test_support::run_in_child([this] {
        vesk::start_game("test", "");
        const veskui::ContextId settings = veskui::config::get_modal_context();
        run({button(true, 5)});  // TOGGLE_MENU is not bound to it
        EXPECT_FALSE(veskui::is_context_shown(settings));
        // The binding is made while the UI runs and must hold for the next press. Button 5 was not
        // released in between; the button-down event alone is the request.
        bind(GameInput::TOGGLE_MENU, 5);
        run({button(true, 5)});
        EXPECT_TRUE(veskui::is_context_shown(settings));
        // Hidden again so that the Escape below has a window to open.
        veskui::hide_context(settings);
        // Escape opens them even during a binding scan.
        start_scanning_input(0, GameInput::A, 0, InputDevice::Controller);
        run({key(SDL_SCANCODE_ESCAPE)});
        EXPECT_TRUE(veskui::is_context_shown(settings));
        stop_scanning_input();
        // Shown: Escape goes to the settings window, whose Close action hides it, and is not taken
        // as a request to open it again.
        run({key(SDL_SCANCODE_ESCAPE)});
        EXPECT_FALSE(veskui::is_context_shown(settings));
    });
}

} // namespace
