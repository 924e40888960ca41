#pragma once
// Input for the screens' tests: SDL events through the UI event queue, one frame of the draw
// hook per step, clicks at the middle of laid-out elements.
#include "live_ui.h"

#include "veskui/element.h"
#include "veskui/ui_input.h"

#include <initializer_list>

namespace ui_test {

inline SDL_Event key_event(SDL_Scancode scancode, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return event;
}
inline SDL_Event mouse_event(Uint32 type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_MOUSEMOTION) {
        event.motion.x = x;
        event.motion.y = y;
    } else {
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = x;
        event.button.y = y;
    }
    return event;
}

inline void run_events(std::initializer_list<SDL_Event> events) {
    for (const SDL_Event& event : events) veskui::queue_event(event);
    veskui::draw_ui(nullptr, nullptr);
}
inline void press_key(SDL_Scancode scancode) { run_events({key_event(scancode, true), key_event(scancode, false)}); }
inline void hover_element(veskui::Element* element) {
    const int x = int(element->get_absolute_left() + element->get_client_width() / 2);
    const int y = int(element->get_absolute_top() + element->get_client_height() / 2);
    run_events({mouse_event(SDL_MOUSEMOTION, x, y)});
}
// Moves there, presses and releases the left button, then one more frame for what it queued.
// across: where along the element's width (0.25 lies inside it both with and without a
// translation of -50 % of its width, as the launcher's column has).
inline void click_element(veskui::Element* element, float across = 0.5f) {
    const int x = int(element->get_absolute_left() + element->get_client_width() * across);
    const int y = int(element->get_absolute_top() + element->get_client_height() / 2);
    run_events({mouse_event(SDL_MOUSEMOTION, x, y), mouse_event(SDL_MOUSEBUTTONDOWN, x, y),
                mouse_event(SDL_MOUSEBUTTONUP, x, y)});
    veskui::draw_ui(nullptr, nullptr);
}

} // namespace ui_test
