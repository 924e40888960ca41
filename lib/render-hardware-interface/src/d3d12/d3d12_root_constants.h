#pragma once
// Push constants as root constants: 32-bit values written into one range's root parameter.
#include <algorithm>
#include <cstdint>

namespace drenn {

struct D3D12RootConstantWrite {
    uint32_t destOffset = 0;  // in 32-bit values
    uint32_t valueCount = 0;  // 0: nothing to write
};

// size bytes at byte offset of a range of rangeSize bytes, size 0 meaning the rest of the range;
// never past the range's last value, which would spill into the next root parameter.
inline D3D12RootConstantWrite d3d12RootConstantWrite(uint32_t rangeSize, uint32_t offset, uint32_t size) {
    const uint32_t rangeValues = (rangeSize + 3) / 4;
    const uint32_t destOffset = (offset + 3) / 4;
    if (offset >= rangeSize || destOffset >= rangeValues) return {};
    const uint32_t bytes = size == 0 ? rangeSize - offset : size;
    return {destOffset, std::min((bytes + 3) / 4, rangeValues - destOffset)};
}

} // namespace drenn
