/*
 * Decodes fixed-layout records from memory whose 32-bit words are already in host order, so
 * smaller fields sit at mirrored offsets within their word.
 */
#include "tolvo/s2dex_records.h"

#include <cstring>

namespace Tolvo {

static uint32_t word(const uint8_t *bytes, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}

// With an even offset, the XOR swaps the halves of a word: offset 8 reads bytes 10 and 11.
static uint16_t half(const uint8_t *bytes, uint32_t offset) {
    uint16_t value;
    std::memcpy(&value, bytes + (offset ^ 2), 2);
    return value;
}

ObjectTexture ObjectTexture::read(const uint8_t *b) {
    ObjectTexture t;
    t.type = word(b, 0);
    t.image = word(b, 4);
    t.tmem = half(b, 8);
    t.tsize = half(b, 10);
    t.tline = half(b, 12);
    t.sid = half(b, 14);
    t.flag = word(b, 16);
    t.mask = word(b, 20);
    return t;
}

// Needs 36 readable bytes at b.
Background Background::read(const uint8_t *b) {
    Background g;
    g.imageX = half(b, 0);
    g.imageW = half(b, 2);
    // The cast keeps the sign: 0xFFFC becomes -4, not 65532.
    g.frameX = int16_t(half(b, 4));
    g.frameW = half(b, 6);
    g.imageY = half(b, 8);
    g.imageH = half(b, 10);
    g.frameY = int16_t(half(b, 12));
    g.frameH = half(b, 14);
    g.imagePtr = word(b, 16);
    g.imageLoad = half(b, 20);
    // Single bytes mirror with 3: 22 becomes 21.
    g.imageFmt = b[22 ^ 3];
    g.imageSiz = b[23 ^ 3];
    g.imagePal = half(b, 24);
    g.imageFlip = half(b, 26);
    // scaleW and scaleH below decode these same four bytes.
    g.tmemW = half(b, 28);
    g.tmemH = half(b, 30);
    g.scaleW = half(b, 28);
    g.scaleH = half(b, 30);
    g.imageYorig = int32_t(word(b, 32));
    return g;
}

} // namespace Tolvo
