/*
 * Keeps the display processor's registers and tells State which kind of draw attribute a change
 * touched. The combiner, colour and scissor registers are small stacks whose live entry is at
 * count - 1: setters write it, a push duplicates it and a pop uncovers the one below. Their counts
 * must be at least one before a setter runs, which reset establishes. Colour and depth image
 * changes are only noted by their setters; checkFramebufferPair later closes the old pair and
 * opens the new one.
 */
#include "tolvo/rdp.h"

#include "tolvo/state.h"

#include <algorithm>
#include <cstring>

namespace Tolvo {

// Fills in how many 8-byte commands each opcode spans, which the raw stream loop uses to advance
// and to detect a command that was cut off.
RDP::RDP(State *state) : state(state) {
    for (uint32_t i = 0; i < 256; i++) {
        uint8_t length = 1;
        if (i >= 0x08 && i <= 0x0F) {
            // Four edge commands, 8 each for shade and texture, and 2 for depth: 0x08 spans 4,
            // 0x0C spans 12 and 0x0F spans 22. rawTriangle reads exactly this layout.
            length = 4 + ((i & 4) ? 8 : 0) + ((i & 2) ? 8 : 0) + ((i & 1) ? 2 : 0);
        }
        else if (i == 0x24 || i == 0x25) {
            length = 2;
        }
        commandLengths[i] = length;
    }
}

void RDP::reset() {
    // A count of one means that only the base entry exists. The entries above it need no clearing,
    // because a push overwrites them before they become live.
    combineCount = envCount = primCount = primDepthCount = blendCount = fogCount = fillCount = scissorCount = 1;
    std::fill(envColors[0], envColors[0] + 4, 0.0f);
    std::fill(primColors[0], primColors[0] + 4, 0.0f);
    std::fill(primLods[0], primLods[0] + 4, 0.0f);
    std::fill(primDepth, primDepth + 4, 0.0f);
    std::fill(blendColors[0], blendColors[0] + 4, 0.0f);
    std::fill(fogColors[0], fogColors[0] + 4, 0.0f);
    fillColors[0] = 0;
    otherModeHigh = 0;
    otherModeLow = 0;
    combines[0] = 0;
    std::fill(std::begin(convert), std::end(convert), 0);
    std::fill(std::begin(keyCenter), std::end(keyCenter), 0.0f);
    std::fill(std::begin(keyScale), std::end(keyScale), 0.0f);
    std::fill(std::begin(keyWidth), std::end(keyWidth), 0.0f);
    // Coordinates are in quarter pixels, so this opens the scissor to 2048 pixels each way.
    scissors[0] = FixedRect(0, 0, 8192, 8192);
    scissorModes[0] = 0;
    // Forgets a half-received command. Otherwise the first bytes of the next stream would be taken
    // as its missing part.
    carriedBytes = 0;
    missingBytes = 0;
    resetRectangleSettings();
}

void RDP::resetRectangleSettings() {
    // An origin of 2048 is the value for which applyOrigin leaves a coordinate unchanged.
    scissorLeftOrigins[0] = 2048;
    scissorRightOrigins[0] = 2048;
    extendedFlags = 0;
    rectAlignment = AlignmentRecord();
    scissorAlignment = AlignmentRecord();
    rectangleExtendedMode = 0;
}

// Image addresses are 24-bit, or 31-bit when bit 31 is set and extended addressing is on.
static uint32_t maskImageAddress(const State *state, uint32_t address) {
    // For example 0x81000000 becomes 0x01000000 with extended addressing, but 0 without it.
    if ((address & 0x80000000u) && state->extendedAddressing) {
        return address & 0x7FFFFFFFu;
    }
    return address & 0x00FFFFFFu;
}

void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    const TextureImage image{maskImageAddress(state, address), fmt, siz, width};
    // Compared after masking, so setting the same image again, even through another address form,
    // does not start a new framebuffer pair.
    if (image == colorImage) {
        return;
    }
    colorImage = image;
    colorImageChanged = true;
}

void RDP::setDepthImage(uint32_t address) {
    address = maskImageAddress(state, address);
    // As with the colour image, an unchanged address leaves the current pair open.
    if (address != depthAddress) {
        depthAddress = address;
        depthImageChanged = true;
    }
}

void RDP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    textureImage = TextureImage{maskImageAddress(state, address), fmt, siz, width};
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

// Applies noted image changes. The order matters: draws still pending belong to the old images, so
// they are flushed and their pair submitted before the new pair is added.
void RDP::checkFramebufferPair() {
    if (!colorImageChanged && !depthImageChanged) {
        return;
    }
    state->flush();
    // When both images changed, the code for the colour image is the one passed.
    state->submitFramebufferPair(colorImageChanged ? 3 : 4);
    state->currentWorkload().addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width, depthAddress);
    colorImageChanged = false;
    depthImageChanged = false;
    state->updateDrawStatusAttribute(DrawAttribute::FramebufferPair);
}

// Shifts x by a fraction of the colour image's width, in quarter pixels. With a width of 320, an
// origin of 1024 adds 1280, the full 320 pixels, and 512 adds half of that. From 2048 upwards x is
// returned as it is.
int32_t RDP::applyOrigin(int32_t x, uint16_t origin) const {
    if (origin >= 2048) {
        return x;
    }
    return int32_t(uint32_t(x) + uint32_t(origin) * colorImage.width / 256);
}

void RDP::setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                  uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) {
    // The index is reduced to the eight tiles. The tile's extent is left alone, since setTileSize
    // owns those four fields.
    TileDescriptor &t = tiles[tile & 7];
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmem;
    t.palette = palette;
    t.cmt = cmt;
    t.cms = cms;
    t.maskt = maskt;
    t.masks = masks;
    t.shiftt = shiftt;
    t.shifts = shifts;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    TileDescriptor &t = tiles[tile & 7];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::setTileReplacementHash(uint8_t tile, uint64_t hash) {
    // A hash of 0 stands for no replacement, which is what clearTileReplacementHash stores.
    tileReplacementHashes[tile & 7] = hash;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::clearTileReplacementHash(uint8_t tile) {
    setTileReplacementHash(tile, 0);
}

void RDP::setOtherMode(uint32_t high, uint32_t low) {
    // A repeated value is not reported as a change, so the draw status is touched only by a real
    // one. setCombine does the same.
    if (high != otherModeHigh || low != otherModeLow) {
        otherModeHigh = high;
        otherModeLow = low;
        state->updateDrawStatusAttribute(DrawAttribute::OtherMode);
    }
}

void RDP::setCombine(uint64_t combine) {
    if (combines[combineCount - 1] != combine) {
        combines[combineCount - 1] = combine;
        state->updateDrawStatusAttribute(DrawAttribute::Combine);
    }
}

// RGBA with R in the top byte, as four floats in [0, 1].
static void unpackColor(float *out, uint32_t rgba) {
    for (int i = 0; i < 4; i++) {
        // The shift runs 24, 16, 8, 0, so 0xFF800000 unpacks to 1.0, about 0.502, 0 and 0.
        out[i] = float((rgba >> (24 - 8 * i)) & 0xFF) / 255.0f;
    }
}

void RDP::setEnvColor(uint32_t rgba) {
    unpackColor(envColors[envCount - 1], rgba);
    state->updateDrawStatusAttribute(DrawAttribute::EnvColor);
}

void RDP::setBlendColor(uint32_t rgba) {
    unpackColor(blendColors[blendCount - 1], rgba);
    state->updateDrawStatusAttribute(DrawAttribute::BlendColor);
}

void RDP::setFogColor(uint32_t rgba) {
    unpackColor(fogColors[fogCount - 1], rgba);
    state->updateDrawStatusAttribute(DrawAttribute::FogColor);
}

void RDP::setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba) {
    unpackColor(primColors[primCount - 1], rgba);
    // The fraction is divided by 256, not 255, so 128 is exactly 0.5 and 255 stays just below 1.
    // The 5-bit level is scaled the same way, 16 giving 0.5.
    primLods[primCount - 1][0] = float(lodFraction) / 256.0f;
    primLods[primCount - 1][1] = float(minLevel) / 32.0f;
    state->updateDrawStatusAttribute(DrawAttribute::PrimColor);
}

void RDP::setFillColor(uint32_t color) {
    fillColors[fillCount - 1] = color;
    state->updateDrawStatusAttribute(DrawAttribute::FillColor);
}

void RDP::setPrimDepth(uint16_t z, uint16_t dz) {
    // The top bit of z is dropped, leaving 15 bits: 0x4000 becomes 0.5.
    primDepth[0] = float(z & 0x7FFF) / 32768.0f;
    // Multiplying by 65537 repeats the 16 bits in both halves of a 32-bit value, so 0xFFFF becomes
    // 0xFFFFFFFF and lands just below 1. The product needs more bits than a float holds, hence the
    // double.
    primDepth[1] = float(double(dz) * 65537.0 / 4294967296.0);
    state->updateDrawStatusAttribute(DrawAttribute::PrimDepth);
}

void RDP::setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5) {
    const int32_t values[6] = {k0, k1, k2, k3, k4, k5};
    std::copy(values, values + 6, convert);
    state->updateDrawStatusAttribute(DrawAttribute::Convert);
}

void RDP::setKeyR(uint32_t center, uint32_t scale, uint32_t width) {
    keyCenter[0] = float(center) / 255.0f;
    keyScale[0] = float(scale) / 255.0f;
    // The width is fixed point with 8 fraction bits, so 256 means 1.0, while centre and scale are
    // plain bytes mapped to [0, 1].
    keyWidth[0] = float(width & 0xFFF) / 256.0f;
    state->updateDrawStatusAttribute(DrawAttribute::Key);
}

void RDP::setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t widthG, uint32_t centerB, uint32_t scaleB, uint32_t widthB) {
    // Fills components 1 and 2 only. Component 0 comes from setKeyR, and the two commands can
    // arrive in either order.
    keyCenter[1] = float(centerG) / 255.0f;
    keyCenter[2] = float(centerB) / 255.0f;
    keyScale[1] = float(scaleG) / 255.0f;
    keyScale[2] = float(scaleB) / 255.0f;
    keyWidth[1] = float(widthG & 0xFFF) / 256.0f;
    keyWidth[2] = float(widthB & 0xFFF) / 256.0f;
    state->updateDrawStatusAttribute(DrawAttribute::Key);
}

void RDP::setExtendedFlagBit0(uint32_t b) {
    extendedFlags = (extendedFlags & ~1u) | (b & 0xFF & 1u);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedRDP);
}

void RDP::setExtendedFlagBits1To2(uint32_t v) {
    // Replaces bits 1 and 2 and keeps the others, so the three flag setters do not disturb each
    // other. A value of 2 is stored as 4.
    extendedFlags = (extendedFlags & ~6u) | ((v & 3) << 1);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedRDP);
}

void RDP::setExtendedFlagBit3(uint32_t b) {
    extendedFlags = (extendedFlags & ~8u) | ((b & 1) << 3);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedRDP);
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    // Plain scissor commands also go through the alignment set earlier, so both routes share one
    // calculation.
    setScissorWithAlign(mode, ulx, uly, lrx, lry, scissorAlignment);
}

static int32_t clampCoordinate(int32_t v, int32_t minimum, int32_t maximum) {
    return v > maximum ? maximum : (v > minimum ? v : minimum);
}

// Offsets are added first, then the origins, and the clamp comes last so that it bounds the final
// position. The left edge follows the left origin and the right edge the right one.
void RDP::setScissorWithAlign(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const AlignmentRecord &a) {
    const int i = scissorCount - 1;
    // The origin is resolved against the colour image's width at this moment. A later change of
    // image does not move a scissor already stored.
    ulx = applyOrigin(ulx + a.ulxOffset, a.leftOrigin);
    lrx = applyOrigin(lrx + a.lrxOffset, a.rightOrigin);
    uly += a.ulyOffset;
    lry += a.lryOffset;
    scissors[i] = FixedRect(clampCoordinate(ulx, a.clampMinX, a.clampMaxX), clampCoordinate(uly, a.clampMinY, a.clampMaxY),
                            clampCoordinate(lrx, a.clampMinX, a.clampMaxX), clampCoordinate(lry, a.clampMinY, a.clampMaxY));
    scissorModes[i] = mode;
    scissorLeftOrigins[i] = a.leftOrigin;
    scissorRightOrigins[i] = a.rightOrigin;
    state->updateDrawStatusAttribute(DrawAttribute::Scissor);
}

// A push at the limit and a pop at one entry are ignored.
template <typename Copy>
static void pushStack(int32_t &count, Copy copy) {
    // The count runs from 1 to StackSize, so the new entry's index, which equals the old count,
    // must still be inside the array.
    if (count <= RDP::StackSize - 1) {
        copy(count - 1, count);
        count++;
    }
}

static bool popStack(int32_t &count) {
    // The base entry cannot be popped, which keeps count - 1 a valid index. The result tells the
    // caller whether the live value may have changed.
    if (count >= 2) {
        count--;
        return true;
    }
    return false;
}

static void copyColor(float (*colors)[4], int from, int to) {
    std::copy(colors[from], colors[from] + 4, colors[to]);
}

void RDP::pushCombine() {
    // A push leaves the live value the same, since the new top is a copy of the old. That is why
    // pushes do not touch the draw status.
    pushStack(combineCount, [this](int from, int to) { combines[to] = combines[from]; });
}

void RDP::popCombine() {
    // The uncovered entry may differ from the one dropped, so a successful pop is reported as a
    // change, while an ignored one is not.
    if (popStack(combineCount)) {
        state->updateDrawStatusAttribute(DrawAttribute::Combine);
    }
}

void RDP::pushEnvColor() {
    pushStack(envCount, [this](int from, int to) { copyColor(envColors, from, to); });
}

void RDP::popEnvColor() {
    if (popStack(envCount)) {
        state->updateDrawStatusAttribute(DrawAttribute::EnvColor);
    }
}

void RDP::pushPrimColor() {
    // The colour and its level-of-detail values share one count and must be copied together.
    // Otherwise the new top would pair the colour with stale values.
    pushStack(primCount, [this](int from, int to) {
        copyColor(primColors, from, to);
        copyColor(primLods, from, to);
    });
}

void RDP::popPrimColor() {
    if (popStack(primCount)) {
        state->updateDrawStatusAttribute(DrawAttribute::PrimColor);
    }
}

void RDP::pushBlendColor() {
    pushStack(blendCount, [this](int from, int to) { copyColor(blendColors, from, to); });
}

void RDP::popBlendColor() {
    if (popStack(blendCount)) {
        state->updateDrawStatusAttribute(DrawAttribute::BlendColor);
    }
}

void RDP::pushFogColor() {
    pushStack(fogCount, [this](int from, int to) { copyColor(fogColors, from, to); });
}

void RDP::popFogColor() {
    if (popStack(fogCount)) {
        state->updateDrawStatusAttribute(DrawAttribute::FogColor);
    }
}

void RDP::pushFillColor() {
    pushStack(fillCount, [this](int from, int to) { fillColors[to] = fillColors[from]; });
}

void RDP::popFillColor() {
    if (popStack(fillCount)) {
        state->updateDrawStatusAttribute(DrawAttribute::FillColor);
    }
}

void RDP::pushScissor() {
    // Four arrays share the scissor count. A field added to the scissor state has to be copied
    // here too, or it would be stale after a push.
    pushStack(scissorCount, [this](int from, int to) {
        scissors[to] = scissors[from];
        scissorModes[to] = scissorModes[from];
        scissorLeftOrigins[to] = scissorLeftOrigins[from];
        scissorRightOrigins[to] = scissorRightOrigins[from];
    });
}

void RDP::popScissor() {
    // The mode and both origins come back together with the rectangle, because they are read at
    // the same index.
    if (popStack(scissorCount)) {
        state->updateDrawStatusAttribute(DrawAttribute::Scissor);
    }
}

} // namespace Tolvo
