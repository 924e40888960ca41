/*
 * Locates an acceleration structure within its buffer and prepares the part of the native build
 * inputs that does not depend on the geometry or instances. Neither step allocates GPU memory.
 */
#include "d3d12/d3d12_acceleration_structure.h"

#include "d3d12/d3d12_buffer.h"

namespace drenn {

// The cast is unchecked, so desc.buffer.ref must be null or a buffer of this back end. The buffer
// is borrowed and has to outlive this object.
D3D12AccelerationStructure::D3D12AccelerationStructure(D3D12Device* device, const RenderAccelerationStructureDesc& desc)
    : device(device), buffer(static_cast<const D3D12Buffer*>(desc.buffer.ref)), offset(desc.buffer.offset),
      size(desc.size), type(desc.type) {}

// A buffer at 0x10000 with offset 0x200 gives 0x10200. Without a buffer the result is 0, whatever
// the offset.
uint64_t D3D12AccelerationStructure::getAddress() const {
    return buffer != nullptr ? buffer->getDeviceAddress() + offset : 0;
}

D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS d3d12BuildInputs(
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE type, uint32_t count, bool preferFastBuild, bool preferFastTrace) {
    uint32_t flags = 0;
    if (preferFastBuild) flags |= D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD;
    if (preferFastTrace) flags |= D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE;
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
    inputs.Type = type;
    inputs.Flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS(flags);
    // Counts geometries for a bottom-level structure and instances for a top-level one.
    inputs.NumDescs = count;
    // ARRAY means that the descriptions lie one after another, not behind an array of pointers.
    inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    return inputs;
}

} // namespace drenn
