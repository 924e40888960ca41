#pragma once
// The render-target and depth-stencil descriptors of a framebuffer.
#include "d3d12/d3d12_range_allocator.h"

#include <vector>

namespace drenn {

inline constexpr uint32_t D3D12NoDescriptor = 0xFFFFFFFFu;

// Reserves one render-target descriptor per colour attachment and, with depth, one depth-stencil
// descriptor. When any cannot be had, prints "Allocator was unable to find free space for the
// set.", returns what it took and fails as a whole: a framebuffer missing one attachment would
// shift the later ones onto the wrong targets.
bool reserveD3D12FramebufferDescriptors(D3D12RangeAllocator& renderTargets, D3D12RangeAllocator& depthTargets,
                                        uint32_t colorCount, bool depth, std::vector<uint32_t>& colorIndices,
                                        uint32_t& depthIndex);
void releaseD3D12FramebufferDescriptors(D3D12RangeAllocator& renderTargets, D3D12RangeAllocator& depthTargets,
                                        std::vector<uint32_t>& colorIndices, uint32_t& depthIndex);

} // namespace drenn
