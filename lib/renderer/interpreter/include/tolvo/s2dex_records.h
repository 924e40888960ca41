#pragma once

// The console's two-dimensional microcode records, read from host-order words (16-bit fields
// at byte offset XOR 2, bytes at XOR 3).

#include <cstdint>

namespace Tolvo {

// uObjTxtr: an object texture load.
struct ObjectTexture {
    uint32_t type = 0;
    uint32_t image = 0;
    uint16_t tmem = 0;
    uint16_t tsize = 0;
    uint16_t tline = 0;
    uint16_t sid = 0;
    uint32_t flag = 0;
    uint32_t mask = 0;

    static constexpr uint32_t Bytes = 24;
    static ObjectTexture read(const uint8_t *bytes);
};

// uObjBg, with the fields of its copied form (tmemW, tmemH) and of its scaled form (scaleW,
// scaleH, imageYorig) over the same bytes.
struct Background {
    uint16_t imageX = 0;
    uint16_t imageW = 0;
    int16_t frameX = 0;
    uint16_t frameW = 0;
    uint16_t imageY = 0;
    uint16_t imageH = 0;
    int16_t frameY = 0;
    uint16_t frameH = 0;
    uint32_t imagePtr = 0;
    uint16_t imageLoad = 0;
    uint8_t imageFmt = 0;
    uint8_t imageSiz = 0;
    uint16_t imagePal = 0;
    uint16_t imageFlip = 0;
    uint16_t tmemW = 0;
    uint16_t tmemH = 0;
    uint16_t scaleW = 0;
    uint16_t scaleH = 0;
    int32_t imageYorig = 0;

    static constexpr uint32_t Bytes = 40;
    static Background read(const uint8_t *bytes);
};

} // namespace Tolvo
