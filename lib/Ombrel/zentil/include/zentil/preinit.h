#pragma once
#include "zentil/window_handle.h"

#include <cstdint>

namespace zentil {

// Run on the game start thread before any game is selected: makes it a game thread and starts
// the service threads, the timer thread and the thread cleaner. False, with nothing but the
// graphics and RSP task threads started, when the renderer could not be set up.
bool preinit(uint8_t* rdram, WindowHandle window);

} // namespace zentil
