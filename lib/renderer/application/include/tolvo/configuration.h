#pragma once

// The renderer's configuration records: the persistent user configuration and the two records
// of switches that are never stored.

#include <cstdint>

#include "tolvo/user_configuration.h"

namespace Tolvo {

// Ways of reproducing the console's own behaviour.
struct EmulatorConfiguration {
    struct Dither {
        bool postBlendNoise = true;
        bool postBlendNoiseNegative = false;
    };
    struct Framebuffer {
        bool renderToRAM = true;
        // Texture loads and rectangle sources may be served from GPU tile copies of framebuffers.
        bool copyWithGPU = true;
        bool saveRAMImages = false;
    };
    Dither dither;
    Framebuffer framebuffer;
};

// Fixes and improvements beyond the console.
struct EnhancementConfiguration {
    enum class PresentationMode : int32_t {
        Console = 0,
        SkipBuffering = 1,
        PresentEarly = 2,
    };
    struct Presentation {
        PresentationMode mode = PresentationMode::SkipBuffering;
    };
    struct Rect {
        // Rectangles snap their right and bottom edges to a scissor edge less than 5 units away.
        bool fixLRWithScissor = true;
    };
    bool reinterpretationFixULS = true;
    Presentation presentation;
    bool removeBlackBorders = true;
    Rect rect;
    bool forceBranch = false;
    bool fixBilerpMismatch = true;
    bool framebufferFastPath = true;
    bool scaleLOD = false;
};

} // namespace Tolvo
