#pragma once
#include <cstdint>

namespace zentil {

// The game window as the host program hands it over: the SDL window, the id of the thread that
// created it, and the X11 display and window under it. A null window with thread id 0xFFFFFFFF
// means no window was given.
struct WindowHandle {
    void* window = nullptr;
    uint32_t thread_id = 0xFFFFFFFF;
    void* display = nullptr;
    unsigned long native_window = 0;
};

} // namespace zentil
