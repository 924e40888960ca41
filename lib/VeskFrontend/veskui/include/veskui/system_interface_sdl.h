#pragma once
// The toolkit's platform side on SDL: time, mouse cursors and the clipboard, and the translation
// of SDL events into the toolkit's input calls. Used on the thread that drives the context.
#include <RmlUi/Core/Input.h>
#include <RmlUi/Core/SystemInterface.h>

#include <SDL_events.h>
#include <SDL_keycode.h>
#include <SDL_mouse.h>

namespace Rml {
class Context;
}

namespace veskui {

class SystemInterface_SDL final : public Rml::SystemInterface {
public:
    SystemInterface_SDL();
    ~SystemInterface_SDL() override;
    SystemInterface_SDL(const SystemInterface_SDL&) = delete;
    SystemInterface_SDL& operator=(const SystemInterface_SDL&) = delete;

    // Seconds since the first call in the process.
    double GetElapsedTime() override;
    // Cursor names the toolkit uses; a name it does not know leaves the cursor as it is.
    void SetMouseCursor(const Rml::String& cursor_name) override;
    void SetClipboardText(const Rml::String& text) override;
    void GetClipboardText(Rml::String& text) override;

private:
    SDL_Cursor* cursor_default = nullptr;
    SDL_Cursor* cursor_move = nullptr;
    SDL_Cursor* cursor_pointer = nullptr;
    SDL_Cursor* cursor_resize = nullptr;
    SDL_Cursor* cursor_cross = nullptr;
    SDL_Cursor* cursor_text = nullptr;
    SDL_Cursor* cursor_unavailable = nullptr;
};

// Feeds one event to the context; the result of the toolkit's call (true when no element
// consumed the event), true for events that are not translated.
bool handle_sdl_event_for_rml(Rml::Context* context, const SDL_Event& event);
// KI_UNKNOWN for keys without a toolkit identifier.
Rml::Input::KeyIdentifier convert_sdl_key(SDL_Keycode sdl_key);
// KeyModifier bits of the keyboard's current modifier state.
int get_key_modifier_state();

} // namespace veskui
