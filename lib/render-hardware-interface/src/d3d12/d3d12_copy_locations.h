#pragma once
// Texture-copy locations: subresource indices and placed footprints in buffers.
#include "d3d12/d3d12_common.h"
#include "drenn/render_format.h"

namespace drenn {

inline UINT d3d12SubresourceIndex(uint32_t mipLevel, uint32_t arrayIndex, uint32_t mipLevels) {
    return mipLevel + arrayIndex * mipLevels;
}

// Block-compressed formats round width and height up to whole 4x4 blocks and pitch rows by
// blocks; the others pitch rows by texels.
D3D12_PLACED_SUBRESOURCE_FOOTPRINT d3d12PlacedFootprint(RenderFormat format, uint32_t width, uint32_t height,
                                                        uint32_t depth, uint32_t rowWidth, uint64_t offset);

} // namespace drenn
