#pragma once
#include "drenn/render_pipeline.h"
#include "vulkan/vulkan_common.h"

#include <string>
#include <unordered_map>

namespace drenn {

struct VulkanDevice;

struct VulkanPipeline : RenderPipeline {
    enum class Type : uint32_t { Unknown = 0, Compute = 1, Graphics = 2, Raytracing = 3 };

    VulkanDevice* device = nullptr;
    Type type = Type::Unknown;
    VkPipeline vk = VK_NULL_HANDLE;

    VulkanPipeline(VulkanDevice* device, Type type) : device(device), type(type) {}
    ~VulkanPipeline() override;
    void setName(const std::string& name) const override;
    RenderPipelineProgram getProgram(const std::string& name) const override;
};

struct VulkanComputePipeline final : VulkanPipeline {
    VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc);
};

struct VulkanGraphicsPipeline final : VulkanPipeline {
    VkRenderPass renderPass = VK_NULL_HANDLE;  // the pass the pipeline was made against

    VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc);
    ~VulkanGraphicsPipeline() override;
};

struct VulkanRaytracingPipeline final : VulkanPipeline {
    std::unordered_map<std::string, uint32_t> nameProgramMap;
    uint32_t groupCount = 0;
    uint32_t descriptorSetCount = 0;

    VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc);
    RenderPipelineProgram getProgram(const std::string& name) const override;
};

// A render pass with LOAD/STORE colour attachments and an optional depth attachment (depthFormat
// UNDEFINED for none) that keeps their layouts; null after printing the failure.
VkRenderPass createVulkanRenderPass(VulkanDevice* device, const VkFormat* colorFormats, uint32_t colorFormatsCount,
                                    VkFormat depthFormat, VkSampleCountFlagBits sampleCount);

// Specialisation constants packed as 4-byte entries in order.
struct VulkanSpecialization {
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> data;
    VkSpecializationInfo info = {};

    // Null when there are no constants.
    const VkSpecializationInfo* build(const RenderSpecConstant* constants, uint32_t count);
};

// A sample location in 1/16 pixel from the centre mapped into the device's coordinate range.
float vulkanSampleLocationCoordinate(int8_t location, float rangeMin, float rangeMax);

} // namespace drenn
