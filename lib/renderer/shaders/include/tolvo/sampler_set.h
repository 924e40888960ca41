#pragma once

#include <memory>

#include "drenn/drenn.h"

namespace Tolvo {

// Ten samplers of one filter; members by address mode U, then V.
struct SamplerSet {
    std::unique_ptr<drenn::RenderSampler> wrapWrap;
    std::unique_ptr<drenn::RenderSampler> wrapMirror;
    std::unique_ptr<drenn::RenderSampler> wrapClamp;
    std::unique_ptr<drenn::RenderSampler> mirrorWrap;
    std::unique_ptr<drenn::RenderSampler> mirrorMirror;
    std::unique_ptr<drenn::RenderSampler> mirrorClamp;
    std::unique_ptr<drenn::RenderSampler> clampWrap;
    std::unique_ptr<drenn::RenderSampler> clampMirror;
    std::unique_ptr<drenn::RenderSampler> clampClamp;
    // Opaque black outside the texture.
    std::unique_ptr<drenn::RenderSampler> borderBorder;
};

} // namespace Tolvo
