#pragma once
#include "drenn/render_descs.h"

#include <memory>

namespace drenn {

// A view of a texture with its own format, dimension, mip and array range and swizzle.
struct RenderTextureView {
    virtual ~RenderTextureView() = default;
};

// An image with its memory.
struct RenderTexture {
    virtual ~RenderTexture() = default;
    virtual std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) = 0;
    virtual void setName(const std::string& name) = 0;
};

} // namespace drenn
