#pragma once
#include "zentil/window_handle.h"

#include <blockingconcurrentqueue.h> // also the lightweight semaphore

#include <cstdint>

namespace zentil {

// Bodies of the graphics and video-interface threads.
void gfx_thread_func(uint8_t* rdram, moodycamel::LightweightSemaphore* ready, WindowHandle window);
void vi_thread_func();

} // namespace zentil
