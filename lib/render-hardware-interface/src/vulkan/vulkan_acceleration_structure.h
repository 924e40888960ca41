#pragma once
#include "drenn/render_acceleration_structure.h"
#include "drenn/render_descs.h"
#include "vulkan/vulkan_common.h"

namespace drenn {

struct VulkanDevice;

struct VulkanAccelerationStructure final : RenderAccelerationStructure {
    VkAccelerationStructureKHR nativeStructure = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;

    VulkanAccelerationStructure(VulkanDevice* device, const RenderAccelerationStructureDesc& desc);
    ~VulkanAccelerationStructure() override;
};

// The build flags of the two preferences.
VkBuildAccelerationStructureFlagsKHR vulkanBuildFlags(bool preferFastBuild, bool preferFastTrace);

// The native triangle geometry of a mesh and the triangles it holds (from the indices when
// there is an index buffer, else from the vertices).
VkAccelerationStructureGeometryKHR vulkanGeometryRecord(const RenderBottomLevelASMesh& mesh, uint32_t& primitiveCount);

} // namespace drenn
