/*
 * Places a GPU buffer through the device's memory allocator and exposes it for CPU mapping, naming
 * and address queries. The constructor derives the resource description, heap type and first
 * resource state from the buffer description. If creation fails, nativeResource stays null; map,
 * unmap, setName and getDeviceAddress test for that and do nothing or return null or 0.
 */
#include "d3d12/d3d12_buffer.h"

#include "d3d12/d3d12_device.h"
#include "d3d12/d3d12_format.h"
#include "d3d12/d3d12_memory_allocator.h"
#include "d3d12/d3d12_pool.h"
#include "d3d12/d3d12_resource_descs.h"

namespace drenn {

D3D12Buffer::D3D12Buffer(D3D12Device* device, D3D12Pool* pool, const RenderBufferDesc& desc)
    : resourceStates(d3d12BufferInitialState(desc)), device(device), pool(pool), desc(desc) {
    const D3D12_RESOURCE_DESC resourceDesc = d3d12BufferResourceDesc(desc);
    const D3D12AllocationDesc allocationDesc = {
        .committed = desc.committed,
        .heapType = toD3D12HeapType(desc.heapType),
        .pool = pool != nullptr ? pool->allocatorPool.get() : nullptr,
    };
    const HRESULT result = device->memoryAllocator->createResource(allocationDesc, resourceDesc, resourceStates, nullptr,
                                                                   allocation, &nativeResource);
    if (FAILED(result)) {
        printD3D12Failure("CreateResource", result);
        nativeResource = nullptr;
    }
}

D3D12Buffer::~D3D12Buffer() {
    // The resource goes before the allocation whose memory backs it.
    releaseD3D12(nativeResource);
    allocation.reset();
}

void* D3D12Buffer::map(uint32_t subresource, const RenderRange* readRange) {
    if (nativeResource == nullptr) return nullptr;
    // A null readRange reaches Map as null, which tells Direct3D 12 that the CPU may read the
    // whole subresource; an empty range such as 0 to 0 means it reads nothing.
    const D3D12_RANGE range = readRange != nullptr ? D3D12_RANGE{SIZE_T(readRange->begin), SIZE_T(readRange->end)}
                                                   : D3D12_RANGE{};
    void* data = nullptr;
    if (FAILED(nativeResource->Map(subresource, readRange != nullptr ? &range : nullptr, &data))) return nullptr;
    return data;
}

void D3D12Buffer::unmap(uint32_t subresource, const RenderRange* writtenRange) {
    if (nativeResource == nullptr) return;
    const D3D12_RANGE range = writtenRange != nullptr
                                  ? D3D12_RANGE{SIZE_T(writtenRange->begin), SIZE_T(writtenRange->end)}
                                  : D3D12_RANGE{};
    // A null writtenRange means the CPU may have written the whole subresource, while begin equal
    // to end means it wrote nothing.
    nativeResource->Unmap(subresource, writtenRange != nullptr ? &range : nullptr);
}

std::unique_ptr<RenderBufferFormattedView> D3D12Buffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<D3D12BufferFormattedView>(this, format);
}

void D3D12Buffer::setName(const std::string& name) {
    if (nativeResource != nullptr) setD3D12ObjectName(nativeResource, name);
}

uint64_t D3D12Buffer::getDeviceAddress() const {
    return nativeResource != nullptr ? nativeResource->GetGPUVirtualAddress() : 0;
}

} // namespace drenn
