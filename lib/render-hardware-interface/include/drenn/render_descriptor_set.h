#pragma once
#include "drenn/render_descs.h"

namespace drenn {

struct RenderAccelerationStructure;
struct RenderBufferFormattedView;

// One allocated set of descriptors, each addressed by its flat descriptor index
// (RenderDescriptorSetDesc). A null object argument leaves the descriptor as it was.
struct RenderDescriptorSet {
    virtual ~RenderDescriptorSet() = default;
    // bufferSize 0 means the whole buffer.
    virtual void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize = 0,
                           const RenderBufferStructuredView* bufferStructuredView = nullptr,
                           const RenderBufferFormattedView* bufferFormattedView = nullptr) = 0;
    // layout is the one the texture is in when the GPU reads it; a null view means the whole texture.
    virtual void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                            const RenderTextureView* textureView = nullptr) = 0;
    virtual void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) = 0;
    virtual void setAccelerationStructure(uint32_t descriptorIndex,
                                          const RenderAccelerationStructure* accelerationStructure) = 0;
};

} // namespace drenn
