/*
 * Computes how texture data of a given format and size is laid out at an offset in a buffer.
 */
#include "d3d12/d3d12_copy_locations.h"

#include "d3d12/d3d12_format.h"

namespace drenn {

D3D12_PLACED_SUBRESOURCE_FOOTPRINT d3d12PlacedFootprint(RenderFormat format, uint32_t width, uint32_t height,
                                                        uint32_t depth, uint32_t rowWidth, uint64_t offset) {
    const uint32_t bytes = RenderFormatBytes(format);
    D3D12_SUBRESOURCE_FOOTPRINT footprint = {toDXGIFormat(format), width, height, depth, bytes * rowWidth};
    if (RenderFormatIsBlockCompressed(format)) {
        // With 8 bytes per block, a 10 by 6 image becomes 12 by 8, and a rowWidth of 128 gives 32
        // blocks, a pitch of 256 bytes.
        footprint.Width = (width + 3) / 4 * 4;
        footprint.Height = (height + 3) / 4 * 4;
        footprint.RowPitch = bytes * ((rowWidth + 3) / 4);
    }
    return {offset, footprint};
}

} // namespace drenn
