/*
 * Maps command queues onto the device's native Vulkan queues, submits recorded lists to them and
 * waits for fences on the CPU. Several VulkanCommandQueue objects can share one native queue, so
 * each registers itself there on construction, and submissions go through a mutex stored with that
 * native queue. A fence passed to executeCommandLists is meant to be consumed by one
 * waitForCommandFence call, which also makes it ready for the next submission.
 */
#include "vulkan/vulkan_command_queue.h"

#include "vulkan/vulkan_command_fence.h"
#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_command_semaphore.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_swap_chain.h"

namespace drenn {

// The array order is fixed: index 0 serves every type other than COMPUTE and COPY, 1 serves
// compute and 2 serves copy.
uint32_t vulkanFamilyIndexForType(const VulkanDevice& device, RenderCommandListType type) {
    switch (type) {
    case RenderCommandListType::COPY: return device.queueFamilyIndices[2];
    case RenderCommandListType::COMPUTE: return device.queueFamilyIndices[1];
    default: return device.queueFamilyIndices[0];
    }
}

// Picks the queue with the fewest registered users. With user counts of 2, 1 and 1 it returns 1,
// since the strict comparison keeps the lowest index on a tie. A family without queues also gives
// 0, so the caller must make sure there is at least one.
uint32_t pickVulkanQueue(const VulkanQueueFamily& family) {
    uint32_t chosen = 0;
    for (uint32_t i = 1; i < family.queues.size(); i++) {
        if (family.queues[i].commandQueues.size() < family.queues[chosen].commandQueues.size()) chosen = i;
    }
    return chosen;
}

VulkanCommandQueue::VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type)
    : device(device), type(type) {
    familyIndex = vulkanFamilyIndexForType(*device, type);
    // Must be a reference: the registration below has to change the device's own record, and the
    // stored queue pointer points into it. That pointer stays valid only while the family's queues
    // vector isn't reallocated.
    VulkanQueueFamily& family = device->queueFamilies[familyIndex];
    queueIndex = pickVulkanQueue(family);
    queue = &family.queues[queueIndex];
    // Created by the first user of this native queue and kept for later ones, so that they all
    // lock the same mutex.
    if (queue->submitMutex == nullptr) queue->submitMutex = std::make_unique<std::mutex>();
    // This entry is what pickVulkanQueue counts, so the next queue of the same family prefers a
    // less used native queue.
    queue->commandQueues.insert(this);
}

VulkanCommandQueue::~VulkanCommandQueue() { queue->commandQueues.erase(this); }

std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() {
    return std::make_unique<VulkanCommandList>(this);
}

std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    return std::make_unique<VulkanSwapChain>(this, desc);
}

void VulkanCommandQueue::executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                             RenderCommandSemaphore* const* waitSemaphores,
                                             uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore* const* signalSemaphores,
                                             uint32_t signalSemaphoreCount, RenderCommandFence* signalFence) {
    // The tag types keep the two VkSemaphore vectors apart; with a shared tag, waits and signals
    // would be the same storage. Nothing is cleared here, so the code relies on receiving empty
    // vectors.
    std::vector<VkSemaphore>& waits = threadScratch<VkSemaphore, struct SubmitWaitTag>();
    std::vector<VkPipelineStageFlags>& waitStages = threadScratch<VkPipelineStageFlags, struct SubmitWaitStageTag>();
    std::vector<VkSemaphore>& signals = threadScratch<VkSemaphore, struct SubmitSignalTag>();
    std::vector<VkCommandBuffer>& buffers = threadScratch<VkCommandBuffer, struct SubmitBufferTag>();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waits.push_back(static_cast<const VulkanCommandSemaphore*>(waitSemaphores[i])->nativeSemaphore);
        // Vulkan reads one stage mask per wait semaphore, so both vectors must grow together.
        // Stages before color output, such as vertex shading, may run before the semaphore is
        // signaled.
        waitStages.push_back(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        signals.push_back(static_cast<const VulkanCommandSemaphore*>(signalSemaphores[i])->nativeSemaphore);
    }
    for (uint32_t i = 0; i < commandListCount; i++) {
        buffers.push_back(static_cast<const VulkanCommandList*>(commandLists[i])->commandBuffer);
    }
    const VkSubmitInfo submitInfo = {
        .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
        .waitSemaphoreCount = static_cast<uint32_t>(waits.size()),
        .pWaitSemaphores = waits.empty() ? nullptr : waits.data(),
        .pWaitDstStageMask = waitStages.empty() ? nullptr : waitStages.data(),
        .commandBufferCount = static_cast<uint32_t>(buffers.size()),
        .pCommandBuffers = buffers.empty() ? nullptr : buffers.data(),
        .signalSemaphoreCount = static_cast<uint32_t>(signals.size()),
        .pSignalSemaphores = signals.empty() ? nullptr : signals.data(),
    };
    auto* fence = static_cast<VulkanCommandFence*>(signalFence);
    VkResult res;
    {
        // Vulkan requires external synchronization of a VkQueue, and other VulkanCommandQueue
        // objects may be submitting to this one. The lock covers just the submit, not the error
        // handling.
        std::lock_guard lock(*queue->submitMutex);
        res = vkQueueSubmit(queue->nativeQueue, 1, &submitInfo, fence != nullptr ? fence->nativeFence : VK_NULL_HANDLE);
    }
    if (res != VK_SUCCESS) {
        printVkFailure("vkQueueSubmit", res);
        // Nothing will signal the fence: let its waiter return instead of blocking forever.
        if (fence != nullptr) fence->submissionFailed.store(true);
    }
}

void VulkanCommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    auto* vulkanFence = static_cast<VulkanCommandFence*>(fence);
    // Reading the flag also clears it, so the fence can be used again. The failed submit never
    // reached the fence, so there is nothing to wait for or reset.
    if (vulkanFence->submissionFailed.exchange(false)) {
        std::fprintf(stderr, "The submission that was to signal the fence failed.\n");
        return;
    }
    // There is no timeout: waiting on a fence that was never submitted blocks forever.
    VkResult res = vkWaitForFences(device->nativeDevice, 1, &vulkanFence->nativeFence, VK_TRUE, UINT64_MAX);
    if (res != VK_SUCCESS) {
        printVkFailure("vkWaitForFences", res);
        return;
    }
    // Vulkan requires an unsignaled fence at submission, so it is reset here for the next one. A
    // second wait without a new submission would therefore not return.
    res = vkResetFences(device->nativeDevice, 1, &vulkanFence->nativeFence);
    if (res != VK_SUCCESS) printVkFailure("vkResetFences", res);
}

} // namespace drenn
