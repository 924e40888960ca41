/*
 * Translates acceleration structure descriptions into Vulkan records and owns the native structure
 * handle. The two free functions turn build preferences and triangle meshes into the flags and
 * geometry that a build command takes. The class only creates a structure inside a buffer supplied
 * by the caller; filling it needs a separate build command.
 */
#include "vulkan/vulkan_acceleration_structure.h"

#include "drenn/render_buffer.h"
#include "render_backend_records.h"
#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_format.h"


namespace drenn {

// With neither preference set the result is 0, which leaves the trade-off to the driver. Vulkan
// forbids both bits together, so callers should set one at most.
VkBuildAccelerationStructureFlagsKHR vulkanBuildFlags(bool preferFastBuild, bool preferFastTrace) {
    VkBuildAccelerationStructureFlagsKHR flags = 0;
    if (preferFastBuild) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    if (preferFastTrace) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    return flags;
}

VkAccelerationStructureGeometryKHR vulkanGeometryRecord(const RenderBottomLevelASMesh& mesh, uint32_t& primitiveCount) {
    // maxVertex is the highest index a triangle may use, not a count: 24 vertices give 23.
    VkAccelerationStructureGeometryTrianglesDataKHR triangles = {
        .sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR,
        .vertexFormat = toVkFormat(mesh.vertexFormat),
        .vertexData = {.deviceAddress = renderReferenceAddress(mesh.vertexBuffer)},
        .vertexStride = mesh.vertexStride,
        .maxVertex = mesh.vertexCount - 1,
    };
    switch (mesh.indexFormat) {
    case RenderFormat::R32_UINT: triangles.indexType = VK_INDEX_TYPE_UINT32; break;
    case RenderFormat::R16_UINT: triangles.indexType = VK_INDEX_TYPE_UINT16; break;
    case RenderFormat::R8_UINT: triangles.indexType = VK_INDEX_TYPE_UINT8_EXT; break;
    default: triangles.indexType = VK_INDEX_TYPE_MAX_ENUM; break;
    }
    if (mesh.indexBuffer.ref != nullptr) {
        triangles.indexData.deviceAddress = renderReferenceAddress(mesh.indexBuffer);
        // Three indices make a triangle, so 36 indices give 12 primitives.
        primitiveCount = mesh.indexCount / 3;
    } else {
        // Replaces whatever the switch chose, so the mesh's index format has no effect without an
        // index buffer. Vertices are then taken in threes: 100 of them give 33 triangles and the
        // last one is unused.
        triangles.indexType = VK_INDEX_TYPE_NONE_KHR;
        primitiveCount = mesh.vertexCount / 3;
    }
    // Any-hit shaders run at most once per triangle for a ray. An opaque mesh skips them unless
    // the ray or instance overrides that.
    VkGeometryFlagsKHR flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
    if (mesh.isOpaque) flags |= VK_GEOMETRY_OPAQUE_BIT_KHR;
    return {
        .sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR,
        .geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR,
        .geometry = {.triangles = triangles},
        .flags = flags,
    };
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
    // The structure occupies desc.size bytes of the buffer from this offset, which Vulkan requires
    // to be a multiple of 256.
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
        // A failed creation still leaves a constructed object; the null handle marks it and keeps
        // the destructor from destroying anything.
        nativeStructure = VK_NULL_HANDLE;
    }
}

VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (nativeStructure != VK_NULL_HANDLE) {
        // Only the handle is released. The buffer behind it belongs to the caller and has to
        // outlive the structure, as does the device.
        vkDestroyAccelerationStructureKHR(device->nativeDevice, nativeStructure, nullptr);
    }
}

} // namespace drenn
