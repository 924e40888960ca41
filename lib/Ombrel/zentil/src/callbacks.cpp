/*
 * Holds the host's callback groups as globals for the runtime to call through, and replaces all of
 * them in one call.
 */
#include "callbacks_internal.h"

namespace zentil {

namespace callbacks {
RspCallbacks rsp;
AudioCallbacks audio;
InputCallbacks input;
EventsCallbacks events;
ErrorHandlingCallbacks error_handling;
ThreadsCallbacks threads;
} // namespace callbacks

void set_callbacks(const RspCallbacks& rsp, const AudioCallbacks& audio, const InputCallbacks& input,
                   const EventsCallbacks& events, const ErrorHandlingCallbacks& error_handling,
                   const ThreadsCallbacks& threads) {
    // These are plain copies made without a lock, so they must be finished before another thread
    // reads the groups.
    callbacks::rsp = rsp;
    callbacks::audio = audio;
    callbacks::input = input;
    callbacks::events = events;
    callbacks::error_handling = error_handling;
    callbacks::threads = threads;
}

} // namespace zentil
