/*
 * Checks memory pools: which allocation settings each heap type asks of the Vulkan Memory
 * Allocator, and that resources made from custom pools work on the GPU. The second test sends a
 * pattern from an upload buffer through a pooled texture into a pooled readback buffer and
 * compares the bytes.
 */
#include "vulkan/vulkan_pool.h"

#include "vulkan/vulkan_buffer.h"
#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

namespace {

using namespace drenn;
using drenn_test::VulkanDeviceTest;

TEST(VulkanPoolMemory, HeapTypesAskForTheirHostAccess) {
    EXPECT_EQ(vulkanPoolAllocationInfo(RenderHeapType::UPLOAD).flags,
              VmaAllocationCreateFlags(VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT));
    EXPECT_EQ(vulkanPoolAllocationInfo(RenderHeapType::READBACK).flags,
              VmaAllocationCreateFlags(VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT));
    EXPECT_EQ(vulkanPoolAllocationInfo(RenderHeapType::DEFAULT).preferredFlags,
              VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));
    // Unlike UPLOAD and READBACK, this heap type asks for no host access flag.
    EXPECT_EQ(vulkanPoolAllocationInfo(RenderHeapType::GPU_UPLOAD).flags, 0u);
}

// Buffers and textures of custom pools work like the device's own.
TEST_F(VulkanDeviceTest, PoolResourcesCarryDataThroughTheGpu) {
    auto readbackPool = device->createPool({.heapType = RenderHeapType::READBACK, .useLinearAlgorithm = true});
    auto texturePool = device->createPool({.heapType = RenderHeapType::DEFAULT, .minBlockCount = 1, .maxBlockCount = 2});
    // A real allocator pool must stand behind each object; the round trip below compares only
    // bytes and would not notice a missing one.
    ASSERT_NE(static_cast<VulkanPool&>(*readbackPool).allocatorPool, VK_NULL_HANDLE);
    ASSERT_NE(static_cast<VulkanPool&>(*texturePool).allocatorPool, VK_NULL_HANDLE);

    std::vector<uint8_t> texels(4 * 4 * 4);
    // Multiplying by the odd 5 keeps all 64 bytes different even where they wrap past 255 (i = 51
    // gives 256, stored as 0), so a misplaced byte shows.
    for (size_t i = 0; i < texels.size(); i++) texels[i] = uint8_t(i * 5 + 1);
    auto upload = makeUploadBuffer(texels.data(), texels.size());
    auto texture = texturePool->createTexture({
        .dimension = RenderTextureDimension::TEXTURE_2D, .width = 4, .height = 4, .depth = 1, .mipLevels = 1,
        .arraySize = 1, .multisampling = {.sampleCount = 1}, .format = RenderFormat::R8G8B8A8_UINT});
    auto readback = readbackPool->createBuffer({.size = texels.size(), .heapType = RenderHeapType::READBACK});
    EXPECT_EQ(static_cast<VulkanBuffer&>(*readback).pool, readbackPool.get());

    list->begin();
    const RenderTextureBarrier toDest = {texture.get(), RenderTextureLayout::COPY_DEST};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                            RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UINT, 4, 4,
                                                                       1, 4));
    // This barrier also orders the two copies: the texture must be completely written before it is
    // read into the readback buffer.
    const RenderTextureBarrier toSource = {texture.get(), RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
    list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UINT, 4,
                                                                       4, 1, 4),
                            RenderTextureCopyLocation::Subresource(texture.get()));
    submitAndWait(*list);
    EXPECT_EQ(readBuffer(*readback, texels.size()), texels);
    // Both resources go while their pools are still alive.
    texture.reset();
    readback.reset();
}

} // namespace
