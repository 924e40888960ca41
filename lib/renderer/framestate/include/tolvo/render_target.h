#pragma once

// The GPU image standing for one game framebuffer: a colour or a depth image drawn at a
// resolution scale. Its textures only grow. Every operation records into the worker's command
// list; nothing here submits work.

#include <cstdint>
#include <memory>

#include "drenn/drenn.h"
#include "tolvo/descriptor_sets.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"

namespace Tolvo {

struct FramebufferStorage;

// Largest width or height of any render target.
constexpr uint32_t RenderTargetMaxDimension = 16384;

struct ResolutionScale {
    float x = 1.0f;
    float y = 1.0f;
};

struct ScaledSize {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t horizontalMisalignment = 0;
};

// The size at the scale, clamped to [1, RenderTargetMaxDimension], and the pixels to add to half
// the extra width of a widened image so that it becomes a multiple of the integer vertical scale.
ScaledSize computeScaledSize(uint32_t width, uint32_t height, ResolutionScale scale);
// The scale with x changed so that the scaled width is even. width must not be 0.
ResolutionScale adjustScale(ResolutionScale scale, uint32_t width);

class RenderTarget {
public:
    enum Kind : uint32_t { Color = 1, Depth = 2 };

    std::unique_ptr<drenn::RenderTexture> texture;
    std::unique_ptr<drenn::RenderTexture> resolvedTexture;
    std::unique_ptr<drenn::RenderTextureView> textureView;
    std::unique_ptr<drenn::RenderTextureView> resolvedTextureView;
    std::unique_ptr<drenn::RenderTexture> downsampledTexture;
    uint32_t downsampledTextureMultiplier = 0;
    std::unique_ptr<drenn::RenderTexture> dummyTexture;
    std::unique_ptr<drenn::RenderFramebuffer> framebuffer;
    std::unique_ptr<drenn::RenderFramebuffer> resolvedFramebuffer;
    drenn::RenderMultisampling multisampling;
    drenn::RenderFormat format = drenn::RenderFormat::UNKNOWN;
    std::unique_ptr<RenderTargetCopyDescriptorSet> copyDescriptorSet;
    std::unique_ptr<TextureCopyDescriptorSet> tileCopyDescriptorSet;
    std::unique_ptr<TextureCopyDescriptorSet> resolveDescriptorSet;
    std::unique_ptr<BoxFilterDescriptorSet> boxFilterDescriptorSet;
    std::unique_ptr<FramebufferReadDescriptorSet> readDescriptorSet;
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t textureGeneration = 0;
    uint32_t kind = Color;
    ResolutionScale resolutionScale;
    uint32_t downsampleMultiplier = 1;
    int32_t horizontalMisalignment = 0;
    int32_t downsampleMisalignment = 0;
    bool needsResolve = false;
    bool usesHDR = false;

    RenderTarget(uint32_t address, uint32_t kind, const drenn::RenderMultisampling &multisampling, bool usesHDR);
    ~RenderTarget();
    RenderTarget(const RenderTarget &) = delete;
    RenderTarget &operator=(const RenderTarget &) = delete;

    void release();
    // Every GPU object goes; size and settings stay.
    void releaseTextures();
    // Grows to at least the size; true when the textures were made anew.
    bool resize(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight);
    void setupColor(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight);
    void setupDepth(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight);
    void setupDummy(RenderWorker *worker);
    // Draws a region of source into this target, colour into depth or depth into colour.
    void copyFromTarget(RenderWorker *worker, RenderTarget *source, int32_t x, int32_t y, int32_t regionWidth, int32_t regionHeight,
                        const ShaderLibrary *shaders);
    // Draws the changed pixels of a decoded RAM image band of width x height game pixels, starting
    // at game row rowOffset, into this target at its resolution scale.
    void copyFromRAM(RenderWorker *worker, const FramebufferStorage &storage, uint32_t imageWidth, uint32_t imageHeight, uint32_t rowOffset,
                     const ShaderLibrary *shaders);
    void resolveFromTarget(RenderWorker *worker, RenderTarget *source, const ShaderLibrary *shaders);
    // The caller records the barriers. A multisampled source is read with the multisampled copy.
    void drawTextureCopy(RenderWorker *worker, TextureCopyDescriptorSet *descriptorSet, int32_t x, int32_t y, int32_t regionWidth,
                         int32_t regionHeight, const ShaderLibrary *shaders, bool multisampledSource = false);
    void clearColorTarget(RenderWorker *worker);
    void clearDepthTarget(RenderWorker *worker);
    void resolveTarget(RenderWorker *worker, const ShaderLibrary *shaders);
    void downsampleTarget(RenderWorker *worker, const ShaderLibrary *shaders);
    void markNeedsResolve() { needsResolve = true; }

    drenn::RenderTexture *getResolvedTexture() const { return resolvedTexture ? resolvedTexture.get() : texture.get(); }
    drenn::RenderTextureView *getResolvedTextureView() const {
        return resolvedTexture ? resolvedTextureView.get() : textureView.get();
    }
    bool isEmpty() const { return texture == nullptr; }

    static drenn::RenderFormat colorBufferFormat(bool usesHDR) {
        return drenn::RenderFormat((uint32_t(usesHDR) ^ 1u) * 9u + 11u);
    }
    static drenn::RenderFormat depthBufferFormat() { return drenn::RenderFormat::D32_FLOAT; }

private:
    void setupFramebuffer(RenderWorker *worker);
    void setupResolvedFramebuffer(RenderWorker *worker);
    std::unique_ptr<drenn::RenderTexture> createTexture(RenderWorker *worker, uint32_t sampleCount, drenn::RenderFormat textureFormat,
                                                        const drenn::RenderClearValue *clearValue, uint32_t flags) const;
};

} // namespace Tolvo
