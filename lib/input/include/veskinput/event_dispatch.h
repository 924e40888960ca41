#pragma once
// Dispatch of every SDL event the program receives, on the main thread.
#include "veskinput/profiles.h"

union SDL_Event;

namespace veskinput {

// The event pump: dispatches SDL's queue until it is empty or the program quits.
void poll_sdl_events();
// True when the program is quitting and the pump must stop.
bool handle_sdl_event(const SDL_Event& event);
// Passes the event to the front end unless input is being captured or a scan ended during
// this pump.
void forward_event_to_ui(const SDL_Event& event);
int get_or_create_controller_profile(const ControllerIdentity& identity);
// Gives every controller that waited in single-player mode its profile.
void assign_pending_controller_profiles();

// Answers whether a tool drawn over the game has the pointer (the renderer's developer
// inspector while it is open): the pump then keeps the mouse out of relative mode and shows the
// cursor, so that a click lands where the pointer is. The program registers it at start; with
// none the game alone decides. Called on the main thread.
using PointerClaim = bool (*)();
void set_pointer_claim(PointerClaim claim);

} // namespace veskinput
