#pragma once
#include "drenn/render_command_fence.h"
#include "vulkan/vulkan_common.h"

#include <atomic>

namespace drenn {

struct VulkanDevice;

struct VulkanCommandFence final : RenderCommandFence {
    VkFence nativeFence = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    // Set when the submission that was to signal the fence failed, so a wait does not block forever.
    std::atomic<bool> submissionFailed{false};

    explicit VulkanCommandFence(VulkanDevice* device);
    ~VulkanCommandFence() override;
};

} // namespace drenn
