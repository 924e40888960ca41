#pragma once
#include "drenn/render_acceleration_structure.h"
#include "drenn/render_descs.h"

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

} // namespace drenn
