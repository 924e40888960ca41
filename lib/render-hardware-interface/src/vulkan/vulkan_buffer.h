/*
 * Declares the Vulkan buffer, the request its description is turned into, and the typed view over
 * it. A buffer owns its handle and allocation, but only points to its device and pool, which must
 * outlive it. A view points to its buffer in the same way.
 */
#pragma once
#include "drenn/render_buffer.h"
#include "vulkan/vulkan_common.h"

#include <vk_mem_alloc.h>

namespace drenn {

struct VulkanDevice;
struct VulkanPool;

struct VulkanBuffer final : RenderBuffer {
    VkBuffer vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    // Null when the buffer is allocated outside a pool.
    VulkanPool* pool = nullptr;
    VmaAllocation allocation = VK_NULL_HANDLE;
    // Filled in by VMA when the buffer is created.
    VmaAllocationInfo allocationInfo = {};
    RenderBufferDesc desc;
    uint32_t barrierStages = 0;  // RenderBarrierStage of the last barrier that named the buffer

    VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc);
    ~VulkanBuffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;
    bool isReady() const override { return true; }
};

// The buffer usage and allocation request a description asks for.
struct VulkanBufferRequest {
    VkBufferUsageFlags usage = 0;
    VmaAllocationCreateInfo allocation = {};
};
VulkanBufferRequest vulkanBufferRequest(const RenderBufferDesc& desc, bool bufferDeviceAddress);

struct VulkanBufferFormattedView final : RenderBufferFormattedView {
    VkBufferView vk = VK_NULL_HANDLE;
    // Not owned; the view's destructor reaches the device through it.
    VulkanBuffer* buffer = nullptr;

    VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;
};

} // namespace drenn
