// Render targets on lavapipe with the validation layer: clears, copies between colour and depth
// and a 4-sample resolve, read back as pixels.

#include "tolvo/render_target.h"

#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

namespace {

using namespace Tolvo;
using drenn::RenderFormat;

// Each test builds its targets through make(), which sizes and clears them, then issues copies or
// a resolve inside a RenderWorkerScope and compares the texture bytes read back on the CPU. The
// shader library, worker and targets are shared fixture state built on the base fixture's device.
// SetUp() must therefore run the base first, and TearDown() releases in the opposite direction.
// The copy test uses one far-depth pixel as its reference value, while the resolve test relies on
// the clear colour alone.
class RenderTargetVulkan : public drenn_test::VulkanDeviceTest {
protected:
    void SetUp() override {
        VulkanDeviceTest::SetUp();
        // A fatal assertion in the base SetUp() only returns from that function, so without this
        // check the lines below would use a device that may not exist.
        if (HasFatalFailure()) return;
        shaders = std::make_unique<ShaderLibrary>(false, false);
        shaders->setupCommonShaders(renderInterface.get(), device.get());
        shaders->setupMultisampledShaders(renderInterface.get(), device.get(), {.sampleCount = 4});
        worker = std::make_unique<RenderWorker>(device.get(), "Render Target", drenn::RenderCommandListType::DIRECT);
    }
    // GoogleTest calls this even after SetUp() returned early; clearing an empty vector and
    // resetting null pointers do nothing then.
    void TearDown() override {
        targets.clear();
        worker.reset();
        shaders.reset();
        VulkanDeviceTest::TearDown();
    }

    // The returned reference stays valid when later calls grow the vector, because the vector
    // holds pointers and the targets themselves do not move.
    RenderTarget &make(uint32_t kind, uint32_t samples, uint32_t width = 8, uint32_t height = 8) {
        // The size is read before the push, so addresses go 0x100000, 0x110000, 0x120000 and no
        // two targets share one.
        targets.push_back(std::make_unique<RenderTarget>(0x100000 + uint32_t(targets.size()) * 0x10000, kind,
                                                         drenn::RenderMultisampling{.sampleCount = samples}, false));
        RenderTarget &target = *targets.back();
        RenderWorkerScope scope(worker.get());
        target.resize(worker.get(), width, height);
        if (kind == RenderTarget::Depth) {
            target.clearDepthTarget(worker.get());
        } else {
            target.clearColorTarget(worker.get());
        }
        return target;
    }

    // RGBA8 pixels, row after row.
    std::vector<uint8_t> pixels(drenn::RenderTexture *texture, uint32_t width = 8, uint32_t height = 8) {
        return readTexture(*texture, width, height, RenderFormat::R8G8B8A8_UNORM);
    }
    static std::vector<uint8_t> pixel(const std::vector<uint8_t> &image, uint32_t x, uint32_t y, uint32_t width = 8) {
        // Four bytes per pixel: x 1, y 5 at width 8 gives (5 * 8 + 1) * 4 = 164.
        const size_t at = (size_t(y) * width + x) * 4;
        return {image[at], image[at + 1], image[at + 2], image[at + 3]};
    }

    std::unique_ptr<ShaderLibrary> shaders;
    std::unique_ptr<RenderWorker> worker;
    std::vector<std::unique_ptr<RenderTarget>> targets;
};

TEST_F(RenderTargetVulkan, DepthIntoColourAndBackGivesTheSamePixels) {
    RenderTarget &depth = make(RenderTarget::Depth, 1);
    RenderTarget &color = make(RenderTarget::Color, 1);
    {
        RenderWorkerScope scope(worker.get());
        color.copyFromTarget(worker.get(), &depth, 0, 0, 4, 8, shaders.get()); // the left half only
    }
    const std::vector<uint8_t> first = pixels(color.texture.get());
    const std::vector<uint8_t> black = {0, 0, 0, 255};
    EXPECT_EQ(pixel(first, 6, 3), black) << "outside the copied region";
    const std::vector<uint8_t> farDepth = pixel(first, 1, 5);
    // If the two were equal, the comparisons with farDepth could not tell a copied pixel from a
    // cleared one.
    EXPECT_NE(farDepth, black) << "the far depth is no black pixel";
    EXPECT_EQ(pixel(first, 3, 0), farDepth);

    // Colour into a second depth target and back into a second colour target.
    RenderTarget &depth2 = make(RenderTarget::Depth, 1);
    RenderTarget &color2 = make(RenderTarget::Color, 1);
    {
        RenderWorkerScope scope(worker.get());
        depth2.copyFromTarget(worker.get(), &color, 0, 0, 8, 8, shaders.get());
        // The rectangle starts before the origin and reaches past the 8x8 target, so this also
        // exercises out-of-range bounds.
        color2.copyFromTarget(worker.get(), &depth2, -4, -4, 100, 100, shaders.get());
    }
    // Pixels that came from a depth value survive the round trip exactly.
    const std::vector<uint8_t> second = pixels(color2.texture.get());
    for (uint32_t y = 0; y < 8; y++) {
        // Columns 4 to 7 are left out: they began as the colour clear, not as a depth value.
        for (uint32_t x = 0; x < 4; x++) {
            EXPECT_EQ(pixel(second, x, y), farDepth) << x << "," << y;
        }
    }
}

TEST_F(RenderTargetVulkan, FourSampleTargetResolvesItsClear) {
    RenderTarget &color = make(RenderTarget::Color, 4);
    ASSERT_NE(color.resolvedTexture, nullptr);
    {
        RenderWorkerScope scope(worker.get());
        color.resolveTarget(worker.get(), shaders.get());
    }
    EXPECT_FALSE(color.needsResolve);
    const std::vector<uint8_t> image = pixels(color.resolvedTexture.get());
    // Samples rows 0 and 7 and columns 0, 3 and 6.
    for (uint32_t y = 0; y < 8; y += 7) {
        for (uint32_t x = 0; x < 8; x += 3) {
            EXPECT_EQ(pixel(image, x, y), (std::vector<uint8_t>{0, 0, 0, 255})) << x << "," << y;
        }
    }
}

} // namespace
