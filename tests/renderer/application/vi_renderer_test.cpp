/*
 * Checks the arithmetic that places the console's picture in the window, without a device. The
 * layout call takes the video registers, the scale settings and the swap chain size, and yields a
 * viewport, a scissor, a flag for full coverage and the shader constants. It returns false when
 * there is nothing to show, and its outputs are used only after it succeeds.
 */
#include "tolvo/vi_renderer.h"

#include <gtest/gtest.h>

namespace {

using Tolvo::VIRenderer;

// An NTSC view of the buffer's width and 240 lines.
Tolvo::VI ntscVI(uint32_t width, uint32_t status) {
    Tolvo::VI vi;
    vi.status = status;
    vi.origin = 0x100000 + width * 2;
    vi.width = width;
    // The upper half is the start and the lower half the end, so the horizontal span is 748 - 108
    // = 640.
    vi.h_start = (108u << 16) | 748u;
    vi.v_start = (37u << 16) | 511u;
    vi.x_scale = 0x200;
    vi.y_scale = 0x400;
    return vi;
}

TEST(VIRenderer, LetterboxFitAndGamma) {
    struct Case {
        const char *what;
        uint32_t viWidth;
        uint32_t status;
        bool removeBlackBorders;
        float scale;
        uint32_t downsample;
        uint32_t swapWidth, swapHeight;
        // The expected viewport is given as x, y, width, height and depth range, but the scissor
        // as left, top, right and bottom. For 1280 x 720 the picture is 720 * 4 / 3 = 960 wide,
        // starts at (1280 - 960) / 2 = 160 and ends at 1120.
        Tolvo::VIPlacement expected;
        float gamma;
    } cases[] = {
        {"4:3 into 16:9 pillarboxes", 320, 2, false, 1.0f, 1, 1280, 720, {{160, 0, 960, 720, 0, 1}, {160, 0, 1120, 720}, false}, 1.0f},
        {"4:3 into a tall window letterboxes", 320, 2, false, 1.0f, 1, 800, 1000, {{0, 200, 800, 600, 0, 1}, {0, 200, 800, 800}, false}, 1.0f},
        {"exact fit at scale 4 with a downsample of 2", 320, 2, false, 4.0f, 2, 640, 480, {{0, 0, 640, 480, 0, 1}, {0, 0, 640, 480}, true}, 1.0f},
        {"gamma bit", 320, 2 | 8, false, 1.0f, 1, 320, 240, {{0, 0, 320, 240, 0, 1}, {0, 0, 320, 240}, true}, 1.0f / 2.2f},
        // The VI's 256 x 240 view fills the height of a 1000 x 720 chain: 768 wide, centred at 116.
        {"the VI's own view without borders", 256, 3, true, 1.0f, 1, 1000, 720, {{116, 0, 768, 720, 0, 1}, {116, 0, 884, 720}, false}, 1.0f},
        // 4:3 into 1001 x 750: 1000 x 750 at x 0.5, whose edges round away from the middle; the
        // centre of the first column lies on the edge, so the picture does not cover it.
        {"half-pixel edges round", 320, 2, false, 1.0f, 1, 1001, 750, {{0.5f, 0, 1000, 750, 0, 1}, {1, 0, 1001, 750}, false}, 1.0f},
        // 256 x 240 into 1000 x 938: 1000 x 937.5 at y 0.25, still over every pixel centre.
        {"a quarter-pixel gap covers", 256, 3, true, 1.0f, 1, 1000, 938, {{0, 0.25f, 1000, 937.5f, 0, 1}, {0, 0, 1000, 938}, true}, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VIRenderer::RenderParams params;
        params.vi = ntscVI(c.viWidth, c.status);
        params.removeBlackBorders = c.removeBlackBorders;
        params.resolutionScale[0] = params.resolutionScale[1] = c.scale;
        params.downsampleMultiplier = c.downsample;
        params.textureWidth = 1024;
        params.textureHeight = 512;
        Tolvo::VIPlacement placement;
        Tolvo::VideoInterfaceCB constants{};
        ASSERT_TRUE(VIRenderer::layout(params, c.swapWidth, c.swapHeight, placement, constants));
        EXPECT_EQ(placement.viewport, c.expected.viewport);
        EXPECT_EQ(placement.scissor, c.expected.scissor);
        EXPECT_EQ(placement.coversChain, c.expected.coversChain);
        EXPECT_FLOAT_EQ(constants.gamma, c.gamma);
        const float gameWidth = c.removeBlackBorders ? 256.0f : 320.0f;
        // Scale and downsampling change this constant but not the placement: 320 * 4 / 2 gives
        // 640.
        EXPECT_FLOAT_EQ(constants.videoResolution[0], gameWidth * c.scale / float(c.downsample));
        EXPECT_FLOAT_EQ(constants.videoResolution[1], 240.0f * c.scale / float(c.downsample));
        // The texture size is passed on unscaled.
        EXPECT_FLOAT_EQ(constants.textureResolution[0], 1024.0f);
        EXPECT_FLOAT_EQ(constants.textureResolution[1], 512.0f);
    }
}

TEST(VIRenderer, AnEmptyViewOrChainHasNoLayout) {
    VIRenderer::RenderParams params;
    // The video registers are left at their defaults, so the view they describe is empty, and
    // without borders that view is all there is to fit.
    params.removeBlackBorders = true;
    Tolvo::VIPlacement placement;
    Tolvo::VideoInterfaceCB constants{};
    EXPECT_FALSE(VIRenderer::layout(params, 1280, 720, placement, constants));
    // With borders the same registers do give a layout, so here only the chain of size 0 makes the
    // call fail.
    params.removeBlackBorders = false;
    EXPECT_FALSE(VIRenderer::layout(params, 0, 0, placement, constants));
    EXPECT_TRUE(VIRenderer::layout(params, 1280, 720, placement, constants));
}

} // namespace
