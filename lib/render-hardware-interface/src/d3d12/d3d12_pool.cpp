/*
 * Creates a memory pool from a pool description and makes buffers and textures that are placed
 * through it. The constructor translates heap type, restrictions and block counts for the device's
 * allocator; the two create methods pass this pool on to the new resource.
 */
#include "d3d12/d3d12_pool.h"

#include "d3d12/d3d12_buffer.h"
#include "d3d12/d3d12_device.h"
#include "d3d12/d3d12_format.h"
#include "d3d12/d3d12_memory_allocator.h"
#include "d3d12/d3d12_texture.h"

namespace drenn {

D3D12Pool::D3D12Pool(D3D12Device* device, const RenderPoolDesc& desc, bool isUma) : device(device), desc(desc) {
    D3D12MemoryPoolDesc poolDesc = {
        .heapProperties = {.Type = toD3D12HeapType(desc.heapType)},
        .heapFlags = desc.allowOnlyBuffers ? D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS : D3D12_HEAP_FLAG_NONE,
        .minBlockCount = desc.minBlockCount,
        .maxBlockCount = desc.maxBlockCount,
        .linearAlgorithm = desc.useLinearAlgorithm,
    };
    // The call replaces the whole heapProperties struct, including the type set above, so it has
    // to come before createPool.
    if (isUma && desc.heapType == RenderHeapType::GPU_UPLOAD) {
        // On unified memory an upload heap's custom properties give device-local, CPU-written memory.
        device->nativeDevice->GetCustomHeapProperties(&poolDesc.heapProperties, 0, D3D12_HEAP_TYPE_UPLOAD);
    }
    const HRESULT result = device->memoryAllocator->createPool(poolDesc, allocatorPool);
    if (FAILED(result)) printD3D12Failure("CreatePool", result);
}

// Defaulted here because the unique_ptr needs the complete D3D12MemoryPool, which the header only
// forward-declares.
D3D12Pool::~D3D12Pool() = default;

std::unique_ptr<RenderBuffer> D3D12Pool::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<D3D12Buffer>(device, this, desc);
}

std::unique_ptr<RenderTexture> D3D12Pool::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<D3D12Texture>(device, this, desc);
}

} // namespace drenn
