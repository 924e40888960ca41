/*
 * Draws the finished video image into the swap chain, scaled to fit and centred with its
 * proportions kept. layout() turns the frame's parameters into a placement and shader constants,
 * and both coversSwapChain() and render() go through it, so the answer about coverage agrees with
 * what is drawn. render() then picks shader and sampler from filtering and gamma and records one
 * draw. The descriptor set is kept between calls.
 */
#include "tolvo/vi_renderer.h"

#include "tolvo/descriptor_sets.h"
#include "tolvo/shader_library.h"

#include <algorithm>
#include <cmath>

namespace Tolvo {

VIPlacement placeVIImage(float imageWidth, float imageHeight, uint32_t swapWidth, uint32_t swapHeight) {
    const float width = float(swapWidth);
    const float height = float(swapHeight);
    const float factor = (imageWidth / imageHeight < width / height) ? height / imageHeight : width / imageWidth;
    VIPlacement placement;
    placement.viewport.width = imageWidth * factor;
    placement.viewport.height = imageHeight * factor;
    placement.viewport.x = (width - placement.viewport.width) / 2.0f;
    placement.viewport.y = (height - placement.viewport.height) / 2.0f;
    placement.viewport.minDepth = 0.0f;
    placement.viewport.maxDepth = 1.0f;
    // Both edges are rounded from their own positions, not from a rounded width, so the scissor
    // follows the viewport to the nearest pixel.
    placement.scissor = {
        .left = int32_t(std::lroundf(placement.viewport.x)),
        .top = int32_t(std::lroundf(placement.viewport.y)),
        .right = int32_t(std::lroundf(placement.viewport.x + placement.viewport.width)),
        .bottom = int32_t(std::lroundf(placement.viewport.y + placement.viewport.height)),
    };
    // Half a pixel of tolerance on each edge absorbs rounding in the float arithmetic. In the
    // example above x is 240, so the chain is not covered.
    const drenn::RenderViewport &v = placement.viewport;
    placement.coversChain = v.x < 0.5f && v.y < 0.5f && v.x + v.width > width - 0.5f && v.y + v.height > height - 0.5f;
    return placement;
}

VIRenderer::VIRenderer() = default;
VIRenderer::~VIRenderer() = default;

// Returns false without touching placement or constants when there is nothing to fit, so callers
// must not read them then.
bool VIRenderer::layout(const RenderParams &params, uint32_t swapWidth, uint32_t swapHeight, VIPlacement &placement,
                        VideoInterfaceCB &constants) {
    float gameWidth = 320.0f;
    float gameHeight = 240.0f;
    if (params.removeBlackBorders) {
        const VI::Rectangle view = params.vi.viewRectangle();
        gameWidth = float(view.width);
        gameHeight = float(view.height);
    }
    // A multiplier of 0 counts as 1 to avoid dividing by zero. With a 320x240 view, scale 4 and
    // multiplier 2, the image is 640x480.
    const float downsample = float(std::max(params.downsampleMultiplier, 1u));
    const float width = gameWidth * params.resolutionScale[0] / downsample;
    const float height = gameHeight * params.resolutionScale[1] / downsample;
    // An empty view has no place to be fitted into.
    if (!(width > 0.0f && height > 0.0f) || swapWidth == 0 || swapHeight == 0) {
        return false;
    }
    placement = placeVIImage(width, height, swapWidth, swapHeight);
    constants = {
        .videoResolution = {width, height},
        .textureResolution = {float(params.textureWidth), float(params.textureHeight)},
        .gamma = params.vi.gamma(),
    };
    return true;
}

// The texture is tested first; without one the image covers nothing and the swap chain is not
// queried.
bool VIRenderer::coversSwapChain(const RenderParams &params) {
    VIPlacement placement;
    VideoInterfaceCB constants;
    return params.texture != nullptr &&
           layout(params, params.swapChain->getWidth(), params.swapChain->getHeight(), placement, constants) &&
           placement.coversChain;
}

// Expects the output framebuffer to be bound on the command list and the texture to be in the
// SHADER_READ layout already, as it records no barrier.
void VIRenderer::render(const RenderParams &params) {
    VIPlacement placement;
    VideoInterfaceCB constants;
    if (!layout(params, params.swapChain->getWidth(), params.swapChain->getHeight(), placement, constants)) {
        return;
    }
    const ShaderLibrary &library = *params.shaderLibrary;
    const bool gammaCorrected = constants.gamma != 1.0f;
    const ShaderLibrary::Shader *shader =
        gammaCorrected ? &library.videoInterfaceLinear : &library.videoInterfaceLinearNoGamma;
    // Pixel scaling keeps this linear sampler and changes only the shader; Nearest changes both.
    const drenn::RenderSampler *sampler = library.linearSamplers.borderBorder.get();
    switch (params.filtering) {
    case UserConfiguration::Filtering::Nearest:
        shader = gammaCorrected ? &library.videoInterfaceNearest : &library.videoInterfaceNearestNoGamma;
        sampler = library.nearestSamplers.borderBorder.get();
        break;
    case UserConfiguration::Filtering::AntiAliasedPixelScaling:
        shader = gammaCorrected ? &library.videoInterfacePixelScaling : &library.videoInterfacePixelScalingNoGamma;
        break;
    default:
        break;
    }
    // The sampler is fixed when the set is built, so a filtering change that needs another sampler
    // needs a new set. The texture is written on each call.
    if (descriptorSet == nullptr || descriptorSetSampler != sampler) {
        descriptorSet = std::make_unique<VideoInterfaceDescriptorSet>(sampler, params.device);
        descriptorSetSampler = sampler;
    }
    descriptorSet->descriptorSet->setTexture(descriptorSet->gInput, params.texture,
                                             drenn::RenderTextureLayout::SHADER_READ);

    drenn::RenderCommandList *list = params.commandList;
    list->setViewports(&placement.viewport);
    list->setScissors(&placement.scissor);
    list->setPipeline(shader->pipeline.get());
    list->setGraphicsPipelineLayout(shader->pipelineLayout.get());
    list->setGraphicsDescriptorSet(descriptorSet->descriptorSet.get(), 0);
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    // No vertex data is bound, so the vertex shader has to produce the three positions itself; the
    // viewport and scissor confine the result to the placement.
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
}

} // namespace Tolvo
