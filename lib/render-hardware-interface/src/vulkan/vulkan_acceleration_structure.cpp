#include "vulkan/vulkan_acceleration_structure.h"

#include "drenn/render_buffer.h"
#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_device.h"

namespace drenn {

VkBuildAccelerationStructureFlagsKHR vulkanBuildFlags(bool preferFastBuild, bool preferFastTrace) {
    VkBuildAccelerationStructureFlagsKHR flags = 0;
    if (preferFastBuild) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    if (preferFastTrace) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    return flags;
}

VkDeviceAddress vulkanReferenceAddress(const RenderBufferReference& reference) {
    return reference.ref == nullptr ? 0 : reference.ref->getDeviceAddress() + reference.offset;
}

VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice* device,
                                                         const RenderAccelerationStructureDesc& desc)
    : device(device), type(desc.type) {
    VkAccelerationStructureTypeKHR nativeType;
    switch (desc.type) {
    case RenderAccelerationStructureType::TOP_LEVEL: nativeType = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR; break;
    case RenderAccelerationStructureType::BOTTOM_LEVEL:
        nativeType = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        break;
    default: nativeType = VK_ACCELERATION_STRUCTURE_TYPE_MAX_ENUM_KHR; break;
    }
    const auto* buffer = static_cast<const VulkanBuffer*>(desc.buffer.ref);
    const VkAccelerationStructureCreateInfoKHR info = {
        .sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR,
        .buffer = buffer != nullptr ? buffer->vk : VK_NULL_HANDLE,
        .offset = desc.buffer.offset,
        .size = desc.size,
        .type = nativeType,
    };
    const VkResult res = vkCreateAccelerationStructureKHR(device->nativeDevice, &info, nullptr, &nativeStructure);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateAccelerationStructureKHR", res);
        nativeStructure = VK_NULL_HANDLE;
    }
}

VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (nativeStructure != VK_NULL_HANDLE) {
        vkDestroyAccelerationStructureKHR(device->nativeDevice, nativeStructure, nullptr);
    }
}

} // namespace drenn
