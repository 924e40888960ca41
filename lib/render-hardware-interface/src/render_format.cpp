/*
 * Maps each format value to its size in bytes through a table built at compile time.
 */
#include "drenn/render_format.h"

#include <array>

namespace drenn {

namespace {

// Uncompressed entries count bytes per texel, while block-compressed ones count bytes per 4x4
// block, so a BC1 block of 16 texels gives 8.
constexpr std::array<uint8_t, RenderFormatCount> FormatBytes = [] {
    std::array<uint8_t, RenderFormatCount> bytes{};
    auto fill = [&](uint32_t first, uint32_t last, uint8_t size) {
        for (uint32_t i = first; i <= last; i++) bytes[i] = size;
    };
    fill(0, 0, 1);
    fill(1, 4, 16);
    fill(5, 8, 12);
    fill(9, 14, 8);
    fill(15, 18, 8);
    fill(19, 30, 4);
    fill(31, 32, 4);
    fill(33, 33, 8);
    fill(34, 36, 4);
    fill(37, 48, 2);
    fill(49, 53, 1);
    fill(54, 56, 8);   // BC1
    fill(57, 62, 16);  // BC2, BC3
    fill(63, 65, 8);   // BC4
    fill(66, 74, 16);  // BC5, BC6H, BC7
    return bytes;
}();

} // namespace

uint32_t RenderFormatBytes(RenderFormat format) {
    const auto value = static_cast<uint32_t>(format);
    // Values past the table return 1 instead of reading out of bounds.
    return value < RenderFormatCount ? FormatBytes[value] : 1;
}

} // namespace drenn
