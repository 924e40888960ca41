#pragma once
#include <cstdint>

namespace zentil {

// The game window as the host program hands it over: its native handle and the id of the
// thread that created it. A null window with thread id 0xFFFFFFFF means no window was given.
struct WindowHandle {
    void* window = nullptr;
    uint32_t thread_id = 0xFFFFFFFF;
};

} // namespace zentil
