#pragma once
#include "drenn/render_command_queue.h"
#include "vulkan/vulkan_common.h"

#include <set>

namespace drenn {

struct VulkanDevice;
struct VulkanQueue;
struct VulkanQueueFamily;
struct VulkanSwapChain;

struct VulkanCommandQueue final : RenderCommandQueue {
    VulkanQueue* queue = nullptr;
    VulkanDevice* device = nullptr;
    uint32_t familyIndex = 0;
    uint32_t queueIndex = 0;
    std::set<VulkanSwapChain*> swapChains;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;

    VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type);
    ~VulkanCommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    void executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    void waitForCommandFence(RenderCommandFence* fence) override;
};

// The family a command-list type submits to: DIRECT (and unknown types), COMPUTE or COPY.
uint32_t vulkanFamilyIndexForType(const VulkanDevice& device, RenderCommandListType type);

// The native queue of a family with the fewest bound command queues (the lowest index on a tie).
uint32_t pickVulkanQueue(const VulkanQueueFamily& family);

} // namespace drenn
