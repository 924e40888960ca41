/*
 * Creates a binary semaphore on construction and destroys it on destruction. A failed creation is
 * printed and leaves the handle null, which the destructor skips. The device must outlive the
 * semaphore.
 */
#include "vulkan/vulkan_command_semaphore.h"

#include "vulkan/vulkan_device.h"

namespace drenn {

VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice* device) : device(device) {
    const VkSemaphoreCreateInfo info = {.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    const VkResult res = vkCreateSemaphore(device->nativeDevice, &info, nullptr, &nativeSemaphore);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateSemaphore", res);
        nativeSemaphore = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (nativeSemaphore != VK_NULL_HANDLE) vkDestroySemaphore(device->nativeDevice, nativeSemaphore, nullptr);
}

} // namespace drenn
