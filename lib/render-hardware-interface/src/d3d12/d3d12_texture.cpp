/*
 * Creates textures and describes views of them. A texture either allocates its resource through
 * the device's memory allocator or starts without one and is given a resource by its swap chain;
 * whether it has an allocation decides who releases the resource. Views resolve their mip and
 * array range once, at construction.
 */
#include "d3d12/d3d12_texture.h"

#include "d3d12/d3d12_device.h"
#include "d3d12/d3d12_format.h"
#include "d3d12/d3d12_memory_allocator.h"
#include "d3d12/d3d12_pool.h"
#include "d3d12/d3d12_resource_descs.h"

namespace drenn {

// The pointer to the clear value is dropped, because the copied description may outlive the value
// it points to.
D3D12Texture::D3D12Texture(D3D12Device* device, const RenderTextureDesc& desc) : device(device), desc(desc) {
    this->desc.optimizedClearValue = nullptr;
}

D3D12Texture::D3D12Texture(D3D12Device* device, D3D12Pool* pool, const RenderTextureDesc& desc)
    : device(device), pool(pool), desc(desc) {
    const D3D12_RESOURCE_DESC resourceDesc = d3d12TextureResourceDesc(desc);
    D3D12_CLEAR_VALUE clearValue = {};
    // Tests the parameter, not the member of the same name, which loses its pointer just below.
    // The same holds for the argument of createResource, so both agree on whether a clear value
    // exists.
    if (desc.optimizedClearValue != nullptr) clearValue = d3d12ClearValue(*desc.optimizedClearValue);
    // The caller's clear value is read here only.
    this->desc.optimizedClearValue = nullptr;
    const D3D12AllocationDesc allocationDesc = {
        .committed = desc.committed,
        .heapType = D3D12_HEAP_TYPE_DEFAULT,
        .pool = pool != nullptr ? pool->allocatorPool.get() : nullptr,
    };
    const HRESULT result = device->memoryAllocator->createResource(
        allocationDesc, resourceDesc, D3D12_RESOURCE_STATE_COMMON,
        desc.optimizedClearValue != nullptr ? &clearValue : nullptr, allocation, &nativeResource);
    if (FAILED(result)) {
        printD3D12Failure("CreateResource", result);
        // A failed creation shows as a null resource; the constructor throws nothing for it.
        nativeResource = nullptr;
    }
}

D3D12Texture::~D3D12Texture() {
    // Swap-chain textures have no allocation: their chain releases their resources.
    if (allocation != nullptr) {
        // The resource goes before the allocation, whose memory it may occupy.
        releaseD3D12(nativeResource);
        allocation.reset();
    }
}

std::unique_ptr<RenderTextureView> D3D12Texture::createTextureView(const RenderTextureViewDesc& desc) {
    return std::make_unique<D3D12TextureView>(this, desc);
}

void D3D12Texture::setName(const std::string& name) {
    if (nativeResource != nullptr) setD3D12ObjectName(nativeResource, name);
}

D3D12TextureView::D3D12TextureView(D3D12Texture* texture, const RenderTextureViewDesc& desc)
    : format(toDXGIViewFormat(toDXGIFormat(desc.format))), texture(texture), desc(desc), dimension(desc.dimension),
      componentMapping(d3d12ComponentMapping(desc.componentMapping)) {
    // Uses the texture's description as well as the view's, so for a swap-chain texture the
    // description must be current when the view is made.
    const D3D12ViewRange range = d3d12ViewRange(texture->desc, desc);
    mipLevels = range.mipLevels;
    mipSlice = range.mipSlice;
    arraySize = range.arraySize;
    arrayIndex = range.arrayIndex;
}

} // namespace drenn
