#pragma once
#include "drenn/render_acceleration_structure.h"
#include "drenn/render_descs.h"
#include "d3d12/d3d12_common.h"

namespace drenn {

struct D3D12Buffer;
struct D3D12Device;

// A buffer range: Direct3D 12 acceleration structures live in buffer memory.
struct D3D12AccelerationStructure final : RenderAccelerationStructure {
    D3D12Device* device = nullptr;
    const D3D12Buffer* buffer = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;

    D3D12AccelerationStructure(D3D12Device* device, const RenderAccelerationStructureDesc& desc);
    uint64_t getAddress() const;
};

// The build inputs shared by sizing and building: the caller points them at its geometries or
// instances.
D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS d3d12BuildInputs(
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE type, uint32_t count, bool preferFastBuild, bool preferFastTrace);

} // namespace drenn
