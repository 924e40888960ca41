#pragma once
// The front end's side of SDL input: its event queue and the mouse-use flag.
#include <SDL_events.h>

namespace veskui {

// Appends a copy to the UI event queue (any producer; the UI's frame drains it). A user
// event with code 0 or 1 marks that left-stick axis as already deflected.
void queue_event(const SDL_Event& event);
// Takes the oldest queued event; false when the queue is empty. Only the UI's frame calls it.
bool take_queued_event(SDL_Event& event);
// The mouse is the device in use.
void activate_mouse();
// Whether the mouse is the active input device; one atomic read, any thread.
bool is_mouse_active();

} // namespace veskui
