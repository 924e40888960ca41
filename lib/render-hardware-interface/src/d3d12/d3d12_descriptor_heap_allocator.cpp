/*
 * Creates one native descriptor heap and turns indices in it into CPU and GPU handles by stepping
 * from the start handles.
 */
#include "d3d12/d3d12_descriptor_heap_allocator.h"

#include "d3d12/d3d12_device.h"

namespace drenn {

D3D12DescriptorHeapAllocator::D3D12DescriptorHeapAllocator(D3D12Device* device, uint32_t size, D3D12HeapKind kind)
    : heapSize(size), device(device) {
    // Indexed by the numeric value of the kind, so the order must follow D3D12HeapKind.
    static constexpr D3D12_DESCRIPTOR_HEAP_TYPE Types[] = {
        D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, D3D12_DESCRIPTOR_HEAP_TYPE_RTV,
        D3D12_DESCRIPTOR_HEAP_TYPE_DSV};
    const D3D12_DESCRIPTOR_HEAP_TYPE type = Types[uint32_t(kind)];
    // Direct3D 12 accepts the shader-visible flag only on view and sampler heaps; render-target
    // and depth heaps are used through CPU handles alone.
    const bool shaderVisible = kind == D3D12HeapKind::VIEW || kind == D3D12HeapKind::SAMPLER;
    handleIncrement = device->nativeDevice->GetDescriptorHandleIncrementSize(type);
    const D3D12_DESCRIPTOR_HEAP_DESC desc = {
        .Type = type,
        .NumDescriptors = size,
        .Flags = shaderVisible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE,
        .NodeMask = 0,
    };
    nativeHeap = createD3D12Object<ID3D12DescriptorHeap>("CreateDescriptorHeap", [&](ID3D12DescriptorHeap** heap) {
        return device->nativeDevice->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap));
    });
    if (nativeHeap == nullptr) {
        ranges.emplace(0);
        return;
    }
    // Records come back through a pointer in the COM calling convention MinGW-w64 uses.
    nativeHeap->GetCPUDescriptorHandleForHeapStart(&cpuStart);
    // Heaps that are not shader-visible have no GPU handles, so gpuStart stays zero and
    // getGPUHandleAt has no meaning for them.
    if (shaderVisible) nativeHeap->GetGPUDescriptorHandleForHeapStart(&gpuStart);
    ranges.emplace(size);
}

D3D12DescriptorHeapAllocator::~D3D12DescriptorHeapAllocator() { releaseD3D12(nativeHeap); }

D3D12_CPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::getCPUHandleAt(uint32_t index) const {
    // With an increment of 32, index 3 lies 96 bytes past the start. The index is not checked
    // against heapSize.
    return {cpuStart.ptr + SIZE_T(index) * handleIncrement};
}

D3D12_GPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::getGPUHandleAt(uint32_t index) const {
    // Widening the index first keeps the product from wrapping at 32 bits.
    return {gpuStart.ptr + UINT64(index) * handleIncrement};
}

} // namespace drenn
