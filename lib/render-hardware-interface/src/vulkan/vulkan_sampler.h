/*
 * Declares the sampler object that owns a VkSampler, and the conversion that builds its create
 * info without needing a device.
 */
#pragma once
#include "drenn/render_descs.h"
#include "drenn/render_sampler.h"
#include "vulkan/vulkan_common.h"

namespace drenn {

struct VulkanDevice;

struct VulkanSampler final : RenderSampler {
    VkSampler vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc);
    ~VulkanSampler() override;
};

VkSamplerCreateInfo toVkSamplerCreateInfo(const RenderSamplerDesc& desc);

} // namespace drenn
