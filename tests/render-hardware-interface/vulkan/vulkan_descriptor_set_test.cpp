/*
 * Checks how descriptor sets are laid out for Vulkan and whether the descriptors then reach a
 * shader. The first two tests need no device: one sums ranges into counts per type, the other
 * turns a flat index into a range and an element. The shader tests share the VulkanSampleTest
 * fixture: uploadTexture fills an 8 x 8 texture and leaves it readable by compute, then sample
 * binds two of them with a sampler, constants and an output buffer, dispatches once and reads the
 * floats back. The tests compare those floats with the texels that went in.
 */
#include "vulkan/vulkan_descriptor_set.h"

#include "drenn_vulkan_tests_shaders.h"
#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace drenn;
using drenn_test::VulkanDeviceTest;

TEST(VulkanDescriptorPoolSizes, RangesAreCountedPerVulkanType) {
    const RenderDescriptorRange mixed[] = {
        {.type = RenderDescriptorRangeType::TEXTURE, .count = 2, .binding = 0},
        {.type = RenderDescriptorRangeType::SAMPLER, .count = 1, .binding = 3},
        {.type = RenderDescriptorRangeType::CONSTANT_BUFFER, .count = 1, .binding = 5},
        {.type = RenderDescriptorRangeType::STRUCTURED_BUFFER, .count = 2, .binding = 6},
        {.type = RenderDescriptorRangeType::STRUCTURED_BUFFER, .count = 1, .binding = 7},
        {.type = RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER, .count = 3, .binding = 8},
    };
    // STRUCTURED_BUFFER and READ_WRITE_BYTE_ADDRESS_BUFFER both end up as storage buffers, so
    // three ranges add up in one entry: 2 + 1 + 3 = 6. Comparing whole maps also fails if a type
    // without descriptors appears.
    const auto counts = vulkanDescriptorTypeCounts({.descriptorRanges = mixed, .descriptorRangesCount = 6});
    const std::map<VkDescriptorType, uint32_t> expected = {
        {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 2},
        {VK_DESCRIPTOR_TYPE_SAMPLER, 1},
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1},
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 6},
    };
    EXPECT_EQ(counts, expected);

    const RenderDescriptorRange boundless[] = {
        {.type = RenderDescriptorRangeType::SAMPLER, .count = 1},
        {.type = RenderDescriptorRangeType::TEXTURE, .count = 4096, .binding = 1},
    };
    RenderDescriptorSetDesc desc = {.descriptorRanges = boundless, .descriptorRangesCount = 2,
                                    .lastRangeIsBoundless = true};
    // The declared 4096 of a boundless last range does not count. With boundlessRangeSize left
    // unset the range still holds one descriptor, and once it is set to 500 the same ranges give
    // 500.
    EXPECT_EQ(vulkanDescriptorTypeCounts(desc)[VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE], 1u);
    desc.boundlessRangeSize = 500;
    EXPECT_EQ(vulkanDescriptorTypeCounts(desc)[VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE], 500u);
}

// Flat indices land in their range's binding; a boundless last range declared with count 0
// spans its allocated size, and nothing past the last range is found.
TEST(VulkanDescriptorRanges, FlatIndicesFindTheirRangeAndElement) {
    const RenderDescriptorRange withBoundlessTail[] = {
        {.type = RenderDescriptorRangeType::TEXTURE, .count = 2, .binding = 0},
        {.type = RenderDescriptorRangeType::SAMPLER, .count = 0, .binding = 2},
        {.type = RenderDescriptorRangeType::SAMPLER, .count = 1, .binding = 3},
        {.type = RenderDescriptorRangeType::TEXTURE, .count = 0, .binding = 5},
    };
    const RenderDescriptorRange boundlessOnly[] = {{.type = RenderDescriptorRangeType::TEXTURE, .count = 0, .binding = 1}};
    // The expected range is the position in the array, not the number declared in .binding: flat
    // index 2 is expected in range 2, which is declared with binding 3. Where found is false,
    // range and element are not compared.
    struct Case {
        const char* name;
        RenderDescriptorSetDesc desc;
        uint32_t index;
        bool found;
        uint32_t range, element;
    };
    // With the tail sized 100, the ranges hold 2, 0, 1 and 100 descriptors, so they start at flat
    // indices 0, 2, 2 and 3 and the last valid index is 102. The empty range shares its start with
    // the sampler after it and must be passed over.
    const Case cases[] = {
        {"first texture", {withBoundlessTail, 4, true, 100}, 1, true, 0, 1},
        {"an empty range takes no index", {withBoundlessTail, 4, true, 100}, 2, true, 2, 0},
        {"boundless tail start", {withBoundlessTail, 4, true, 100}, 3, true, 3, 0},
        {"boundless tail end", {withBoundlessTail, 4, true, 100}, 102, true, 3, 99},
        {"past the boundless tail", {withBoundlessTail, 4, true, 100}, 103, false, 0, 0},
        {"without boundless, count 0 is empty", {withBoundlessTail, 4, false, 100}, 3, false, 0, 0},
        {"boundless alone, size 0: one descriptor", {boundlessOnly, 1, true, 0}, 0, true, 0, 0},
        {"boundless alone, past it", {boundlessOnly, 1, true, 0}, 1, false, 0, 0},
        {"no ranges", {nullptr, 0, true, 0}, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<VulkanDescriptorRange> ranges = vulkanDescriptorRanges(c.desc);
        const VulkanDescriptorRange* range = findVulkanDescriptorRange(ranges, c.index);
        ASSERT_EQ(range != nullptr, c.found);
        if (range != nullptr) {
            EXPECT_EQ(range->binding, c.range);
            // The element is counted from the flat index of the range's first descriptor: index
            // 102 in the tail starting at 3 gives 99.
            EXPECT_EQ(c.index - range->first, c.element);
        }
    }
}

TEST_F(VulkanDeviceTest, SetWithoutRangesHasAnEmptyLayout) {
    auto set = device->createDescriptorSet({});
    const auto& vulkanSet = static_cast<const VulkanDescriptorSet&>(*set);
    EXPECT_NE(vulkanSet.setLayout->vk, VK_NULL_HANDLE);
    EXPECT_TRUE(vulkanSet.setLayout->setBindings.empty());
    auto buffer = makeBuffer(16, RenderHeapType::DEFAULT, RenderBufferFlag::CONSTANT);
    set->setBuffer(0, buffer.get());  // no descriptor 0: nothing is written
}

// The sampling compute shader's set: flat indices 0-1 are the two textures (binding 0), 2 the
// sampler (binding 3), 3 the constants (binding 5) and 4 the output (binding 6).
class VulkanSampleTest : public VulkanDeviceTest {
protected:
    static constexpr RenderDescriptorRange Ranges[] = {
        {.type = RenderDescriptorRangeType::TEXTURE, .count = 2, .binding = 0},
        {.type = RenderDescriptorRangeType::SAMPLER, .count = 1, .binding = 3},
        {.type = RenderDescriptorRangeType::CONSTANT_BUFFER, .count = 1, .binding = 5},
        {.type = RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, .count = 1, .binding = 6},
    };
    static constexpr RenderDescriptorSetDesc SetDesc = {.descriptorRanges = Ranges, .descriptorRangesCount = 4};

    // Creates an 8 x 8 texture, copies data into it and leaves it in SHADER_READ, the layout that
    // sample names when it binds the texture. The data must hold the whole image in the given
    // format: 256 bytes for R8G8B8A8, 32 for BC1.
    std::unique_ptr<RenderTexture> uploadTexture(RenderFormat format, const std::vector<uint8_t>& data) {
        auto texture = makeTexture2D(8, 8, format);
        auto upload = makeUploadBuffer(data.data(), data.size());
        list->begin();
        const RenderTextureBarrier toDest = {texture.get(), RenderTextureLayout::COPY_DEST};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                RenderTextureCopyLocation::PlacedFootprint(upload.get(), format, 8, 8, 1, 8));
        const RenderTextureBarrier toRead = {texture.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
        // The upload buffer is local and dies on return, so the copy has to be finished before
        // that.
        submitAndWait(*list);
        return texture;
    }

    // Runs the shader and returns its 128 outputs: 64 texels of each texture, times scale.
    std::vector<std::array<float, 4>> sample(RenderTexture& first, RenderTexture& second, float scale,
                                            const RenderTextureView* secondView = nullptr, float uOffset = 0.0f,
                                            RenderTextureAddressMode addressMode = RenderTextureAddressMode::CLAMP,
                                            RenderBorderColor borderColor = RenderBorderColor::OPAQUE_BLACK) {
        auto shader = makeShader(drenn_test_shaders::SampleTexturesCS, drenn_test_shaders::SampleTexturesCSSize, "main");
        auto layout = device->createPipelineLayout({.descriptorSetDescs = &SetDesc, .descriptorSetDescsCount = 1});
        auto pipeline = device->createComputePipeline({.pipelineLayout = layout.get(), .computeShader = shader.get()});
        // Nearest filtering and a maxLOD of 0 make each read return one unblended texel of the top
        // mip, so the tests can compare with the source bytes under a small tolerance.
        auto sampler = device->createSampler({
            .minFilter = RenderFilter::NEAREST,
            .magFilter = RenderFilter::NEAREST,
            .mipmapMode = RenderFilter::NEAREST,
            .addressU = addressMode,
            .addressV = addressMode,
            .addressW = addressMode,
            .maxAnisotropy = 1,
            .comparisonFunc = RenderComparisonFunction::NEVER,
            .borderColor = borderColor,
            .maxLOD = 0,
        });
        const float constants[8] = {scale, scale, scale, scale, uOffset, 0, 0, 0};
        auto constantBuffer = makeUploadBuffer(constants, sizeof(constants), RenderBufferFlag::CONSTANT);
        constexpr uint64_t outputSize = 128 * 16;
        auto output = makeBuffer(outputSize, RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS);
        auto readback = makeBuffer(outputSize, RenderHeapType::READBACK);
        auto set = device->createDescriptorSet(SetDesc);
        set->setTexture(0, &first, RenderTextureLayout::SHADER_READ);
        set->setTexture(1, &second, RenderTextureLayout::SHADER_READ, secondView);
        set->setSampler(2, sampler.get());
        set->setBuffer(3, constantBuffer.get());
        set->setBuffer(4, output.get());
        set->setBuffer(4, nullptr);  // a null buffer leaves the descriptor as it was

        list->begin();
        list->setPipeline(pipeline.get());
        list->setComputePipelineLayout(layout.get());
        list->setComputeDescriptorSet(set.get(), 0);
        list->dispatch(1, 1, 1);
        // The output lives in a DEFAULT heap, so it is copied to a READBACK buffer for the CPU.
        // The barrier makes the shader's writes finish and become visible before the copy reads
        // them.
        const RenderBufferBarrier toCopy = {output.get(), RenderBufferAccess::READ};
        list->barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
        list->copyBuffer(readback.get(), output.get());
        // The pipeline, set and buffers above are owned by this function, so the GPU must be done
        // with them before the return destroys them.
        submitAndWait(*list);

        const std::vector<uint8_t> bytes = readBuffer(*readback, outputSize);
        std::vector<std::array<float, 4>> values(128);
        std::memcpy(values.data(), bytes.data(), outputSize);
        return values;
    }

    // Builds 8 x 8 RGBA texels whose red rises and green falls with the index, so a shifted texel
    // or swapped channel shows; blue carries the seed to tell textures apart. Texel 63 is (252,
    // 129, seed, 255), so no channel overflows its byte.
    static std::vector<uint8_t> gradient(uint8_t seed) {
        std::vector<uint8_t> texels(8 * 8 * 4);
        for (uint32_t i = 0; i < 64; i++) {
            texels[i * 4 + 0] = uint8_t(i * 4);
            texels[i * 4 + 1] = uint8_t(255 - i * 2);
            texels[i * 4 + 2] = seed;
            texels[i * 4 + 3] = 255;
        }
        return texels;
    }
};

TEST_F(VulkanSampleTest, ComputeWritesThroughEveryFlatDescriptorIndex) {
    const std::vector<uint8_t> firstTexels = gradient(10);
    const std::vector<uint8_t> secondTexels = gradient(200);
    auto first = uploadTexture(RenderFormat::R8G8B8A8_UNORM, firstTexels);
    auto second = uploadTexture(RenderFormat::R8G8B8A8_UNORM, secondTexels);
    // A scale of 2 shows that the constants arrive: an alpha of 255 comes back as 2.0. The
    // different seeds, 10 and 200, would reveal the two textures being bound in swapped order.
    const auto values = sample(*first, *second, 2.0f);
    for (uint32_t i = 0; i < 64; i++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(values[i][c], 2.0f * firstTexels[i * 4 + c] / 255.0f, 1e-4f) << "texel " << i;
            EXPECT_NEAR(values[64 + i][c], 2.0f * secondTexels[i * 4 + c] / 255.0f, 1e-4f) << "texel " << i;
        }
    }
}

TEST_F(VulkanSampleTest, BlockCompressedTextureUploadsAndSamples) {
    // Four BC1 blocks, each of one colour (index 0 everywhere picks colour 0, RGB565).
    const uint16_t blockColors[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};  // red, green, blue, white
    // A BC1 block takes 8 bytes: two 16-bit colours, then a 2-bit index for each of its 16 texels.
    // Only colour 0 is written; the zeros left behind make every index 0.
    std::vector<uint8_t> blocks(4 * 8, 0);
    for (int b = 0; b < 4; b++) {
        // BC1 stores its colours low byte first, so red 0xF800 becomes the bytes 0x00, 0xF8.
        blocks[b * 8 + 0] = uint8_t(blockColors[b]);
        blocks[b * 8 + 1] = uint8_t(blockColors[b] >> 8);
    }
    const std::array<float, 3> expected[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    // The set needs both textures, so this one only fills the first slot; its 64 values are not
    // checked.
    auto plain = uploadTexture(RenderFormat::R8G8B8A8_UNORM, gradient(0));
    auto compressed = uploadTexture(RenderFormat::BC1_UNORM, blocks);
    const auto values = sample(*plain, *compressed, 1.0f);
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            // Blocks lie row by row, two across the width of 8 texels. Texel (5, 2) falls in block
            // 0 * 2 + 1 = 1, green; texel (1, 6) in block 1 * 2 + 0 = 2, blue.
            const std::array<float, 3>& color = expected[(y / 4) * 2 + x / 4];
            const std::array<float, 4>& value = values[64 + y * 8 + x];
            for (int c = 0; c < 3; c++) EXPECT_NEAR(value[c], color[c], 1e-3f) << x << ", " << y;
            EXPECT_NEAR(value[3], 1.0f, 1e-3f);
        }
    }
}

TEST_F(VulkanSampleTest, SamplerAddressModesAndBorderColourApplyOutsideTheTexture) {
    const std::vector<uint8_t> texels = gradient(33);
    auto first = uploadTexture(RenderFormat::R8G8B8A8_UNORM, texels);
    auto second = uploadTexture(RenderFormat::R8G8B8A8_UNORM, texels);
    // One whole texture width to the right: the border, or the same texel again when wrapping.
    const auto bordered =
        sample(*first, *second, 1.0f, nullptr, 1.0f, RenderTextureAddressMode::BORDER, RenderBorderColor::OPAQUE_WHITE);
    const auto wrapped = sample(*first, *second, 1.0f, nullptr, 1.0f, RenderTextureAddressMode::WRAP);
    for (uint32_t i = 0; i < 64; i++) {
        for (int c = 0; c < 4; c++) {
            // Opaque white is 1 in all four channels, and a nearest read of the border blends in
            // no texel, so the comparison is exact.
            EXPECT_EQ(bordered[i][c], 1.0f) << "texel " << i;
            EXPECT_NEAR(wrapped[i][c], texels[i * 4 + c] / 255.0f, 1e-4f) << "texel " << i;
        }
    }
}

TEST_F(VulkanSampleTest, TextureViewSwizzlesWhatTheShaderReads) {
    const std::vector<uint8_t> texels = gradient(77);
    auto first = uploadTexture(RenderFormat::R8G8B8A8_UNORM, texels);
    auto second = uploadTexture(RenderFormat::R8G8B8A8_UNORM, texels);
    RenderTextureViewDesc viewDesc = {.format = RenderFormat::R8G8B8A8_UNORM,
                                      .dimension = RenderTextureViewDimension::TEXTURE_2D,
                                      .mipLevels = 0xFFFFFFFF,
                                      .arraySize = 0xFFFFFFFF};
    // Red and blue trade places, green is forced to zero and alpha keeps its own channel. Texel 1
    // is stored as (4, 253, 77, 255), so through the view it reads as (77, 0, 4, 255) / 255.
    viewDesc.componentMapping = {RenderSwizzle::B, RenderSwizzle::ZERO, RenderSwizzle::R, RenderSwizzle::IDENTITY};
    auto view = second->createTextureView(viewDesc);
    const auto values = sample(*first, *second, 1.0f, view.get());
    for (uint32_t i = 0; i < 64; i++) {
        EXPECT_NEAR(values[64 + i][0], texels[i * 4 + 2] / 255.0f, 1e-4f);
        EXPECT_EQ(values[64 + i][1], 0.0f);
        EXPECT_NEAR(values[64 + i][2], texels[i * 4 + 0] / 255.0f, 1e-4f);
        EXPECT_NEAR(values[64 + i][3], 1.0f, 1e-4f);
        EXPECT_NEAR(values[i][0], texels[i * 4 + 0] / 255.0f, 1e-4f);  // the other slot keeps the default view
    }
}

} // namespace
