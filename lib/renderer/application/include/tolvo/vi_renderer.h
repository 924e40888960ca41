#pragma once

// Draws a render target into the swap-chain framebuffer as the video interface shows it: the
// game area fitted into the window with its aspect ratio kept, filtered and gamma-corrected.

#include "tolvo/user_configuration.h"
#include "tolvo/video_interface.h"

#include "drenn/drenn.h"

#include <memory>

namespace Tolvo {

struct ShaderLibrary;
struct VideoInterfaceDescriptorSet;

// The fitted picture: the scaled image centred in the swap chain, and the same rectangle with
// each edge rounded to the nearest pixel. coversChain: every pixel centre of the chain lies
// strictly inside the viewport, so the picture's draw writes every pixel.
struct VIPlacement {
    drenn::RenderViewport viewport;
    drenn::RenderRect scissor;
    bool coversChain = false;
};

// imageWidth x imageHeight fitted into a swapWidth x swapHeight swap chain.
VIPlacement placeVIImage(float imageWidth, float imageHeight, uint32_t swapWidth, uint32_t swapHeight);

// The push constants of the video-interface programs.
struct VideoInterfaceCB {
    float videoResolution[2];
    float textureResolution[2];
    float gamma;
};
static_assert(sizeof(VideoInterfaceCB) == 20);

class VIRenderer {
public:
    struct RenderParams {
        drenn::RenderDevice *device = nullptr;
        drenn::RenderCommandList *commandList = nullptr;
        // In SHADER_READ.
        const drenn::RenderTexture *texture = nullptr;
        const drenn::RenderSwapChain *swapChain = nullptr;
        const ShaderLibrary *shaderLibrary = nullptr;
        float resolutionScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        uint32_t downsampleMultiplier = 1;
        uint32_t textureWidth = 0;
        uint32_t textureHeight = 0;
        UserConfiguration::Filtering filtering = UserConfiguration::Filtering::Linear;
        VI vi;
        bool removeBlackBorders = false;
    };

    VIRenderer();
    ~VIRenderer();
    VIRenderer(const VIRenderer &) = delete;
    VIRenderer &operator=(const VIRenderer &) = delete;

    // Records one full-screen draw into the bound framebuffer.
    void render(const RenderParams &params);

    // Whether render's picture writes every pixel of the swap chain (nothing under it needs a
    // clear).
    static bool coversSwapChain(const RenderParams &params);

    // The picture's place and push constants in a swapWidth x swapHeight chain: the game area
    // (the VI's view without black borders, else 320 x 240) times the resolution scale over the
    // downsample multiplier, fitted. False when that area is empty.
    static bool layout(const RenderParams &params, uint32_t swapWidth, uint32_t swapHeight, VIPlacement &placement,
                       VideoInterfaceCB &constants);

private:
    std::unique_ptr<VideoInterfaceDescriptorSet> descriptorSet;
    const drenn::RenderSampler *descriptorSetSampler = nullptr;
};

} // namespace Tolvo
