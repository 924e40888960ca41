/*
 * Makes memory pools on the VMA allocator and creates buffers and textures that are handed the
 * pool they belong to. The constructor turns the heap type into an allocation description, asks
 * VMA for a matching memory type and creates the pool on it. Either step can fail, which is
 * printed and leaves allocatorPool null.
 */
#include "vulkan/vulkan_pool.h"

#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_texture.h"

namespace drenn {

VmaAllocationCreateInfo vulkanPoolAllocationInfo(RenderHeapType heapType) {
    VmaAllocationCreateInfo info = {};
    info.usage = VMA_MEMORY_USAGE_UNKNOWN;
    switch (heapType) {
    case RenderHeapType::UPLOAD: info.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT; break;
    case RenderHeapType::READBACK: info.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT; break;
    // Device-local memory is preferred rather than required, so a device without a free choice
    // still yields a memory type.
    case RenderHeapType::DEFAULT: info.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT; break;
    default: break;
    }
    return info;
}

VulkanPool::VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc) : device(device) {
    const VmaAllocationCreateInfo allocationInfo = vulkanPoolAllocationInfo(desc.heapType);
    uint32_t memoryTypeIndex = 0;
    // No resource exists yet to narrow the choice, so the mask admits all memory types.
    VkResult res = vmaFindMemoryTypeIndex(device->allocator, UINT32_MAX, &allocationInfo, &memoryTypeIndex);
    if (res != VK_SUCCESS) {
        printVkFailure("vmaFindMemoryTypeIndex", res);
        return;
    }
    VmaPoolCreateInfo poolInfo = {};
    poolInfo.memoryTypeIndex = memoryTypeIndex;
    poolInfo.flags = desc.useLinearAlgorithm ? VMA_POOL_CREATE_LINEAR_ALGORITHM_BIT : 0;
    poolInfo.minBlockCount = desc.minBlockCount;
    poolInfo.maxBlockCount = desc.maxBlockCount;
    res = vmaCreatePool(device->allocator, &poolInfo, &allocatorPool);
    if (res != VK_SUCCESS) {
        printVkFailure("vmaCreatePool", res);
        allocatorPool = VK_NULL_HANDLE;
    }
}

// VMA requires the allocations in a pool to be freed before the pool is destroyed.
VulkanPool::~VulkanPool() {
    if (allocatorPool != VK_NULL_HANDLE) vmaDestroyPool(device->allocator, allocatorPool);
}

std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<VulkanBuffer>(device, this, desc);
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<VulkanTexture>(device, this, desc);
}

} // namespace drenn
