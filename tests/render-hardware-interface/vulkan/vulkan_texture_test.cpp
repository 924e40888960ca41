/*
 * Checks how texture views are shaped and that texel data survives GPU copies. The first test is
 * pure calculation: it passes descriptions to vulkanTextureViewShape and needs no device. The
 * second uses the VulkanDeviceTest fixture, whose command list carries random bytes from a buffer
 * into one texture and on into another. Both textures are read back after the submission and
 * compared with the uploaded bytes, so a failure in the second texture alone points to the
 * texture-to-texture copy.
 */
#include "vulkan/vulkan_texture.h"

#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace drenn;
using drenn_test::rowBytes;
using drenn_test::rowCount;
using drenn_test::VulkanDeviceTest;

TEST(VulkanTextureViewShape, CountsAreClampedAndCubesBecomeArraysFromSevenLayers) {
    struct Case {
        uint32_t textureMips, textureLayers;
        RenderTextureViewDesc view;
        VkImageViewType viewType;
        uint32_t mipCount, layerCount;
    };
    // A count of 0xFFFFFFFF takes what is left after the start index: 5 mips from slice 2 give 3.
    // An ordinary count that overshoots is cut too, so 2 layers from index 3 of 4 give 1, and the
    // view type follows the clamped count, 2D and not 2D array.
    const Case cases[] = {
        {5, 1, {.dimension = RenderTextureViewDimension::TEXTURE_2D, .mipLevels = 0xFFFFFFFF, .mipSlice = 2,
                .arraySize = 0xFFFFFFFF},
         VK_IMAGE_VIEW_TYPE_2D, 3, 1},
        {1, 12, {.dimension = RenderTextureViewDimension::TEXTURE_CUBE, .mipLevels = 1, .arraySize = 0xFFFFFFFF},
         VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, 1, 12},
        {1, 12, {.dimension = RenderTextureViewDimension::TEXTURE_CUBE, .mipLevels = 1, .arraySize = 6,
                 .arrayIndex = 6},
         VK_IMAGE_VIEW_TYPE_CUBE, 1, 6},
        {1, 4, {.dimension = RenderTextureViewDimension::TEXTURE_2D, .mipLevels = 1, .arraySize = 2, .arrayIndex = 3},
         VK_IMAGE_VIEW_TYPE_2D, 1, 1},
        {1, 4, {.dimension = RenderTextureViewDimension::TEXTURE_1D, .mipLevels = 1, .arraySize = 3},
         VK_IMAGE_VIEW_TYPE_1D_ARRAY, 1, 3},
    };
    for (const Case& c : cases) {
        const RenderTextureDesc texture = {.mipLevels = c.textureMips, .arraySize = c.textureLayers};
        const VulkanTextureViewShape shape = vulkanTextureViewShape(texture, c.view);
        EXPECT_EQ(shape.viewType, c.viewType);
        EXPECT_EQ(shape.mipCount, c.mipCount);
        EXPECT_EQ(shape.layerCount, c.layerCount);
    }
}

// Uploads random bytes with padded rows, copies the texture into a second one, reads both back
// with tight rows and compares every byte.
TEST_F(VulkanDeviceTest, BufferToTextureAndTextureToBufferCopiesKeepEveryByte) {
    struct Case {
        RenderFormat format;
        uint32_t width, height, rowWidth;
    };
    const Case cases[] = {
        {RenderFormat::R8G8B8A8_UINT, 13, 7, 16},
        {RenderFormat::R16_UINT, 9, 5, 9},
        {RenderFormat::R32G32B32A32_FLOAT, 5, 3, 8},
        {RenderFormat::B8G8R8A8_UNORM, 31, 2, 32},
        {RenderFormat::BC1_UNORM, 8, 8, 12},
        {RenderFormat::BC7_UNORM, 12, 4, 16},
    };
    // The fixed seed gives the same bytes on every run, so a failing row can be reproduced.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.format));
        // The upload has a wider row stride than the read-back wherever rowWidth exceeds width.
        // For the 13 x 7 R8G8B8A8 case that is 64 against 52 bytes over 7 rows. Block-compressed
        // formats count rows of 4 x 4 blocks, so BC1 at 8 x 8 has 2 rows, 24 bytes padded and 16
        // tight.
        const uint32_t paddedRow = rowBytes(c.format, c.rowWidth);
        const uint32_t tightRow = rowBytes(c.format, c.width);
        const uint32_t rows = rowCount(c.format, c.height);
        std::vector<uint8_t> upload(size_t(paddedRow) * rows);
        for (uint8_t& byte : upload) byte = uint8_t(random());
        // Byte 3 of each little-endian float holds the sign and the upper exponent bits. Masking
        // with 0x3F clears the sign and the top exponent bit, so the exponent is at most 127 and
        // cannot reach the 255 of infinities and NaNs.
        if (c.format == RenderFormat::R32G32B32A32_FLOAT) {
            // Keep the floats finite so no value could be canonicalised on the way.
            for (size_t i = 3; i < upload.size(); i += 4) upload[i] &= 0x3F;
        }
        auto source = makeUploadBuffer(upload.data(), upload.size());
        auto first = makeTexture2D(c.width, c.height, c.format);
        auto second = makeTexture2D(c.width, c.height, c.format);

        list->begin();
        const RenderTextureBarrier toDest[] = {{first.get(), RenderTextureLayout::COPY_DEST},
                                               {second.get(), RenderTextureLayout::COPY_DEST}};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, toDest, 2);
        list->copyTextureRegion(
            RenderTextureCopyLocation::Subresource(first.get()),
            RenderTextureCopyLocation::PlacedFootprint(source.get(), c.format, c.width, c.height, 1, c.rowWidth));
        // Only the first texture changes layout, since the second is still waiting as a copy
        // destination. The barrier also makes the upload finish before the next copy reads it.
        const RenderTextureBarrier toSource = {first.get(), RenderTextureLayout::COPY_SOURCE};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
        list->copyTexture(second.get(), first.get());
        submitAndWait(*list);

        const std::vector<uint8_t> fromFirst = readTexture(*first, c.width, c.height, c.format);
        const std::vector<uint8_t> fromSecond = readTexture(*second, c.width, c.height, c.format);
        ASSERT_EQ(fromFirst.size(), size_t(tightRow) * rows);
        // Rows are compared one at a time because the strides differ; the padding at the end of an
        // upload row is left out.
        for (uint32_t row = 0; row < rows; row++) {
            const uint8_t* expected = upload.data() + size_t(row) * paddedRow;
            EXPECT_TRUE(std::equal(expected, expected + tightRow, fromFirst.data() + size_t(row) * tightRow))
                << "row " << row;
            EXPECT_TRUE(std::equal(expected, expected + tightRow, fromSecond.data() + size_t(row) * tightRow))
                << "row " << row << " after copyTexture";
        }
    }
}

} // namespace
