#pragma once
// Where the descriptors of a set live in the view and sampler heaps. Root signatures give each
// set's tables the same offsets (d3d12_root_signature_layout.h), so a set's two heap ranges bind
// directly as its two tables.
#include "d3d12/d3d12_range_allocator.h"
#include "drenn/render_descs.h"

#include <optional>
#include <vector>

namespace drenn {

struct D3D12DescriptorSetLayout {
    // One entry per descriptor in range order; a boundless last range has one entry.
    std::vector<RenderDescriptorRangeType> descriptorTypes;
    // Each entry's offset from the start of the set's range in the heap its type uses.
    std::vector<uint32_t> descriptorHeapOffsets;
    // Entries of immutable samplers: static samplers of the root signature, without a heap slot.
    std::vector<bool> immutableSamplers;
    uint32_t lastEntryIndex = 0;
    uint32_t viewCount = 0;     // descriptors the set needs in the view heap
    uint32_t samplerCount = 0;  // and in the sampler heap
};

D3D12DescriptorSetLayout buildD3D12DescriptorSetLayout(const RenderDescriptorSetDesc& desc);

struct D3D12DescriptorAllocation {
    uint32_t offset = 0;
    uint32_t count = 0;  // 0: nothing reserved
};

// Reserves the set's ranges in the two heaps. When either heap has no room, prints
// "Allocator was unable to find free space for the set." and leaves both allocations empty,
// so the set is neither written nor bound.
bool reserveD3D12DescriptorSet(const D3D12DescriptorSetLayout& layout, D3D12RangeAllocator& viewHeap,
                               D3D12RangeAllocator& samplerHeap, D3D12DescriptorAllocation& views,
                               D3D12DescriptorAllocation& samplers);

struct D3D12DescriptorSlot {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    bool inSamplerHeap = false;
    uint32_t heapIndex = 0;
};

// The type and heap index of descriptor index; none when the index falls outside what the set
// reserved (a set whose reservation failed, an immutable sampler, past the boundless range).
std::optional<D3D12DescriptorSlot> locateD3D12Descriptor(const D3D12DescriptorSetLayout& layout,
                                                         const D3D12DescriptorAllocation& views,
                                                         const D3D12DescriptorAllocation& samplers, uint32_t index);

} // namespace drenn
