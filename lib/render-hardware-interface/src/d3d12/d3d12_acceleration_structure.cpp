#include "d3d12/d3d12_acceleration_structure.h"

#include "d3d12/d3d12_buffer.h"

namespace drenn {

D3D12AccelerationStructure::D3D12AccelerationStructure(D3D12Device* device, const RenderAccelerationStructureDesc& desc)
    : device(device), buffer(static_cast<const D3D12Buffer*>(desc.buffer.ref)), offset(desc.buffer.offset),
      size(desc.size), type(desc.type) {}

uint64_t D3D12AccelerationStructure::getAddress() const {
    return buffer != nullptr ? buffer->getDeviceAddress() + offset : 0;
}

} // namespace drenn
