#pragma once
#include "drenn/render_descs.h"

#include <memory>

namespace drenn {

// A custom memory pool for buffers and textures.
struct RenderPool {
    virtual ~RenderPool() = default;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) = 0;
};

} // namespace drenn
