/*
 * Takes a framebuffer's descriptors from two range allocators, one for colour and one for depth,
 * and gives them back. Reserving is all or nothing: a failure part-way hands the partial result to
 * the release function, which also empties the caller's indices.
 */
#include "d3d12/d3d12_framebuffer_descriptors.h"

#include <cstdio>

namespace drenn {

bool reserveD3D12FramebufferDescriptors(D3D12RangeAllocator& renderTargets, D3D12RangeAllocator& depthTargets,
                                        uint32_t colorCount, bool depth, std::vector<uint32_t>& colorIndices,
                                        uint32_t& depthIndex) {
    // Earlier contents are overwritten without being released, so the caller must release them
    // first.
    colorIndices.clear();
    depthIndex = D3D12NoDescriptor;
    bool reserved = true;
    for (uint32_t i = 0; i < colorCount && reserved; i++) {
        const uint32_t index = renderTargets.allocate(1);
        reserved = index != D3D12RangeAllocator::Invalid;
        // A failed index is not stored. With three colours and room for two, both stored indices
        // are released and the result is false.
        if (reserved) colorIndices.push_back(index);
    }
    if (reserved && depth) {
        depthIndex = depthTargets.allocate(1);
        reserved = depthIndex != D3D12RangeAllocator::Invalid;
    }
    if (!reserved) {
        std::fputs("Allocator was unable to find free space for the set.", stderr);
        releaseD3D12FramebufferDescriptors(renderTargets, depthTargets, colorIndices, depthIndex);
    }
    return reserved;
}

void releaseD3D12FramebufferDescriptors(D3D12RangeAllocator& renderTargets, D3D12RangeAllocator& depthTargets,
                                        std::vector<uint32_t>& colorIndices, uint32_t& depthIndex) {
    for (uint32_t index : colorIndices) renderTargets.release(index, 1);
    colorIndices.clear();
    if (depthIndex != D3D12NoDescriptor) depthTargets.release(depthIndex, 1);
    // Reset, so that a second call releases nothing.
    depthIndex = D3D12NoDescriptor;
}

} // namespace drenn
