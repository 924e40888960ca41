#pragma once
// Input's process-wide state back to what the program starts with. The program keeps this
// state until it exits; tests, which run many cases in one process, start each case from it.
namespace veskinput::detail {

void reset_profiles();      // no profiles, no known controllers, no player profiles
void reset_players();       // no live players, no assignment, default limits
void reset_controllers();   // empty controller table, no keyboard snapshot, aim and rumble at rest
void reset_event_dispatch();
void reset_binding_scan();

inline void reset_input_state() {
    reset_binding_scan();
    reset_event_dispatch();
    reset_players();
    reset_controllers();
    reset_profiles();
}

} // namespace veskinput::detail
