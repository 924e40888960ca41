#pragma once

// The draw state a raster shader is specialised on: the RDP combiner and other-mode words and the
// frame state's flag bits, 20 bytes without gaps.

#include <cstddef>
#include <cstdint>

namespace Tolvo {

struct ShaderDescription {
    uint32_t colorCombinerL = 0;
    uint32_t colorCombinerH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t flags = 0;

    // XXH3-64, seed 0, over the 20 bytes as they lie in memory: the key of the raster shader cache.
    uint64_t hash() const;

    bool operator==(const ShaderDescription &) const = default;
};
static_assert(sizeof(ShaderDescription) == 20);

} // namespace Tolvo
