/*
 * Turns a descriptor set description into per-descriptor heap offsets, reserves the heap space
 * those offsets assume, and maps a descriptor index to its final heap slot. Building counts views
 * and samplers separately, reserving asks each heap for exactly those counts, and locating adds
 * the reserved start to the stored offset. All three steps must therefore work from the same
 * layout.
 */
#include "d3d12/d3d12_descriptor_set_layout.h"

#include <algorithm>
#include <cstdio>

namespace drenn {

namespace {

bool usesSamplerHeap(const RenderDescriptorRange& range) {
    return range.type == RenderDescriptorRangeType::SAMPLER && range.immutableSampler == nullptr;
}

} // namespace

D3D12DescriptorSetLayout buildD3D12DescriptorSetLayout(const RenderDescriptorSetDesc& desc) {
    D3D12DescriptorSetLayout layout;
    const uint32_t rangeCount = desc.descriptorRanges != nullptr ? desc.descriptorRangesCount : 0;
    // A boundless last range is held back from the loop because it gets a single entry however
    // many descriptors it spans. With no ranges nothing is held back, which keeps the subtraction
    // from wrapping.
    const uint32_t fixedRanges = desc.lastRangeIsBoundless && rangeCount > 0 ? rangeCount - 1 : rangeCount;
    for (uint32_t r = 0; r < fixedRanges; r++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[r];
        for (uint32_t i = 0; i < range.count; i++) {
            layout.descriptorTypes.push_back(range.type);
            layout.immutableSamplers.push_back(range.type == RenderDescriptorRangeType::SAMPLER &&
                                               range.immutableSampler != nullptr);
            if (usesSamplerHeap(range)) {
                layout.descriptorHeapOffsets.push_back(layout.samplerCount++);
            } else if (layout.immutableSamplers.back()) {
                // An immutable sampler still gets an entry so that the three vectors stay
                // parallel, but the counter does not move. Its offset is a placeholder that
                // locateD3D12Descriptor returns without reading.
                layout.descriptorHeapOffsets.push_back(layout.viewCount);
            } else {
                layout.descriptorHeapOffsets.push_back(layout.viewCount++);
            }
        }
    }
    if (fixedRanges < rangeCount) {
        const RenderDescriptorRange& range = desc.descriptorRanges[fixedRanges];
        uint32_t& counter = usesSamplerHeap(range) ? layout.samplerCount : layout.viewCount;
        layout.descriptorTypes.push_back(range.type);
        layout.immutableSamplers.push_back(false);
        layout.descriptorHeapOffsets.push_back(counter);
        // Two textures, one sampler and a boundless texture range of size 100 give the offsets 0,
        // 1, 0, 2 and a viewCount of 102.
        counter += desc.boundlessRangeSize;
    }
    if (!layout.descriptorTypes.empty()) layout.lastEntryIndex = uint32_t(layout.descriptorTypes.size() - 1);
    return layout;
}

bool reserveD3D12DescriptorSet(const D3D12DescriptorSetLayout& layout, D3D12RangeAllocator& viewHeap,
                               D3D12RangeAllocator& samplerHeap, D3D12DescriptorAllocation& views,
                               D3D12DescriptorAllocation& samplers) {
    views = {};
    samplers = {};
    if (layout.viewCount > 0) {
        const uint32_t offset = viewHeap.allocate(layout.viewCount);
        if (offset == D3D12RangeAllocator::Invalid) {
            std::fputs("Allocator was unable to find free space for the set.", stderr);
            return false;
        }
        views = {offset, layout.viewCount};
    }
    if (layout.samplerCount > 0) {
        const uint32_t offset = samplerHeap.allocate(layout.samplerCount);
        if (offset == D3D12RangeAllocator::Invalid) {
            std::fputs("Allocator was unable to find free space for the set.", stderr);
            // A set with views but no samplers would bind a sampler table it does not have.
            viewHeap.release(views.offset, views.count);
            views = {};
            return false;
        }
        samplers = {offset, layout.samplerCount};
    }
    return true;
}

std::optional<D3D12DescriptorSlot> locateD3D12Descriptor(const D3D12DescriptorSetLayout& layout,
                                                         const D3D12DescriptorAllocation& views,
                                                         const D3D12DescriptorAllocation& samplers, uint32_t index) {
    if (layout.descriptorTypes.empty()) return std::nullopt;
    const uint32_t entry = std::min(index, layout.lastEntryIndex);
    const RenderDescriptorRangeType type = layout.descriptorTypes[entry];
    if (layout.immutableSamplers[entry]) return std::nullopt;
    const bool inSamplerHeap = type == RenderDescriptorRangeType::SAMPLER;
    const D3D12DescriptorAllocation& allocation = inSamplerHeap ? samplers : views;
    // An index past the last entry is clamped to it and the excess added back, in 64 bits so that
    // a huge index cannot wrap into range. With offsets 0, 1, 0, 2 and 102 views, index 10 uses
    // entry 3 and gives 2 + 7 = 9; index 102 gives 101, the last slot, and 103 is refused.
    const uint64_t offset = uint64_t(layout.descriptorHeapOffsets[entry]) + (index - entry);
    if (offset >= allocation.count) return std::nullopt;
    return D3D12DescriptorSlot{type, inSamplerHeap, allocation.offset + uint32_t(offset)};
}

} // namespace drenn
