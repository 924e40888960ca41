/*
 * Connects SDL and RmlUi in both directions: SystemInterface_SDL answers RmlUi's requests for
 * time, cursors and clipboard text, while handle_sdl_event_for_rml feeds SDL events into a
 * context. Key events are translated by convert_sdl_key, which tries the runs of consecutive keys
 * before the single pairs. The returned bools follow RmlUi's convention, where true means the UI
 * did not consume the event.
 */
#include "veskui/system_interface_sdl.h"

#include <RmlUi/Core/Context.h>

#include <SDL_clipboard.h>
#include <SDL_timer.h>

#include <cstdint>
#include <string_view>

namespace veskui {

namespace {

using namespace Rml::Input;

// Both ends are inclusive, and keycodes and identifiers must each rise by one along the run. F13
// starts a run of its own because SDL's keycodes jump between F12 and F13.
struct KeyRange {
    SDL_Keycode first;
    SDL_Keycode last;
    KeyIdentifier first_identifier;
};

// Runs of keycodes whose identifiers follow one another.
constexpr KeyRange key_ranges[] = {
    {SDLK_a, SDLK_z, KI_A},
    {SDLK_0, SDLK_9, KI_0},
    {SDLK_KP_1, SDLK_KP_9, KI_NUMPAD1},
    {SDLK_F1, SDLK_F12, KI_F1},
    {SDLK_F13, SDLK_F15, KI_F13},
};

struct KeyPair {
    SDL_Keycode key;
    KeyIdentifier identifier;
};

// Holds the keys that fit no run. SDL numbers keypad 0 after keypad 9, while KI_NUMPAD0 comes
// before KI_NUMPAD1, so it needs its own pair.
constexpr KeyPair single_keys[] = {
    {SDLK_KP_0, KI_NUMPAD0},
    {SDLK_BACKSPACE, KI_BACK},
    {SDLK_TAB, KI_TAB},
    {SDLK_RETURN, KI_RETURN},
    {SDLK_ESCAPE, KI_ESCAPE},
    {SDLK_SPACE, KI_SPACE},
    {SDLK_DELETE, KI_DELETE},
    {SDLK_CAPSLOCK, KI_CAPITAL},
    {SDLK_SCROLLLOCK, KI_SCROLL},
    {SDLK_PAUSE, KI_PAUSE},
    {SDLK_INSERT, KI_INSERT},
    {SDLK_HOME, KI_HOME},
    {SDLK_PAGEUP, KI_PRIOR},
    {SDLK_END, KI_END},
    {SDLK_PAGEDOWN, KI_NEXT},
    {SDLK_RIGHT, KI_RIGHT},
    {SDLK_LEFT, KI_LEFT},
    {SDLK_DOWN, KI_DOWN},
    {SDLK_UP, KI_UP},
    {SDLK_NUMLOCKCLEAR, KI_NUMLOCK},
    {SDLK_HELP, KI_HELP},
    {SDLK_CLEAR, KI_CLEAR},
    {SDLK_KP_DIVIDE, KI_DIVIDE},
    {SDLK_KP_MULTIPLY, KI_MULTIPLY},
    {SDLK_KP_MINUS, KI_SUBTRACT},
    {SDLK_KP_PLUS, KI_ADD},
    {SDLK_KP_ENTER, KI_NUMPADENTER},
    {SDLK_KP_PERIOD, KI_DECIMAL},
    {SDLK_KP_EQUALS, KI_OEM_NEC_EQUAL},
    {SDLK_SEMICOLON, KI_OEM_1},
    {SDLK_PLUS, KI_OEM_PLUS},
    {SDLK_COMMA, KI_OEM_COMMA},
    {SDLK_MINUS, KI_OEM_MINUS},
    {SDLK_PERIOD, KI_OEM_PERIOD},
    {SDLK_SLASH, KI_OEM_2},
    {SDLK_BACKQUOTE, KI_OEM_3},
    {SDLK_LEFTBRACKET, KI_OEM_4},
    {SDLK_BACKSLASH, KI_OEM_5},
    {SDLK_RIGHTBRACKET, KI_OEM_6},
    {SDLK_QUOTEDBL, KI_OEM_7},
    {SDLK_LCTRL, KI_LCONTROL},
    {SDLK_RCTRL, KI_RCONTROL},
    {SDLK_LSHIFT, KI_LSHIFT},
    {SDLK_RSHIFT, KI_RSHIFT},
    {SDLK_LALT, KI_LMENU},
    {SDLK_RALT, KI_RMENU},
    {SDLK_LGUI, KI_LMETA},
    {SDLK_RGUI, KI_RMETA},
};

// RmlUi counts left, right, middle as 0, 1, 2, but SDL counts left, middle, right as 1, 2, 3, so
// subtracting one would swap right and middle. The extra buttons all share index 3.
int button_index(uint8_t sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return 3;
    }
}

// Returns true for each window event, so these are never reported as consumed.
bool handle_window_event(Rml::Context* context, const SDL_WindowEvent& window) {
    switch (window.event) {
    case SDL_WINDOWEVENT_LEAVE: context->ProcessMouseLeave(); break;
    // This event covers resizes made by the program as well as by the user; data1 is the new width
    // and data2 the new height.
    case SDL_WINDOWEVENT_SIZE_CHANGED: context->SetDimensions({window.data1, window.data2}); break;
    default: break;
    }
    return true;
}

} // namespace

// SDL's video subsystem must be running before this constructor. A cursor that cannot be created
// is null, which SetMouseCursor later skips.
SystemInterface_SDL::SystemInterface_SDL()
    : cursor_default(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW)),
      cursor_move(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL)),
      cursor_pointer(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND)),
      cursor_resize(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENWSE)),
      cursor_cross(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR)),
      cursor_text(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM)),
      cursor_unavailable(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NO)) {}

// Must run before SDL shuts down; SDL_FreeCursor accepts the null of a cursor that was never
// created.
SystemInterface_SDL::~SystemInterface_SDL() {
    for (SDL_Cursor* cursor : {cursor_default, cursor_move, cursor_pointer, cursor_resize, cursor_cross, cursor_text,
                               cursor_unavailable}) {
        SDL_FreeCursor(cursor);
    }
}

// The first call fixes the start, so time counts from there and not from program launch.
// Subtracting as integers before converting to double keeps precision when the raw counter is
// large.
double SystemInterface_SDL::GetElapsedTime() {
    static const uint64_t start = SDL_GetPerformanceCounter();
    static const double frequency = double(SDL_GetPerformanceFrequency());
    return double(SDL_GetPerformanceCounter() - start) / frequency;
}

void SystemInterface_SDL::SetMouseCursor(const Rml::String& cursor_name) {
    const std::string_view name = cursor_name;
    SDL_Cursor* cursor = nullptr;
    // An empty name resets to the arrow. A name matching no branch leaves cursor null, and the
    // cursor on screen stays as it is.
    if (name.empty() || name == "arrow") {
        cursor = cursor_default;
    } else if (name == "move" || name.starts_with("rmlui-scroll")) {
        cursor = cursor_move;
    } else if (name == "pointer") {
        cursor = cursor_pointer;
    } else if (name == "resize") {
        cursor = cursor_resize;
    } else if (name == "cross") {
        cursor = cursor_cross;
    } else if (name == "text") {
        cursor = cursor_text;
    } else if (name == "unavailable") {
        cursor = cursor_unavailable;
    }
    if (cursor != nullptr) {
        SDL_SetCursor(cursor);
    }
}

void SystemInterface_SDL::SetClipboardText(const Rml::String& text) { SDL_SetClipboardText(text.c_str()); }

void SystemInterface_SDL::GetClipboardText(Rml::String& text) {
    // SDL allocates this buffer for the caller, so it is copied into text and then released with
    // SDL_free.
    char* clipboard = SDL_GetClipboardText();
    text = clipboard != nullptr ? clipboard : "";
    SDL_free(clipboard);
}

Rml::Input::KeyIdentifier convert_sdl_key(SDL_Keycode sdl_key) {
    for (const KeyRange& range : key_ranges) {
        if (sdl_key >= range.first && sdl_key <= range.last) {
            // The offset within the run carries over: SDLK_c is 2 past SDLK_a, giving KI_A + 2,
            // which is KI_C.
            return KeyIdentifier(range.first_identifier + (sdl_key - range.first));
        }
    }
    for (const KeyPair& pair : single_keys) {
        if (pair.key == sdl_key) {
            return pair.identifier;
        }
    }
    return KI_UNKNOWN;
}

// Reads the modifiers as they are at the time of the call, not those stored in an event. The CTRL,
// SHIFT and ALT masks each match the left or the right key.
int get_key_modifier_state() {
    const SDL_Keymod sdl_mods = SDL_GetModState();
    int mods = 0;
    if (sdl_mods & KMOD_CTRL) mods |= KM_CTRL;
    if (sdl_mods & KMOD_SHIFT) mods |= KM_SHIFT;
    if (sdl_mods & KMOD_ALT) mods |= KM_ALT;
    if (sdl_mods & KMOD_CAPS) mods |= KM_CAPSLOCK;
    if (sdl_mods & KMOD_NUM) mods |= KM_NUMLOCK;
    return mods;
}

bool handle_sdl_event_for_rml(Rml::Context* context, const SDL_Event& event) {
    const int mods = get_key_modifier_state();
    switch (event.type) {
    case SDL_WINDOWEVENT: return handle_window_event(context, event.window);
    case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        bool result = context->ProcessKeyDown(convert_sdl_key(key), mods);
        if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
            // SDL sends no text event for Enter, so the newline is supplied here. The call stands
            // left of && so that it runs even when the key press was consumed; with result already
            // false, the newline still goes in and false is returned.
            result = context->ProcessTextInput(Rml::Character('\n')) && result;
        }
        return result;
    }
    case SDL_KEYUP: return context->ProcessKeyUp(convert_sdl_key(event.key.keysym.sym), mods);
    case SDL_TEXTINPUT: return context->ProcessTextInput(Rml::String(event.text.text));
    case SDL_MOUSEMOTION: return context->ProcessMouseMove(event.motion.x, event.motion.y, mods);
    case SDL_MOUSEBUTTONDOWN: {
        const bool result = context->ProcessMouseButtonDown(button_index(event.button.button), mods);
        // Drags keep reporting outside the window.
        SDL_CaptureMouse(SDL_TRUE);
        return result;
    }
    case SDL_MOUSEBUTTONUP:
        SDL_CaptureMouse(SDL_FALSE);
        return context->ProcessMouseButtonUp(button_index(event.button.button), mods);
    // SDL counts scrolling away from the user as positive, RmlUi counts scrolling down as
    // positive, so a step of +1 is passed as -1.
    case SDL_MOUSEWHEEL: return context->ProcessMouseWheel(-float(event.wheel.y), mods);
    default: return true;
    }
}

} // namespace veskui
