/*
 * Declares the shader object, which owns its module and keeps its own copy of the entry point
 * name, so the caller's string need not outlive the constructor.
 */
#pragma once
#include "drenn/render_enums.h"
#include "drenn/render_shader.h"
#include "vulkan/vulkan_common.h"

#include <string>

namespace drenn {

struct VulkanDevice;

struct VulkanShader final : RenderShader {
    VkShaderModule vk = VK_NULL_HANDLE;
    std::string entryPointName;  // empty when none was given
    VulkanDevice* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;

    VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName,
                 RenderShaderFormat format);
    ~VulkanShader() override;
};

} // namespace drenn
