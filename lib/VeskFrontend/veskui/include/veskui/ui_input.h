#pragma once
// The front end's side of SDL input. The main thread queues the events the UI should see; each
// UI frame drains the queue, turns the controller into menu keys (left stick and D-pad into
// arrows, bound menu inputs into the menu keys, held directions repeating), and settles whether
// the mouse or keys and controllers drive the UI.
#include <SDL_events.h>

namespace Rml {
class Element;
}

namespace veskui {

// Appends a copy to the UI event queue; any producer, never blocks.
void queue_event(const SDL_Event& event);
// The mouse becomes the device in use (main thread, when it opens the quit prompt).
void activate_mouse();
// Whether the mouse is the active input device; one atomic read, any thread.
bool is_mouse_active();
// The last non-mouse input came from a controller.
bool get_cont_active();

} // namespace veskui
