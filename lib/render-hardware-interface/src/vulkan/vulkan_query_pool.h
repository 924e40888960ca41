#pragma once
#include "drenn/render_query_pool.h"
#include "vulkan/vulkan_common.h"

namespace drenn {

struct VulkanDevice;

struct VulkanQueryPool final : RenderQueryPool {
    VulkanDevice* device = nullptr;
    std::vector<uint64_t> results;
    VkQueryPool vk = VK_NULL_HANDLE;

    VulkanQueryPool(VulkanDevice* device, uint32_t queryCount);
    ~VulkanQueryPool() override;
    void queryResults() override;
    const uint64_t* getResults() const override;
    uint32_t getCount() const override;
};

// Timestamp ticks to nanoseconds with a 16.16 fixed-point period and a 128-bit product.
uint64_t vulkanTicksToNanoseconds(uint64_t ticks, float timestampPeriod);

} // namespace drenn
