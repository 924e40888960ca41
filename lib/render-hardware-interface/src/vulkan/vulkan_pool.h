#pragma once
#include "drenn/render_pool.h"
#include "vulkan/vulkan_common.h"

#include <vk_mem_alloc.h>

namespace drenn {

struct VulkanDevice;

struct VulkanPool final : RenderPool {
    VmaPool allocatorPool = VK_NULL_HANDLE;  // null when creation failed
    VulkanDevice* device = nullptr;

    VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc);
    ~VulkanPool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
};

// The allocation description a pool's memory type is chosen by.
VmaAllocationCreateInfo vulkanPoolAllocationInfo(RenderHeapType heapType);

} // namespace drenn
