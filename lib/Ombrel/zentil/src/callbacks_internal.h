#pragma once
// The stored callback groups, read by the units that call them.
#include "zentil/callbacks.h"

namespace zentil::callbacks {

extern RspCallbacks rsp;
extern AudioCallbacks audio;
extern InputCallbacks input;
extern EventsCallbacks events;
extern ErrorHandlingCallbacks error_handling;
extern ThreadsCallbacks threads;

} // namespace zentil::callbacks
