#pragma once
// The binding scan: the next suitable key, button or stick movement of a player becomes the
// binding of one slot. The front end starts and polls it on its thread; the event dispatch
// drives it on the main thread. Every operation holds the scan mutex for its own duration.
#include "veskinput/game_input.h"

union SDL_Event;

namespace veskinput {

void start_scanning_input(int player, GameInput input, int slot, InputDevice device);
// Cancels the scan; nothing is stored.
void stop_scanning_input();
// Stores the field in the scanned slot of the scanned player's profile and ends the scan.
void finish_scanning_input(const InputField& field);
bool is_scanning_input();
InputDevice get_scanning_device();
GameInput get_scanning_input();
bool scan_matches_controller(int instance_id);
bool scan_finished_this_frame();
void clear_scan_finished_this_frame();

// What a running scan does with an event the dispatch hands it.
void scan_key_down(int scancode);
void scan_controller_button_down(int button);
void scan_controller_axis_motion(int axis, int16_t value);
// Cancels a multiplayer controller scan whose player's controller this was: no other
// controller can end it.
void scan_controller_removed(int instance_id);

} // namespace veskinput
