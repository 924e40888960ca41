#pragma once

// What the renderer sees of the emulated console: the host window, guest memory, the interrupt
// and display-processor register cells and the video-interface registers, all owned by the host.

#include "drenn/render_descs.h"

#include <array>
#include <cstdint>
#include <functional>

namespace Tolvo {

struct HostInterface {
    // No SDL window and no native window: the renderer makes its own.
    drenn::RenderWindow window;
    uint8_t *header = nullptr;
    uint8_t *rdram = nullptr;
    // Committed guest memory behind rdram.
    uint32_t rdramSize = 0;
    uint8_t *dmem = nullptr;
    uint8_t *imem = nullptr;
    // The frame state ORs interrupt bits into it, then calls checkInterrupts.
    uint32_t *miInterruptRegister = nullptr;
    std::array<uint32_t *, 8> dpRegisters{};
    // One per register of the host's video-interface snapshot, in its order.
    std::array<const uint32_t *, 14> viRegisters{};
    std::function<void()> checkInterrupts;

    bool hasWindow() const { return window.sdlWindow != nullptr || window.window != 0; }
};

} // namespace Tolvo
