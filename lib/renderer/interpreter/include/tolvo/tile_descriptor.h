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

// The set-texture-image state (and the shape of the colour image).
struct TextureImage {
    uint32_t address = 0;
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0;

    bool operator==(const TextureImage &) const = default;
};

} // namespace Tolvo
