/*
 * Pairs a native semaphore, owned by the object, with a borrowed pointer to the device that
 * destroys it.
 */
#pragma once
#include "drenn/render_command_semaphore.h"
#include "vulkan/vulkan_common.h"

namespace drenn {

struct VulkanDevice;

struct VulkanCommandSemaphore final : RenderCommandSemaphore {
    VkSemaphore nativeSemaphore = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    explicit VulkanCommandSemaphore(VulkanDevice* device);
    ~VulkanCommandSemaphore() override;
};

} // namespace drenn
