/*
 * Wraps shader code in a Vulkan shader module and remembers its entry point and format. Creation
 * failure is printed and leaves vk null.
 */
#include "vulkan/vulkan_shader.h"

#include "vulkan/vulkan_device.h"

namespace drenn {

VulkanShader::VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName,
                           RenderShaderFormat format)
    : entryPointName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {
    // Vulkan takes codeSize in bytes and requires a multiple of 4, with data aligned for uint32_t.
    // The format is stored but not checked here.
    const VkShaderModuleCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
        .codeSize = size,
        .pCode = static_cast<const uint32_t*>(data),
    };
    const VkResult res = vkCreateShaderModule(device->nativeDevice, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateShaderModule", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanShader::~VulkanShader() {
    if (vk != VK_NULL_HANDLE) vkDestroyShaderModule(device->nativeDevice, vk, nullptr);
}

} // namespace drenn
