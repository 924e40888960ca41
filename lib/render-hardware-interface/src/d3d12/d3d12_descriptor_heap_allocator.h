#pragma once
// One of the device's four descriptor heaps, handing out contiguous descriptor ranges.
#include "d3d12/d3d12_common.h"
#include "d3d12/d3d12_range_allocator.h"

#include <optional>

namespace drenn {

struct D3D12Device;

enum class D3D12HeapKind : uint32_t { VIEW = 0, SAMPLER = 1, RENDER_TARGET = 2, DEPTH_TARGET = 3 };

struct D3D12DescriptorHeapAllocator {
    ID3D12DescriptorHeap* nativeHeap = nullptr;
    uint32_t heapSize = 0;
    D3D12Device* device = nullptr;
    D3D12_CPU_DESCRIPTOR_HANDLE cpuStart = {};
    D3D12_GPU_DESCRIPTOR_HANDLE gpuStart = {};
    uint32_t handleIncrement = 0;
    // Of size 0 when the heap could not be created, so that every allocation fails.
    std::optional<D3D12RangeAllocator> ranges;

    D3D12DescriptorHeapAllocator(D3D12Device* device, uint32_t size, D3D12HeapKind kind);
    ~D3D12DescriptorHeapAllocator();
    // The first of count contiguous descriptors, or D3D12RangeAllocator::Invalid.
    uint32_t allocate(uint32_t count) { return ranges->allocate(count); }
    void release(uint32_t offset, uint32_t count) { ranges->release(offset, count); }
    D3D12_CPU_DESCRIPTOR_HANDLE getCPUHandleAt(uint32_t index) const;
    D3D12_GPU_DESCRIPTOR_HANDLE getGPUHandleAt(uint32_t index) const;
};

} // namespace drenn
