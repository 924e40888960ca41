#pragma once

// The renderer's configuration records, as far as the frame state and the interpreter read them.

#include <cstdint>

namespace Tolvo {

struct UserConfiguration {
    // Load commands add their size-mismatch messages to the workload.
    bool developerMode = false;
};

struct EmulatorConfiguration {
    struct Framebuffer {
        // Texture loads and rectangle sources may be served from GPU tile copies of framebuffers.
        bool copyWithGPU = true;
        bool renderToRAM = true;
    };
    Framebuffer framebuffer;
};

struct EnhancementConfiguration {
    struct Rect {
        // Rectangles snap their right and bottom edges to a scissor edge less than 5 units away.
        bool fixLRWithScissor = true;
    };
    Rect rect;
    uint8_t forceBranch = 0;
    uint8_t fixBilerpMismatch = 1;
    uint8_t framebufferFastPath = 1;
};

} // namespace Tolvo
