/*
 * Tests the bridge between SDL and RmlUi in three parts: key code conversion, delivery of SDL
 * events to an Rml context, and the system interface for cursors, clipboard and time. The event
 * tests build SDL_Event values by hand, pass them straight to the handler without the SDL queue,
 * and read back what a listener on the context's root element recorded. SDL's modifier state is
 * global to the process, so the event fixture resets it before and after each test. The handler's
 * result is true when nothing consumed the event.
 */
#include "veskui/system_interface_sdl.h"

#include <RmlUi/Core.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace Rml::Input;

TEST(ConvertSdlKey, EveryListedKeyHasItsIdentifier) {
    // The full mapping, written out independently of the converter so that a swapped or dropped
    // key shows up as a mismatch. Keypad digits have identifiers separate from the main row.
    const struct {
        SDL_Keycode key;
        KeyIdentifier identifier;
    } rows[] = {
        {SDLK_a, KI_A}, {SDLK_b, KI_B}, {SDLK_c, KI_C}, {SDLK_d, KI_D}, {SDLK_e, KI_E}, {SDLK_f, KI_F},
        {SDLK_g, KI_G}, {SDLK_h, KI_H}, {SDLK_i, KI_I}, {SDLK_j, KI_J}, {SDLK_k, KI_K}, {SDLK_l, KI_L},
        {SDLK_m, KI_M}, {SDLK_n, KI_N}, {SDLK_o, KI_O}, {SDLK_p, KI_P}, {SDLK_q, KI_Q}, {SDLK_r, KI_R},
        {SDLK_s, KI_S}, {SDLK_t, KI_T}, {SDLK_u, KI_U}, {SDLK_v, KI_V}, {SDLK_w, KI_W}, {SDLK_x, KI_X},
        {SDLK_y, KI_Y}, {SDLK_z, KI_Z},
        {SDLK_0, KI_0}, {SDLK_1, KI_1}, {SDLK_2, KI_2}, {SDLK_3, KI_3}, {SDLK_4, KI_4}, {SDLK_5, KI_5},
        {SDLK_6, KI_6}, {SDLK_7, KI_7}, {SDLK_8, KI_8}, {SDLK_9, KI_9},
        {SDLK_KP_0, KI_NUMPAD0}, {SDLK_KP_1, KI_NUMPAD1}, {SDLK_KP_2, KI_NUMPAD2}, {SDLK_KP_3, KI_NUMPAD3},
        {SDLK_KP_4, KI_NUMPAD4}, {SDLK_KP_5, KI_NUMPAD5}, {SDLK_KP_6, KI_NUMPAD6}, {SDLK_KP_7, KI_NUMPAD7},
        {SDLK_KP_8, KI_NUMPAD8}, {SDLK_KP_9, KI_NUMPAD9},
        {SDLK_F1, KI_F1}, {SDLK_F2, KI_F2}, {SDLK_F3, KI_F3}, {SDLK_F4, KI_F4}, {SDLK_F5, KI_F5},
        {SDLK_F6, KI_F6}, {SDLK_F7, KI_F7}, {SDLK_F8, KI_F8}, {SDLK_F9, KI_F9}, {SDLK_F10, KI_F10},
        {SDLK_F11, KI_F11}, {SDLK_F12, KI_F12}, {SDLK_F13, KI_F13}, {SDLK_F14, KI_F14}, {SDLK_F15, KI_F15},
        {SDLK_BACKSPACE, KI_BACK}, {SDLK_TAB, KI_TAB}, {SDLK_RETURN, KI_RETURN}, {SDLK_ESCAPE, KI_ESCAPE},
        {SDLK_SPACE, KI_SPACE}, {SDLK_DELETE, KI_DELETE}, {SDLK_CAPSLOCK, KI_CAPITAL},
        {SDLK_SCROLLLOCK, KI_SCROLL}, {SDLK_PAUSE, KI_PAUSE}, {SDLK_INSERT, KI_INSERT}, {SDLK_HOME, KI_HOME},
        {SDLK_PAGEUP, KI_PRIOR}, {SDLK_END, KI_END}, {SDLK_PAGEDOWN, KI_NEXT}, {SDLK_RIGHT, KI_RIGHT},
        {SDLK_LEFT, KI_LEFT}, {SDLK_DOWN, KI_DOWN}, {SDLK_UP, KI_UP}, {SDLK_NUMLOCKCLEAR, KI_NUMLOCK},
        {SDLK_HELP, KI_HELP}, {SDLK_CLEAR, KI_CLEAR},
        {SDLK_KP_DIVIDE, KI_DIVIDE}, {SDLK_KP_MULTIPLY, KI_MULTIPLY}, {SDLK_KP_MINUS, KI_SUBTRACT},
        {SDLK_KP_PLUS, KI_ADD}, {SDLK_KP_ENTER, KI_NUMPADENTER}, {SDLK_KP_PERIOD, KI_DECIMAL},
        {SDLK_KP_EQUALS, KI_OEM_NEC_EQUAL},
        {59, KI_OEM_1}, {43, KI_OEM_PLUS}, {44, KI_OEM_COMMA}, {45, KI_OEM_MINUS}, {46, KI_OEM_PERIOD},
        {47, KI_OEM_2}, {96, KI_OEM_3}, {91, KI_OEM_4}, {92, KI_OEM_5}, {93, KI_OEM_6}, {34, KI_OEM_7},
        {SDLK_LCTRL, KI_LCONTROL}, {SDLK_RCTRL, KI_RCONTROL}, {SDLK_LSHIFT, KI_LSHIFT},
        {SDLK_RSHIFT, KI_RSHIFT}, {SDLK_LALT, KI_LMENU}, {SDLK_RALT, KI_RMENU}, {SDLK_LGUI, KI_LMETA},
        {SDLK_RGUI, KI_RMETA},
    };
    // Fixes the number of rows, so a key cannot be dropped from the table unnoticed. Adding a row
    // means raising this count.
    static_assert(std::size(rows) == 108);
    for (const auto& row : rows) {
        EXPECT_EQ(veskui::convert_sdl_key(row.key), row.identifier) << "keycode " << row.key;
    }

    // Keys that must stay unknown. Keycodes 39 and 61 belong here although similar ones such as 34
    // and 43 have rows above, and function keys stop at F15.
    const SDL_Keycode unmapped[] = {39,        61,        SDLK_F16,         SDLK_F17,        SDLK_F18,
                                    SDLK_F19,  SDLK_F20,  SDLK_F21,         SDLK_F22,        SDLK_F23,
                                    SDLK_F24,  SDLK_PRINTSCREEN, SDLK_APPLICATION, SDLK_UNKNOWN, SDLK_MENU};
    for (const SDL_Keycode key : unmapped) {
        EXPECT_EQ(veskui::convert_sdl_key(key), KI_UNKNOWN) << "keycode " << key;
    }
}

// What the context's root element hears, in order.
struct Heard {
    // Type and parameters are copies, so they can be inspected after the Rml event itself has
    // ended.
    std::string type;
    Rml::Dictionary parameters;

    // A missing parameter, or one that does not convert, reads as -1000. That cannot be confused
    // with real values such as button 0 or KI_UNKNOWN.
    int integer(const char* name) const {
        const auto found = parameters.find(name);
        return found == parameters.end() ? -1000 : found->second.Get<int>(-1000);
    }
    float number(const char* name) const {
        const auto found = parameters.find(name);
        return found == parameters.end() ? -1000.0f : found->second.Get<float>(-1000.0f);
    }
    // A missing parameter reads as false, the same as a modifier that is not held.
    bool flag(const char* name) const {
        const auto found = parameters.find(name);
        return found != parameters.end() && found->second.Get<bool>(false);
    }
    std::string text() const {
        const auto found = parameters.find("text");
        return found == parameters.end() ? "" : found->second.Get<std::string>("");
    }
};

// Sits on the root element, which events from the document reach by bubbling, so one listener sees
// them all in the order they were sent.
class RecordingListener final : public Rml::EventListener {
public:
    void ProcessEvent(Rml::Event& event) override {
        heard.push_back({event.GetType(), event.GetParameters()});
        // Stopping comes after recording, so a consumed event still appears in the list. The stop
        // is what makes the context report the event as consumed.
        if (event.GetType() == consume) event.StopPropagation();
    }
    std::vector<Heard> heard;
    std::string consume;  // an event type stopped here
};

// Starts SDL video, then RmlUi, then a 200 by 100 context holding one shown document. Tests act
// through the small feed helpers and read results with take.
class SdlEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_TRUE(Rml::Initialise());
        context = Rml::CreateContext("sdl events", {200, 100});
        ASSERT_NE(context, nullptr);
        // Without a margin and at full context size, the body lies under the pointer positions the
        // tests use.
        Rml::ElementDocument* document = context->LoadDocumentFromMemory(
            "<rml><head><style>body { margin: 0px; width: 200px; height: 100px; }</style></head><body/></rml>");
        ASSERT_NE(document, nullptr);
        document->Show();
        // Lays the document out, so that the first mouse move can find an element under the
        // pointer.
        context->Update();
        for (const char* type : {"keydown", "keyup", "textinput", "mousedown", "mouseup", "mousemove", "mousescroll",
                                 "mouseout"}) {
            // Added after the document is shown, so events caused by the set-up itself are not
            // recorded.
            context->GetRootElement()->AddEventListener(type, &listener);
        }
        SDL_SetModState(KMOD_NONE);
    }

    void TearDown() override {
        SDL_SetModState(KMOD_NONE);
        // Tear-down also runs when an assertion in the set-up failed, in which case there may be
        // no context yet.
        if (context != nullptr) {
            for (const char* type : {"keydown", "keyup", "textinput", "mousedown", "mouseup", "mousemove",
                                     "mousescroll", "mouseout"}) {
                context->GetRootElement()->RemoveEventListener(type, &listener);
            }
        }
        // Destroys the context and its root element, so the listeners have to be removed before
        // this. SDL goes last, in reverse order of the set-up.
        Rml::Shutdown();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool feed(const SDL_Event& event) { return veskui::handle_sdl_event_for_rml(context, event); }

    // The event's own modifier field stays zero. Tests that need Shift or Caps Lock set SDL's
    // global state instead, which is where the handler takes modifiers from.
    bool key(Uint32 type, SDL_Keycode keycode) {
        SDL_Event event = {};
        event.type = type;
        event.key.keysym.sym = keycode;
        return feed(event);
    }
    bool mouse_move(int x, int y) {
        SDL_Event event = {};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        return feed(event);
    }
    bool button(Uint32 type, Uint8 sdl_button) {
        SDL_Event event = {};
        event.type = type;
        event.button.button = sdl_button;
        return feed(event);
    }
    bool window_event(Uint8 kind, int data1 = 0, int data2 = 0) {
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.event = kind;
        event.window.data1 = data1;
        event.window.data2 = data2;
        return feed(event);
    }

    // Empties the record as it returns it, so each call yields only what was heard since the
    // previous one.
    std::vector<Heard> take() { return std::exchange(listener.heard, {}); }

    // Owned by RmlUi and freed by its shutdown, not by the fixture.
    Rml::Context* context = nullptr;
    RecordingListener listener;
};

// SDL sends no text event for Return, so the handler must add the new line itself, after the key
// press. An ordinary letter gives only the key press, since its text arrives separately as SDL
// text input.
TEST_F(SdlEventTest, ReturnAndKeypadEnterAlsoTypeANewLine) {
    for (const auto& [keycode, identifier] : {std::pair{SDLK_RETURN, KI_RETURN}, std::pair{SDLK_KP_ENTER, KI_NUMPADENTER}}) {
        EXPECT_TRUE(key(SDL_KEYDOWN, keycode));
        const std::vector<Heard> heard = take();
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard[0].type, "keydown");
        EXPECT_EQ(heard[0].integer("key_identifier"), identifier);
        EXPECT_EQ(heard[1].type, "textinput");
        EXPECT_EQ(heard[1].text(), "\n");
    }
    EXPECT_TRUE(key(SDL_KEYDOWN, SDLK_a));
    const std::vector<Heard> heard = take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].integer("key_identifier"), KI_A);
}

TEST_F(SdlEventTest, AConsumedKeyMakesTheResultFalseEvenWhenItsNewLineIsNot) {
    // With the key press consumed, the new line is still sent, which is why two events are heard
    // although the result is false.
    listener.consume = "keydown";
    EXPECT_FALSE(key(SDL_KEYDOWN, SDLK_RETURN));
    EXPECT_EQ(take().size(), 2u);
    EXPECT_FALSE(key(SDL_KEYDOWN, SDLK_b));
    // Now only the new line is consumed. The result is still false, so it combines both outcomes
    // and does not just report the last or the first.
    listener.consume = "textinput";
    EXPECT_FALSE(key(SDL_KEYDOWN, SDLK_RETURN));
    // Releasing the key types nothing, so there is no text event to consume and the result is true
    // even with consume still set.
    EXPECT_TRUE(key(SDL_KEYUP, SDLK_RETURN));
}

// Left and right variants of a modifier share one Rml bit, and several held keys are combined with
// OR. The GUI, mode and scroll modifiers contribute nothing.
TEST_F(SdlEventTest, ModifierBitsFollowTheKeyboardState) {
    const struct {
        SDL_Keymod sdl;
        int bits;
    } cases[] = {
        {KMOD_LCTRL, KM_CTRL},    {KMOD_RCTRL, KM_CTRL},     {KMOD_LSHIFT, KM_SHIFT}, {KMOD_RSHIFT, KM_SHIFT},
        {KMOD_LALT, KM_ALT},      {KMOD_RALT, KM_ALT},       {KMOD_CAPS, KM_CAPSLOCK}, {KMOD_NUM, KM_NUMLOCK},
        {KMOD_LGUI, 0},           {KMOD_RGUI, 0},            {KMOD_MODE, 0},           {KMOD_SCROLL, 0},
        {SDL_Keymod(KMOD_LCTRL | KMOD_RALT | KMOD_NUM), KM_CTRL | KM_ALT | KM_NUMLOCK},
    };
    for (const auto& c : cases) {
        SDL_SetModState(c.sdl);
        EXPECT_EQ(veskui::get_key_modifier_state(), c.bits) << "SDL modifiers " << c.sdl;
    }

    // Shift+Tab, then with Caps Lock on.
    SDL_SetModState(KMOD_LSHIFT);
    key(SDL_KEYDOWN, SDLK_TAB);
    // Caps Lock is added while Shift stays held, so the second press must carry both flags and the
    // first only Shift.
    SDL_SetModState(SDL_Keymod(KMOD_LSHIFT | KMOD_CAPS));
    key(SDL_KEYDOWN, SDLK_TAB);
    key(SDL_KEYUP, SDLK_TAB);
    const std::vector<Heard> heard = take();
    ASSERT_EQ(heard.size(), 3u);
    // Shift changes the flags but not the identifier, so Shift+Tab is still the Tab key.
    for (const Heard& h : heard) EXPECT_EQ(h.integer("key_identifier"), KI_TAB);
    EXPECT_EQ(heard[0].type, "keydown");
    EXPECT_TRUE(heard[0].flag("shift_key"));
    EXPECT_FALSE(heard[0].flag("caps_lock_key"));
    EXPECT_FALSE(heard[0].flag("ctrl_key"));
    EXPECT_TRUE(heard[1].flag("shift_key"));
    EXPECT_TRUE(heard[1].flag("caps_lock_key"));
    EXPECT_EQ(heard[2].type, "keyup");
    EXPECT_TRUE(heard[2].flag("caps_lock_key"));
}

TEST_F(SdlEventTest, MouseButtonsWheelMotionAndTextReachTheContext) {
    // Comes first because RmlUi sends button and wheel events to the element under the pointer.
    // Without it they would have no target.
    mouse_move(50, 40);
    std::vector<Heard> heard = take();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().type, "mousemove");
    EXPECT_EQ(heard.back().integer("mouse_x"), 50);
    EXPECT_EQ(heard.back().integer("mouse_y"), 40);

    // Rml's order differs from SDL's: right is 1 and middle is 2. Both extra buttons share index
    // 3, so a listener cannot tell them apart.
    const struct {
        Uint8 sdl;
        int index;
    } buttons[] = {{SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_RIGHT, 1}, {SDL_BUTTON_MIDDLE, 2}, {SDL_BUTTON_X1, 3},
                   {SDL_BUTTON_X2, 3}};
    for (const auto& b : buttons) {
        button(SDL_MOUSEBUTTONDOWN, b.sdl);
        button(SDL_MOUSEBUTTONUP, b.sdl);
        heard = take();
        // Presses and releases are picked out by type, so other recorded events do not disturb the
        // check. Comparing whole vectors also catches a doubled event.
        std::vector<int> down, up;
        for (const Heard& h : heard) {
            if (h.type == "mousedown") down.push_back(h.integer("button"));
            if (h.type == "mouseup") up.push_back(h.integer("button"));
        }
        EXPECT_EQ(down, std::vector<int>{b.index}) << "SDL button " << int(b.sdl);
        EXPECT_EQ(up, std::vector<int>{b.index}) << "SDL button " << int(b.sdl);
    }

    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    // SDL counts scrolling up as positive while RmlUi counts down as positive, so a y of 1 arrives
    // as -1. The x of 3 is dropped and arrives as 0.
    wheel.wheel.y = 1;
    wheel.wheel.x = 3;
    feed(wheel);
    heard = take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].type, "mousescroll");
    EXPECT_EQ(heard[0].number("wheel_delta_y"), -1.0f);
    EXPECT_EQ(heard[0].number("wheel_delta_x"), 0.0f);

    SDL_Event text = {};
    text.type = SDL_TEXTINPUT;
    // SDL keeps the text in a fixed array inside the event, so the copy is bounded by its size.
    // The last character takes two UTF-8 bytes, which must arrive together as a single text event.
    std::snprintf(text.text.text, sizeof(text.text.text), "%s", "h\xC3\xA9");
    EXPECT_TRUE(feed(text));
    heard = take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].text(), "h\xC3\xA9");
}

TEST_F(SdlEventTest, WindowEventsResizeTheContextAndTheMouseLeaves) {
    // Puts the pointer inside the document, so that leaving the window later has an element to
    // leave. The take that follows discards the events of the move.
    mouse_move(50, 40);
    take();
    EXPECT_TRUE(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 360));
    EXPECT_EQ(context->GetDimensions(), Rml::Vector2i(640, 360));
    // SDL can report one resize with both event kinds. Only SIZE_CHANGED is acted on, so this 10
    // by 10 leaves the context at 640 by 360.
    EXPECT_TRUE(window_event(SDL_WINDOWEVENT_RESIZED, 10, 10));
    EXPECT_EQ(context->GetDimensions(), Rml::Vector2i(640, 360));

    EXPECT_TRUE(window_event(SDL_WINDOWEVENT_LEAVE));
    std::vector<Heard> heard = take();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().type, "mouseout");

    // An event kind the handler has no use for counts as not consumed and reaches no listener.
    SDL_Event other = {};
    other.type = SDL_JOYAXISMOTION;
    EXPECT_TRUE(feed(other));
    EXPECT_TRUE(take().empty());
}

// The cursor and clipboard calls need SDL's video subsystem, but RmlUi itself is not started for
// these tests.
class SystemInterfaceSdlTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

TEST_F(SystemInterfaceSdlTest, CursorNamesPickTheirCursorAndUnknownNamesChangeNothing) {
    veskui::SystemInterface_SDL system;
    // Reads the cursor back from SDL after each request, so a name that is ignored shows up as the
    // cursor set before it.
    auto cursor_for = [&](const char* name) {
        system.SetMouseCursor(name);
        return SDL_GetCursor();
    };
    SDL_Cursor* arrow = cursor_for("arrow");
    SDL_Cursor* move = cursor_for("move");
    SDL_Cursor* pointer = cursor_for("pointer");
    SDL_Cursor* resize = cursor_for("resize");
    SDL_Cursor* cross = cursor_for("cross");
    SDL_Cursor* text = cursor_for("text");
    SDL_Cursor* unavailable = cursor_for("unavailable");
    const std::vector<SDL_Cursor*> all = {arrow, move, pointer, resize, cross, text, unavailable};
    for (size_t i = 0; i < all.size(); i++) {
        ASSERT_NE(all[i], nullptr);
        // Each pair must differ, or the later comparisons could not tell one cursor from another.
        for (size_t j = i + 1; j < all.size(); j++) EXPECT_NE(all[i], all[j]) << i << " " << j;
    }
    EXPECT_EQ(cursor_for(""), arrow);
    EXPECT_EQ(cursor_for("rmlui-scroll-idle"), move);
    // Starts from a cursor that is not the arrow, so leaving it unchanged can be told apart from
    // falling back to the default.
    cursor_for("text");
    EXPECT_EQ(cursor_for("no-such-cursor"), text);
    // Names are case sensitive: "Move" is unknown, so the text cursor stays.
    EXPECT_EQ(cursor_for("Move"), text);
}

TEST_F(SystemInterfaceSdlTest, ClipboardTextRoundTripsThroughSdl) {
    veskui::SystemInterface_SDL system;
    system.SetClipboardText("copied \xE2\x9C\x93 text");
    // Reads the clipboard through SDL directly, so this half tests the setter alone. SDL returns
    // an allocated copy that the caller must release with SDL_free.
    char* direct = SDL_GetClipboardText();
    ASSERT_NE(direct, nullptr);
    EXPECT_STREQ(direct, "copied \xE2\x9C\x93 text");
    SDL_free(direct);

    ASSERT_EQ(SDL_SetClipboardText("from SDL"), 0) << SDL_GetError();
    // Starts non-empty to show that the getter replaces the string instead of appending to it.
    Rml::String text = "old";
    system.GetClipboardText(text);
    EXPECT_EQ(text, "from SDL");
}

TEST_F(SystemInterfaceSdlTest, ElapsedTimeRisesWithTheClock) {
    veskui::SystemInterface_SDL system;
    const double first = system.GetElapsedTime();
    // Waits at least 30 ms. The lower bound of 0.025 leaves a little room for clock granularity,
    // and the upper bound of 5.0 also catches a wrong unit, since a time in milliseconds would
    // rise by about 30.
    SDL_Delay(30);
    const double later = system.GetElapsedTime();
    EXPECT_GE(first, 0.0);
    EXPECT_GE(later - first, 0.025);
    EXPECT_LT(later - first, 5.0);
}

} // namespace
