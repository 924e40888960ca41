#pragma once

#include "drenn/render_format.h"

namespace Tolvo {

// The formats of the renderer's render targets.
struct RenderTarget {
    static drenn::RenderFormat colorBufferFormat(bool usesHDR) {
        return usesHDR ? drenn::RenderFormat::R16G16B16A16_UNORM : drenn::RenderFormat::R8G8B8A8_UNORM;
    }
    static drenn::RenderFormat depthBufferFormat() { return drenn::RenderFormat::D32_FLOAT; }
};

} // namespace Tolvo
