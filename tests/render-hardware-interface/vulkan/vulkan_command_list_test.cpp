/*
 * Tests the command list at two levels. The logic tests call the helpers for clipping, barrier
 * stages and block rows with plain values. The device tests record real work, submit it, wait and
 * compare the pixels, depths or bytes read back. The colour tests first call makeTrianglePipeline,
 * which stores the shaders and the layout in the fixture, and then drawTriangle, which binds that
 * stored layout. The depth and push constant tests record their own commands on the same fixture
 * list, starting it anew with begin for each submission.
 */
#include "vulkan/vulkan_command_list.h"

#include "drenn_vulkan_tests_shaders.h"
#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>

namespace {

using namespace drenn;
using drenn_test::VulkanDeviceTest;

// ---------------------------------------------------------------------------------------------
// Recording logic
// ---------------------------------------------------------------------------------------------

TEST(VulkanCommandListLogic, RectanglesAreClippedToTheLimits) {
    struct Case {
        RenderRect rect;
        int32_t limitWidth, limitHeight;
        VulkanClippedRect expected;
    };
    // The input holds left, top, right and bottom, the result an origin and a size: {10, 20, 30,
    // 60} becomes 20 wide and 40 high. Negative origins move to 0. In the last row the right edge
    // is cut to 64 while x stays 100, so the width is 64 - 100 = -36; a caller has to treat a size
    // that is not positive as empty.
    const Case cases[] = {
        {{-10, -10, 5000, 5000}, 1920, 1080, {0, 0, 1920, 1080}},
        {{-10, -10, 5000, 5000}, INT32_MAX, INT32_MAX, {0, 0, 5000, 5000}},
        {{10, 20, 30, 60}, 64, 64, {10, 20, 20, 40}},
        {{100, 0, 120, 10}, 64, 64, {100, 0, -36, 10}},  // entirely right of the target
    };
    for (const Case& c : cases) {
        const VulkanClippedRect clipped = clipVulkanRect(c.rect, c.limitWidth, c.limitHeight);
        EXPECT_EQ(clipped.x, c.expected.x);
        EXPECT_EQ(clipped.y, c.expected.y);
        EXPECT_EQ(clipped.width, c.expected.width);
        EXPECT_EQ(clipped.height, c.expected.height);
    }
}

// The stage masks are built by OR, so COMPUTE | COPY yields the bits of both. The two flags add
// stages to the source mask: the second argument adds 0x40 to GRAPHICS, the third adds 0x2200000
// to COMPUTE. The destination masks for GRAPHICS and COPY carry 0x2000, which their source masks
// lack.
TEST(VulkanCommandListLogic, BarrierStagesFollowWhatUsedAndWillUseTheResource) {
    EXPECT_EQ(vulkanSourceStages(0, false, false), 0u);  // a first barrier waits on top-of-pipe only
    EXPECT_EQ(vulkanSourceStages(RenderBarrierStage::COMPUTE, false, false), VkPipelineStageFlags(0x800));
    EXPECT_EQ(vulkanSourceStages(RenderBarrierStage::COMPUTE, false, true), VkPipelineStageFlags(0x2200800));
    EXPECT_EQ(vulkanSourceStages(RenderBarrierStage::GRAPHICS, true, false), VkPipelineStageFlags(0x78E | 0x40));
    EXPECT_EQ(vulkanSourceStages(RenderBarrierStage::COPY, false, false), VkPipelineStageFlags(0x5000));
    EXPECT_EQ(vulkanDestinationStages(RenderBarrierStage::GRAPHICS, false, false), VkPipelineStageFlags(0x78E | 0x2000));
    EXPECT_EQ(vulkanDestinationStages(RenderBarrierStage::COPY, false, false), VkPipelineStageFlags(0x7000));
    EXPECT_EQ(vulkanDestinationStages(RenderBarrierStage::COMPUTE | RenderBarrierStage::COPY, false, false),
              VkPipelineStageFlags(0x800 | 0x7000));
}

TEST(VulkanCommandListLogic, BlockFormatsCopyWholeBlockRows) {
    // These block formats store 4 x 4 texel blocks, so a row length is rounded up to a multiple of
    // 4: 10 becomes 12 and 6 becomes 8, while 8 stays. The result counts texels, not blocks, and
    // an uncompressed format keeps its width.
    EXPECT_EQ(vulkanCopyRowTexels(10, RenderFormat::BC1_UNORM), 12u);
    EXPECT_EQ(vulkanCopyRowTexels(6, RenderFormat::BC7_UNORM), 8u);
    EXPECT_EQ(vulkanCopyRowTexels(8, RenderFormat::BC3_UNORM), 8u);
    EXPECT_EQ(vulkanCopyRowTexels(10, RenderFormat::R8G8B8A8_UNORM), 10u);
}

// ---------------------------------------------------------------------------------------------
// Drawing on lavapipe
// ---------------------------------------------------------------------------------------------

struct Vertex {
    // The position takes bytes 0 to 7 and the colour bytes 8 to 23, a stride of 24. The input
    // elements of the pipelines below repeat these offsets by hand, so a change here must be made
    // there too.
    float x, y;
    float r, g, b, a;
};

// Keeps the shaders and the pipeline layout alive between building a pipeline and drawing with it.
// drawTriangle uses the stored layout, so makeTrianglePipeline has to run first.
class VulkanDrawTest : public VulkanDeviceTest {
protected:
    // Members would otherwise live until the fixture's destructor, which gtest runs after
    // TearDown. Releasing them here, ahead of the base class, keeps them from outlasting its
    // teardown. A pointer that was never set is simply reset as null.
    void TearDown() override {
        vertexShader.reset();
        pixelShader.reset();
        layout.reset();
        VulkanDeviceTest::TearDown();
    }

    // A pipeline drawing the triangle shaders from a Vertex buffer into one target.
    std::unique_ptr<RenderPipeline> makeTrianglePipeline(const RenderBlendDesc& blend, uint32_t sampleCount) {
        // Assigning to the members frees the objects of an earlier call. The blending test calls
        // this once per loop pass, and its previous pipeline is already gone by then.
        vertexShader = makeShader(drenn_test_shaders::TriangleVS, drenn_test_shaders::TriangleVSSize, "VSMain");
        pixelShader = makeShader(drenn_test_shaders::TrianglePS, drenn_test_shaders::TrianglePSSize, "PSMain");
        layout = device->createPipelineLayout({});
        static const RenderInputSlot slot = {.index = 0, .stride = sizeof(Vertex),
                                             .classification = RenderInputSlotClassification::PER_VERTEX_DATA};
        static const RenderInputElement elements[] = {
            {.semanticName = "POSITION", .location = 0, .format = RenderFormat::R32G32_FLOAT, .alignedByteOffset = 0},
            {.semanticName = "COLOR", .location = 1, .format = RenderFormat::R32G32B32A32_FLOAT,
             .alignedByteOffset = 8},
        };
        // The description holds raw pointers to the shaders, the layout and the input arrays, so
        // they must stay alive until createGraphicsPipeline returns.
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vertexShader.get();
        desc.pixelShader = pixelShader.get();
        desc.depthClipEnabled = true;
        // Must equal the sample count of the texture drawn into; Vulkan does not allow a mismatch
        // between pipeline and attachment.
        desc.multisampling.sampleCount = sampleCount;
        desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
        // Without culling, the winding of the vertices cannot make a triangle disappear.
        desc.cullMode = RenderCullMode::NONE;
        desc.frontFace = RenderFrontFace::CLOCKWISE;
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetBlend[0] = blend;
        desc.renderTargetCount = 1;
        desc.inputSlots = &slot;
        desc.inputSlotsCount = 1;
        desc.inputElements = elements;
        desc.inputElementsCount = 2;
        return device->createGraphicsPipeline(desc);
    }

    // Clears the target to clearValue and draws the triangle over it, through an index buffer of
    // indexFormat (R16_UINT or R32_UINT) when one is given.
    void drawTriangle(RenderTexture& target, uint32_t size, const RenderPipeline& pipeline, const Vertex (&vertices)[3],
                      RenderColor clearValue, RenderFormat indexFormat = RenderFormat::UNKNOWN) {
        auto vertexBuffer = makeUploadBuffer(vertices, sizeof(vertices), RenderBufferFlag::VERTEX);
        // Indices 2, 0, 1 start the triangle elsewhere; a wrong index width reads other vertices.
        const uint16_t shortIndices[4] = {2, 0, 1, 0};
        // 2, 0, 1 is a rotation of 0, 1, 2: the same triangle with the same winding, so indexed
        // and plain draws must give the same picture.
        const uint32_t longIndices[3] = {2, 0, 1};
        const bool indexed = indexFormat != RenderFormat::UNKNOWN;
        const bool isShort = indexFormat == RenderFormat::R16_UINT;
        // The cast to const void* gives both branches of the conditional a common type, which
        // pointers to 16-bit and 32-bit integers do not have.
        auto indexBuffer = indexed ? makeUploadBuffer(isShort ? static_cast<const void*>(shortIndices) : longIndices,
                                                      isShort ? sizeof(shortIndices) : sizeof(longIndices),
                                                      RenderBufferFlag::INDEX)
                                   : nullptr;
        const RenderTexture* attachments[] = {&target};
        auto framebuffer = device->createFramebuffer({.colorAttachments = attachments, .colorAttachmentsCount = 1});
        EXPECT_EQ(framebuffer->getWidth(), size);

        list->begin();
        // The target has to be in the colour layout before the clear and the draw write to it.
        const RenderTextureBarrier toColor = {&target, RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        list->setFramebuffer(framebuffer.get());
        const RenderViewport viewport = {0, 0, float(size), float(size), 0, 1};
        list->setViewports(&viewport, 1);
        // Reaches past the target on each side on purpose. Vulkan rejects negative scissor
        // offsets, so the list has to clip the rectangle before passing it on.
        const RenderRect scissor = {-10, -10, 5000, 5000};
        list->setScissors(&scissor, 1);
        // Clears attachment 0 of the bound framebuffer, so it comes after setFramebuffer, and
        // before the draw that blends over it.
        list->clearColor(0, clearValue);
        list->setPipeline(&pipeline);
        list->setGraphicsPipelineLayout(layout.get());
        // The view spans the whole array: 3 vertices of 24 bytes, 72 bytes.
        const RenderVertexBufferView view = {{vertexBuffer.get(), 0}, sizeof(vertices)};
        list->setVertexBuffers(0, &view, 1, nullptr);
        if (indexed) {
            const RenderIndexBufferView indexView = {{indexBuffer.get(), 0}, 12, indexFormat};
            list->setIndexBuffer(&indexView);
            list->drawIndexedInstanced(3, 1, 0, 0, 0);
        } else {
            list->drawInstanced(3, 1, 0, 0);
        }
        // The vertex buffer, the index buffer and the framebuffer are locals that die on return,
        // so the GPU must be done with them first.
        submitAndWait(*list);
    }

    std::unique_ptr<RenderShader> vertexShader;
    std::unique_ptr<RenderShader> pixelShader;
    std::unique_ptr<RenderPipelineLayout> layout;
};

// Expects tightly packed rows of four bytes per pixel. The tolerance of 1 absorbs rounding: a
// channel of 0.5 is 127.5 and may be stored as 127 or 128.
void expectColorNear(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y,
                     std::array<int, 4> expected) {
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    for (int c = 0; c < 4; c++) {
        EXPECT_NEAR(p[c], expected[c], 1) << "pixel (" << x << ", " << y << ") channel " << c;
    }
}

TEST_F(VulkanDrawTest, BlendedTriangleCoversItsHalfOfTheTarget) {
    // One pass without indices, one with 16-bit and one with 32-bit indices; the expected pixels
    // are the same.
    for (RenderFormat indexFormat : {RenderFormat::UNKNOWN, RenderFormat::R16_UINT, RenderFormat::R32_UINT}) {
        SCOPED_TRACE(static_cast<uint32_t>(indexFormat));
        constexpr uint32_t size = 64;
        auto target = makeTexture2D(size, size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
        // Colour is mixed by the source alpha of 0.5: red gives 1 * 0.5 + 0 * 0.5 and blue 0 * 0.5
        // + 1 * 0.5, both about 128. Alpha uses ONE and ZERO, so the source's 0.5 is kept as 128;
        // mixing it like the colour would give 0.75, about 191.
        const RenderBlendDesc blend = {
            .blendEnabled = true,
            .srcBlend = RenderBlend::SRC_ALPHA,
            .dstBlend = RenderBlend::INV_SRC_ALPHA,
            .blendOp = RenderBlendOperation::ADD,
            .srcBlendAlpha = RenderBlend::ONE,
            .dstBlendAlpha = RenderBlend::ZERO,
            .blendOpAlpha = RenderBlendOperation::ADD,
            .renderTargetWriteMask = RenderColorWriteEnable::ALL,
        };
        auto pipeline = makeTrianglePipeline(blend, 1);
        // Half-transparent red over the top-left half (x + y < size); the target is cleared to blue.
        const Vertex vertices[3] = {{-1, -1, 1, 0, 0, 0.5f}, {1, -1, 1, 0, 0, 0.5f}, {-1, 1, 1, 0, 0, 0.5f}};
        drawTriangle(*target, size, *pipeline, vertices, {0, 0, 1, 1}, indexFormat);

        const std::vector<uint8_t> pixels = readTexture(*target, size, size, RenderFormat::R8G8B8A8_UNORM);
        for (uint32_t y = 0; y < size; y += 3) {
            for (uint32_t x = 0; x < size; x += 3) {
                // Pixels whose x + y is 62, 63 or 64 are left unchecked, since they lie on or next
                // to the triangle's edge. For x + y = 63 the pixel centre falls exactly on it.
                if (x + y < size - 2) {
                    expectColorNear(pixels, size, x, y, {128, 0, 128, 128});
                } else if (x + y > size) {
                    expectColorNear(pixels, size, x, y, {0, 0, 255, 255});
                }
            }
        }
    }
}

TEST_F(VulkanDrawTest, FourTimesMultisampledTargetResolvesEdgesToPartialCoverage) {
    constexpr uint32_t size = 32;
    // Stops the test if the device cannot do four samples, because the texture and the pipeline
    // below depend on it.
    ASSERT_TRUE(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & RenderSampleCount::COUNT_4);
    auto target =
        makeTexture2D(size, size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET, 4);
    auto resolved = makeTexture2D(size, size, RenderFormat::R8G8B8A8_UNORM);
    // ONE and ZERO with ADD write the source colour unchanged, so partial values in the result can
    // only come from the resolve.
    const RenderBlendDesc opaque = {
        .srcBlend = RenderBlend::ONE,
        .dstBlend = RenderBlend::ZERO,
        .blendOp = RenderBlendOperation::ADD,
        .srcBlendAlpha = RenderBlend::ONE,
        .dstBlendAlpha = RenderBlend::ZERO,
        .blendOpAlpha = RenderBlendOperation::ADD,
        .renderTargetWriteMask = RenderColorWriteEnable::ALL,
    };
    auto pipeline = makeTrianglePipeline(opaque, 4);
    // White below the diagonal from the top-left to the bottom-right corner, on black.
    const Vertex vertices[3] = {{-1, -1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {-1, 1, 1, 1, 1, 1}};
    drawTriangle(*target, size, *pipeline, vertices, {0, 0, 0, 1});

    list->begin();
    // Both textures change layout before the resolve: the multisampled one is read, the
    // single-sampled one written.
    const RenderTextureBarrier toResolve[] = {{target.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                              {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
    list->resolveTexture(resolved.get(), target.get());
    submitAndWait(*list);

    const std::vector<uint8_t> pixels = readTexture(*resolved, size, size, RenderFormat::R8G8B8A8_UNORM);
    int partial = 0;
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            const uint8_t red = pixels[(size_t(y) * size + x) * 4];
            // Away from the diagonal a pixel is fully covered or not at all. Only the band where x
            // and y differ by at most 1 may hold mixed values.
            if (y > x + 1) {
                EXPECT_EQ(red, 255) << x << ", " << y;
            } else if (x > y + 1) {
                EXPECT_EQ(red, 0) << x << ", " << y;
            } else if (red > 0 && red < 255) {
                // One, two or three covered samples out of four give 63.75, 127.5 or 191.25. Both
                // neighbouring integers are accepted, because the rounding direction may differ.
                partial++;
                // Four samples resolve to quarters of full coverage.
                EXPECT_TRUE(red == 64 || red == 128 || red == 191 || red == 63 || red == 127 || red == 192)
                    << int(red);
            }
        }
    }
    // Guards against a target that is not really multisampled: one sample per pixel would leave
    // just 0 and 255 here, and the checks above would still pass. The diagonal crosses 32 pixels,
    // and more than 16 partial ones are required.
    EXPECT_GT(partial, int(size) / 2);
}

// A depth-only framebuffer takes its size from the depth texture; a clipped clear reaches only
// its rectangle, one entirely outside clears nothing.
TEST_F(VulkanDeviceTest, DepthOnlyFramebufferClearsItsDepthInRectangles) {
    // The second format also carries stencil, so the same depth checks run on a texture with two
    // aspects.
    for (RenderFormat format : {RenderFormat::D32_FLOAT, RenderFormat::D32_FLOAT_S8_UINT}) {
        SCOPED_TRACE(static_cast<uint32_t>(format));
        constexpr uint32_t size = 16;
        auto depth = makeTexture2D(size, size, format, RenderTextureFlag::DEPTH_TARGET);
        auto framebuffer = device->createFramebuffer({.depthAttachment = depth.get()});
        EXPECT_EQ(framebuffer->getWidth(), size);
        EXPECT_EQ(framebuffer->getHeight(), size);

        list->begin();
        const RenderTextureBarrier toDepth = {depth.get(), RenderTextureLayout::DEPTH_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDepth, 1);
        list->setFramebuffer(framebuffer.get());
        // With no rectangle the whole target is cleared, which sets the 1.0 that later checks
        // expect outside the rectangle. Stencil is cleared only for the format that has it.
        list->clearDepthStencil(true, format == RenderFormat::D32_FLOAT_S8_UINT, 1.0f, 0);
        // The bottom edge of 40 lies beyond the 16 rows, so the clear covers x 4 to 11 and y 4 to
        // 15.
        const RenderRect inside = {4, 4, 12, 40};
        list->clearDepthStencil(true, false, 0.25f, 0, &inside, 1);
        // Starts right of the 16-texel target, so cutting it to the target would leave a width of
        // 16 - 20 = -4. The value 0.75 appears nowhere else, so a stray write would show.
        const RenderRect outside = {20, 0, 30, 8};
        list->clearDepthStencil(true, false, 0.75f, 0, &outside, 1);
        submitAndWait(*list);

        // The depth aspect comes back as one float per texel.
        const std::vector<uint8_t> bytes = readTexture(*depth, size, size, RenderFormat::D32_FLOAT);
        for (uint32_t y = 0; y < size; y++) {
            for (uint32_t x = 0; x < size; x++) {
                float value;
                // Copying the bytes avoids reading a float through a pointer into byte storage.
                std::memcpy(&value, &bytes[(size_t(y) * size + x) * 4], 4);
                const bool inRect = x >= 4 && x < 12 && y >= 4;
                // 0.25 and 1.0 are exact in binary floating point, so an exact comparison works.
                EXPECT_EQ(value, inRect ? 0.25f : 1.0f) << x << ", " << y;
            }
        }
    }
}

// A depth-only pipeline (no render target, no pixel shader) tests and writes depth: the first
// triangle lands at the viewport's depth 0.5, a later one at 0.7 fails the LESS test.
TEST_F(VulkanDrawTest, DepthOnlyPipelineTestsAndWritesDepth) {
    constexpr uint32_t size = 16;
    auto depth = makeTexture2D(size, size, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
    auto framebuffer = device->createFramebuffer({.depthAttachment = depth.get()});
    // Only the vertex shader and the layout are stored in the fixture; the pixel shader stays null
    // and the pipeline description gets none.
    vertexShader = makeShader(drenn_test_shaders::TriangleVS, drenn_test_shaders::TriangleVSSize, "VSMain");
    layout = device->createPipelineLayout({});
    const RenderInputSlot slot = {.index = 0, .stride = sizeof(Vertex),
                                  .classification = RenderInputSlotClassification::PER_VERTEX_DATA};
    // The semantic names are left out: Vulkan matches vertex attributes to shader inputs by
    // location.
    const RenderInputElement elements[] = {
        {.location = 0, .format = RenderFormat::R32G32_FLOAT, .alignedByteOffset = 0},
        {.location = 1, .format = RenderFormat::R32G32B32A32_FLOAT, .alignedByteOffset = 8},
    };
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.vertexShader = vertexShader.get();
    desc.depthFunction = RenderComparisonFunction::LESS;
    desc.depthClipEnabled = true;
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    // KEEP and ALWAYS make the stencil state neutral, so the depth test alone decides.
    desc.stencilFrontFace = {RenderStencilOp::KEEP, RenderStencilOp::KEEP, RenderStencilOp::KEEP,
                             RenderComparisonFunction::ALWAYS};
    desc.stencilBackFace = desc.stencilFrontFace;
    desc.multisampling.sampleCount = 1;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = RenderCullMode::NONE;
    desc.frontFace = RenderFrontFace::CLOCKWISE;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    desc.inputSlots = &slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = elements;
    desc.inputElementsCount = 2;
    auto pipeline = device->createGraphicsPipeline(desc);
    const Vertex vertices[3] = {{-1, -1, 0, 0, 0, 1}, {1, -1, 0, 0, 0, 1}, {-1, 1, 0, 0, 0, 1}};
    auto vertexBuffer = makeUploadBuffer(vertices, sizeof(vertices), RenderBufferFlag::VERTEX);

    list->begin();
    const RenderTextureBarrier toDepth = {depth.get(), RenderTextureLayout::DEPTH_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDepth, 1);
    list->setFramebuffer(framebuffer.get());
    // Starts at the far value, so that the first triangle at 0.5 passes LESS.
    list->clearDepthStencil(true, false, 1.0f, 0);
    list->setPipeline(pipeline.get());
    list->setGraphicsPipelineLayout(layout.get());
    const RenderVertexBufferView view = {{vertexBuffer.get(), 0}, sizeof(vertices)};
    list->setVertexBuffers(0, &view, 1, nullptr);
    const RenderRect scissor = {0, 0, int32_t(size), int32_t(size)};
    list->setScissors(&scissor, 1);
    // Equal minimum and maximum depth put each fragment at z, whatever depth the vertices have.
    // First 0.5 < 1.0 passes and is written, then 0.7 < 0.5 fails. A 0.7 in the result would mean
    // the test was not applied; a 1.0 inside the triangle would mean nothing was written.
    for (float z : {0.5f, 0.7f}) {
        const RenderViewport viewport = {0, 0, float(size), float(size), z, z};
        list->setViewports(&viewport, 1);
        list->drawInstanced(3, 1, 0, 0);
    }
    submitAndWait(*list);

    const std::vector<uint8_t> bytes = readTexture(*depth, size, size, RenderFormat::D32_FLOAT);
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            float value;
            std::memcpy(&value, &bytes[(size_t(y) * size + x) * 4], 4);
            // The triangle covers the top-left half. Texels with x + y of 15 or 16 are skipped
            // because they touch its edge; beyond them the cleared 1.0 must remain.
            if (x + y < size - 1) {
                EXPECT_FLOAT_EQ(value, 0.5f) << x << ", " << y;
            } else if (x + y > size) {
                EXPECT_FLOAT_EQ(value, 1.0f) << x << ", " << y;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Push constants on lavapipe
// ---------------------------------------------------------------------------------------------

// A push of size 0 from an offset used to send the range's whole size from there: past the
// range's end and past the caller's data.
TEST_F(VulkanDeviceTest, PushConstantsNeverWriteOutsideTheirRange) {
    auto shader = makeShader(drenn_test_shaders::PushConstantsCS, drenn_test_shaders::PushConstantsCSSize, "main");
    const RenderDescriptorRange outputRange = {
        .type = RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, .count = 1, .binding = 0};
    // One description serves both the pipeline layout and the descriptor set, which keeps the two
    // compatible.
    const RenderDescriptorSetDesc setDesc = {.descriptorRanges = &outputRange, .descriptorRangesCount = 1};
    // 32 bytes are eight 32-bit values, the same size as the output buffer that is read back.
    const RenderPushConstantRange range = {.offset = 0, .size = 32, .stageFlags = RenderShaderStageFlag::COMPUTE};
    auto layout = device->createPipelineLayout({.pushConstantRanges = &range, .pushConstantRangesCount = 1,
                                                .descriptorSetDescs = &setDesc, .descriptorSetDescsCount = 1});
    auto pipeline = device->createComputePipeline({.pipelineLayout = layout.get(), .computeShader = shader.get()});
    auto output = makeBuffer(32, RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS);
    auto readback = makeBuffer(32, RenderHeapType::READBACK);
    auto set = device->createDescriptorSet(setDesc);
    set->setBuffer(0, output.get());

    // Fills the whole range with known values first, so that a later push writing too much or in
    // the wrong place changes a value the final comparison checks.
    const uint32_t whole[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t tail[2] = {90, 91};
    list->begin();
    list->setPipeline(pipeline.get());
    list->setComputePipelineLayout(layout.get());
    list->setComputeDescriptorSet(set.get(), 0);
    list->setComputePushConstants(0, whole);
    list->setComputePushConstants(0, tail, 24);     // the 8 bytes left from 24, not 32 bytes
    list->setComputePushConstants(0, tail, 4, 4);   // exactly one value
    list->setComputePushConstants(0, tail, 28, 8);  // cut to the one value left
    list->setComputePushConstants(0, tail, 32, 4);  // past the range: nothing
    // Six bytes from offset 2: the one whole value they hold, bytes 4 to 7, from the data's third byte.
    const uint8_t part[8] = {0xEE, 0xEE, 0x11, 0x22, 0x33, 0x44, 0xEE, 0xEE};
    // Vulkan takes push constant offsets and sizes in multiples of 4. Bytes 2 to 7 therefore
    // shrink to 4 to 7, and the source must advance by the same two bytes, skipping the leading
    // 0xEE pair.
    list->setComputePushConstants(0, part, 2, 6);
    list->dispatch(1, 1, 1);
    // The shader's writes must be finished and visible before the copy reads the output buffer.
    const RenderBufferBarrier toCopy = {output.get(), RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
    list->copyBuffer(readback.get(), output.get());
    submitAndWait(*list);

    const std::vector<uint8_t> bytes = readBuffer(*readback, 32);
    uint32_t values[8];
    std::memcpy(values, bytes.data(), sizeof(values));
    // Traced by value index: the push at 24 sets 6 and 7 to 90 and 91, the one at 4 sets 1 to 90,
    // the one at 28 sets 7 to 90, and the one at 32 changes nothing. The last push replaces value
    // 1 with bytes 11 22 33 44, which read as 0x44332211 in little-endian order.
    const uint32_t expected[8] = {1, 0x44332211, 3, 4, 5, 6, 90, 90};
    for (int i = 0; i < 8; i++) EXPECT_EQ(values[i], expected[i]) << "value " << i;
}

} // namespace
