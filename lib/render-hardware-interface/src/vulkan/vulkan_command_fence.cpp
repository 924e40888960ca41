/*
 * Creates a Vulkan fence in the unsignalled state and destroys it with the object; if creation
 * fails, the failure is logged and the handle stays null, so the destructor skips it.
 */
#include "vulkan/vulkan_command_fence.h"

#include "vulkan/vulkan_device.h"

namespace drenn {

VulkanCommandFence::VulkanCommandFence(VulkanDevice* device) : device(device) {
    const VkFenceCreateInfo info = {.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    const VkResult res = vkCreateFence(device->nativeDevice, &info, nullptr, &nativeFence);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateFence", res);
        nativeFence = VK_NULL_HANDLE;
    }
}

VulkanCommandFence::~VulkanCommandFence() {
    if (nativeFence != VK_NULL_HANDLE) vkDestroyFence(device->nativeDevice, nativeFence, nullptr);
}

} // namespace drenn
