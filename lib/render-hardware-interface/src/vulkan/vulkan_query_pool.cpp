/*
 * Reads GPU timestamps back and keeps them as nanoseconds. queryResults() copies the raw ticks
 * into scratch memory and converts them into results, which getResults() exposes without copying.
 * results is sized only once the pool exists, so an empty vector marks a failed pool and makes
 * queryResults() do nothing.
 */
#include "vulkan/vulkan_query_pool.h"

#include "vulkan/vulkan_device.h"

namespace drenn {

// With a period of 2.5 the multiplier is 163840, and 1000 ticks give 163840000 >> 16 = 2500. Even
// at a period of 1, a 64-bit product would wrap from 2^48 ticks on.
uint64_t vulkanTicksToNanoseconds(uint64_t ticks, float timestampPeriod) {
    const auto multiplier = static_cast<uint64_t>(double(timestampPeriod) * 65536.0);
    return static_cast<uint64_t>((static_cast<unsigned __int128>(ticks) * multiplier) >> 16);
}

VulkanQueryPool::VulkanQueryPool(VulkanDevice* device, uint32_t queryCount) : device(device) {
    const VkQueryPoolCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO,
        .queryType = VK_QUERY_TYPE_TIMESTAMP,
        .queryCount = queryCount,
    };
    const VkResult res = vkCreateQueryPool(device->nativeDevice, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateQueryPool", res);
        vk = VK_NULL_HANDLE;
        return;
    }
    results.resize(queryCount, 0);
}

VulkanQueryPool::~VulkanQueryPool() {
    if (vk != VK_NULL_HANDLE) vkDestroyQueryPool(device->nativeDevice, vk, nullptr);
}

void VulkanQueryPool::queryResults() {
    if (results.empty()) return;
    std::vector<uint64_t>& ticks = threadScratch<uint64_t, struct QueryTicksTag>();
    ticks.resize(results.size());
    const VkResult res = vkGetQueryPoolResults(device->nativeDevice, vk, 0, static_cast<uint32_t>(ticks.size()),
                                               ticks.size() * sizeof(uint64_t), ticks.data(), sizeof(uint64_t),
                                               VK_QUERY_RESULT_64_BIT);
    // No wait flag is passed, so timestamps not yet written return VK_NOT_READY and end here too,
    // with the earlier results kept.
    if (res != VK_SUCCESS) {
        printVkFailure("vkGetQueryPoolResults", res);
        return;
    }
    const float period = device->physicalDeviceProperties.limits.timestampPeriod;
    for (size_t i = 0; i < results.size(); i++) results[i] = vulkanTicksToNanoseconds(ticks[i], period);
}

const uint64_t* VulkanQueryPool::getResults() const { return results.data(); }

uint32_t VulkanQueryPool::getCount() const { return static_cast<uint32_t>(results.size()); }

} // namespace drenn
