/*
 * Declares the pipeline layout object, which keeps the converted push constant ranges and owns the
 * descriptor set layouts, so both live as long as the Vulkan handle made from them.
 */
#pragma once
#include "drenn/render_descs.h"
#include "drenn/render_pipeline_layout.h"
#include "vulkan/vulkan_descriptor_set.h"

#include <memory>

namespace drenn {

struct VulkanDevice;

struct VulkanPipelineLayout final : RenderPipelineLayout {
    VkPipelineLayout vk = VK_NULL_HANDLE;
    std::vector<VkPushConstantRange> pushConstantRanges;  // in description order
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> descriptorSetLayouts;  // in set order
    VulkanDevice* device = nullptr;

    VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc);
    ~VulkanPipelineLayout() override;
};

} // namespace drenn
