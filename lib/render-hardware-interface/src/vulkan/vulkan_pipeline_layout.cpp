/*
 * Builds a Vulkan pipeline layout from the interface's description and owns everything that goes
 * into it. Push constant ranges and descriptor set layouts are converted first and kept in
 * members, then their handles are gathered for the one create call. A failed call is printed and
 * leaves vk null, so a caller has to test vk rather than expect an exception.
 */
#include "vulkan/vulkan_pipeline_layout.h"

#include "vulkan/vulkan_device.h"

namespace drenn {

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc)
    : device(device) {
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        pushConstantRanges.push_back({
            .stageFlags = toVkShaderStageFlags(range.stageFlags),
            .offset = range.offset,
            .size = range.size,
        });
    }
    // The size of this list becomes setLayoutCount, so the scratch vector must be empty when it
    // arrives here.
    std::vector<VkDescriptorSetLayout>& setLayouts = threadScratch<VkDescriptorSetLayout, struct SetLayoutsTag>();
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        descriptorSetLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
        setLayouts.push_back(descriptorSetLayouts.back()->vk);
    }
    const VkPipelineLayoutCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .setLayoutCount = static_cast<uint32_t>(setLayouts.size()),
        .pSetLayouts = setLayouts.empty() ? nullptr : setLayouts.data(),
        .pushConstantRangeCount = static_cast<uint32_t>(pushConstantRanges.size()),
        .pPushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data(),
    };
    const VkResult res = vkCreatePipelineLayout(device->nativeDevice, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreatePipelineLayout", res);
        vk = VK_NULL_HANDLE;
    }
}

// The members go after this body has run, so the pipeline layout is destroyed before the set
// layouts it was made from.
VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (vk != VK_NULL_HANDLE) vkDestroyPipelineLayout(device->nativeDevice, vk, nullptr);
}

} // namespace drenn
