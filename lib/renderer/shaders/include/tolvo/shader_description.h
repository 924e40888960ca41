#pragma once

// The draw state a raster shader is specialised on: the RDP combiner and other-mode words and the
// frame state's flag bits, 20 bytes without gaps.

#include <cstdint>

namespace Tolvo {

struct ShaderDescription {
    uint32_t colorCombinerL = 0;
    uint32_t colorCombinerH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t flags = 0;

    bool operator==(const ShaderDescription &) const = default;
};
static_assert(sizeof(ShaderDescription) == 20);

} // namespace Tolvo
