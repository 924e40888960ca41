#pragma once

#include <cstdint>

namespace Tolvo {

// One of the RDP's eight tile descriptors; coordinates in 10.2 fixed point, line and tmem in
// 64-bit TMEM words.
struct TileDescriptor {
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t line = 0;
    uint16_t tmem = 0;
    uint8_t palette = 0;
    uint8_t cms = 0;
    uint8_t cmt = 0;
    uint8_t masks = 0;
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;

    bool operator==(const TileDescriptor &) const = default;
};

// TMEM keeps 32-bit RGBA and YUV texels split over its two 2 KiB halves: red and green, or the U
// and V a texel pair shares, in the lower half; blue and alpha, or the two Y, at the same place
// in the upper half.
inline bool isYUV16(const TileDescriptor &t) {
    return t.fmt == 1 && t.siz == 2;
}
inline bool splitsTMEM(const TileDescriptor &t) {
    return (t.fmt == 0 && t.siz == 3) || isYUV16(t);
}

// The set-texture-image state (and the shape of the colour image).
struct TextureImage {
    uint32_t address = 0;
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0;

    bool operator==(const TextureImage &) const = default;
};

} // namespace Tolvo
