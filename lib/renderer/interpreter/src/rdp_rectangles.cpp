/*
 * Turns fill rectangles, textured rectangles and ready-made triangles into vertex data and draw
 * call state for the current workload. Both kinds of rectangle meet in drawRectangle, which
 * settles the final edges before anything is recorded; triangles append to the same vertex arrays
 * by a shorter path. Either path selects the framebuffer pair first, then brings the draw call up
 * to date, and only then adds vertices. The colour and depth areas merged into the pair are what
 * checkImageOverlap later compares with texture loads. Rectangle coordinates are in quarter
 * pixels.
 */
#include "tolvo/rdp.h"

#include "tolvo/configuration.h"
#include "tolvo/state.h"
#include "tolvo/texture_cache.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Tolvo {

// Upper bit of the two-bit cycle type that cycleType extracts, so one test covers both values 2
// (copy) and 3 (fill).
static constexpr uint32_t CopyOrFillBit = 1u << 21;
static constexpr uint32_t ZUpdateBit = 0x20;

static uint32_t cycleType(uint32_t otherModeHigh) {
    return (otherModeHigh >> 20) & 3;
}

// Stores the texture state a primitive samples with; a change marks Texture.
static void useTextureState(State *state, uint8_t tile, uint8_t levels) {
    DrawCall &d = state->drawCall;
    if (d.textureOn != 1 || d.textureTile != tile || d.textureLevels != levels) {
        d.textureOn = 1;
        d.textureTile = tile;
        d.textureLevels = levels;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
}

void RDP::fillRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    fillRectangleWithAlign(ulx, uly, lrx, lry, rectAlignment);
}

void RDP::fillRectangleWithAlign(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const AlignmentRecord &alignment) {
    // Tested before the rounding below, so an inverted rectangle cannot become drawable. Equal
    // edges pass: with ulx and lrx both 40, copy or fill mode widens the span to 40..43, one
    // pixel.
    if (lrx < ulx || lry < uly) {
        return;
    }
    if (otherModeHigh & CopyOrFillBit) {
        lrx |= 3;
        lry |= 3;
    }
    drawRectangle(ulx, uly, lrx, lry, 0, 0, 0, 0, false, alignment);
}

void RDP::drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                      int16_t dtdy, bool flip) {
    drawTexRectWithAlign(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectAlignment);
}

void RDP::drawTexRectWithAlign(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                               int16_t dsdx, int16_t dtdy, bool flip, const AlignmentRecord &alignment) {
    useTextureState(state, tile, 1);
    // In copy mode the lower-right edge covers its whole pixel (1276 becomes 1279), and the
    // horizontal step counts four pixels at a time. Dividing by 4 gives the per-pixel step sAt
    // expects: 4096 becomes 1024, one texel per pixel.
    if (cycleType(otherModeHigh) == 2) {
        lrx |= 3;
        lry |= 3;
        dsdx = int16_t(dsdx >> 2);
    }
    drawRectangle(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, alignment);
}

// Texture coordinate of a point dx, dy whole pixels from the rectangle's upper-left corner.
struct RectTexcoords {
    // s and t have 5 fractional bits, dsdx and dtdy have 10. f is a vertical correction in texels.
    int32_t s, t, dsdx, dtdy;
    float f;

    // Both terms are brought to 12 fractional bits, then shifted back to 5. With s = 0 and dsdx =
    // 1024, dx = 16 gives 65536 >> 7 = 512, or texel 16.
    float sAt(int32_t dx) const { return float((dx * dsdx * 4 + s * 128) >> 7) / 32.0f; }
    float tAt(int32_t dy) const { return float((dy * dtdy * 4 + t * 128) >> 7) / 32.0f + f; }
};

// The edges are adjusted in a fixed order: pixel snapping, alignment offsets, scissor correction,
// then origins. Moving a step changes the result, since the scissor is compared with edges that
// have offsets but no origin yet.
void RDP::drawRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy,
                        bool flip, const AlignmentRecord &alignment) {
    if (otherModeHigh & CopyOrFillBit) {
        ulx &= ~3;
        uly &= ~3;
    }
    ulx += alignment.ulxOffset;
    uly += alignment.ulyOffset;
    lrx += alignment.lrxOffset;
    lry += alignment.lryOffset;

    // The innermost scissor; scissorCount must be at least 1.
    const FixedRect &scissor = scissors[scissorCount - 1];
    if (state->enhancementConfig().rect.fixLRWithScissor && !scissor.isNull()) {
        // A right or bottom edge within one pixel (4 units) of the scissor snaps to it, unless
        // that would leave the rectangle without extent.
        if (std::abs(lrx - scissor.lrx) < 5 && scissor.lrx > ulx) {
            lrx = scissor.lrx;
        }
        if (std::abs(lry - scissor.lry) < 5 && scissor.lry > uly) {
            lry = scissor.lry;
        }
    }
    // Origins are fractions of the colour image width, with 1024 as the full width; 2048 and above
    // mean no origin. For a width of 320, 512 adds 320 * 512 >> 8 = 640 units, or 160 pixels.
    if (alignment.leftOrigin < 2048) {
        ulx += int32_t((uint32_t(colorImage.width) * alignment.leftOrigin) >> 8);
    }
    if (alignment.rightOrigin < 2048) {
        lrx += int32_t((uint32_t(colorImage.width) * alignment.rightOrigin) >> 8);
    }
    const FixedRect rect(ulx, uly, lrx, lry);
    // Leaving here keeps an empty rectangle from touching the framebuffer pair or flushing pending
    // work.
    if (rect.isEmpty()) {
        return;
    }

    checkFramebufferPair();
    // A draw call holds a single rect, so pending triangles must go out before its fields are
    // overwritten.
    state->flush();
    Workload &workload = state->currentWorkload();
    FramebufferPair &pair = workload.currentPair();
    if (!pair.findLastProjection(0, 3)) {
        pair.addProjection(0, 3);
    }
    if (!scissor.isNull()) {
        // The draw rect grows by the whole scissor, but the colour and depth areas only by the
        // part actually covered, and depth only when Z updates are on.
        pair.extendDrawRect(scissor);
        const FixedRect drawn = rect.intersection(scissor);
        if (!drawn.isNull()) {
            pair.drawColorArea.merge(drawn);
            if (otherModeLow & ZUpdateBit) {
                pair.drawDepthArea.merge(drawn);
            }
        }
    }

    const bool flushed = state->flushIfChanged();
    DrawCall &d = state->drawCall;
    d.flags = 0;
    d.rect = rect;
    d.dsdx = dsdx;
    d.dtdy = dtdy;
    d.rectLeftOrigin = alignment.leftOrigin;
    d.rectRightOrigin = alignment.rightOrigin;
    d.rectMode = rectangleExtendedMode;
    d.minWorldTransform = 0;
    d.maxWorldTransform = 0;
    // Runs after the fields above are set.
    if (flushed) {
        state->updateDrawCall();
    }

    // Two triangles over the unit square, which the GPU maps onto the draw call's rectangle:
    // upper-left, upper-right, lower-left, lower-right, upper-right, lower-left.
    static constexpr float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, -1}};
    for (const auto &corner : corners) {
        workload.rectPositions.insert(workload.rectPositions.end(), {corner[0], corner[1], 0.0f, 1.0f});
        workload.rectColors.insert(workload.rectColors.end(), {0.0f, 0.0f, 0.0f, 0.0f});
    }

    int32_t w = rect.width(true, true);
    int32_t h = rect.height(true, true);
    // With flip, s advances down the screen and t across it, so s must be stepped by the height
    // and t by the width.
    if (flip) {
        std::swap(w, h);
    }
    // When the top edge is not on a whole pixel, t moves on by one full pixel step: uly = 6 with
    // dtdy = 1024 adds 32 / 32 = 1 texel.
    const RectTexcoords tc{s, t, dsdx, dtdy, (uly & 3) != 0 ? float(dtdy >> 5) / 32.0f : 0.0f};
    const float sL = float(s) / 32.0f, tT = float(t) / 32.0f + tc.f;
    const float sR = tc.sAt(w), tB = tc.tAt(h);
    // Only these two corners differ under flip: the top edge then runs from tT to tB at constant
    // s. The insertion order below must match corners.
    const float upperRight[2] = {flip ? sL : sR, flip ? tB : tT};
    const float lowerLeft[2] = {flip ? sR : sL, flip ? tT : tB};
    workload.rectTexcoords.insert(workload.rectTexcoords.end(), {sL, tT, upperRight[0], upperRight[1], lowerLeft[0], lowerLeft[1], sR,
                                                                 tB, upperRight[0], upperRight[1], lowerLeft[0], lowerLeft[1]});
    d.triangleCount += 2;

    // A partly clipped rectangle extends the tile bounds only by the texels its visible part
    // samples; a fully clipped one leaves them alone.
    if (!scissor.isNull() && !scissor.fullyContains(rect)) {
        const FixedRect r = rect.intersection(scissor);
        if (!r.isNull()) {
            int32_t nearX = r.left(true) - rect.left(true), nearY = r.top(true) - rect.top(true);
            int32_t farX = r.right(true) - rect.left(true), farY = r.bottom(true) - rect.top(true);
            // Pixel offsets are exchanged for the same reason as w and h, so the x offset feeds t.
            if (flip) {
                std::swap(nearX, nearY);
                std::swap(farX, farY);
            }
            extendTileBounds(std::trunc(tc.sAt(nearX)), std::trunc(tc.tAt(nearY)));
            extendTileBounds(std::trunc(tc.sAt(farX)), std::trunc(tc.tAt(farY)));
        }
    }
    else {
        extendTileBounds(sL, tT);
        extendTileBounds(sR, tB);
    }
}

// Each vertex takes four position floats, two texcoord floats and four colour floats. Positions
// are in pixels, unlike the unit square used for rectangles.
void RDP::drawTriangles(uint32_t count, const float *positions, const float *texcoords, const float *colors, uint8_t tile,
                        uint8_t levels) {
    // levels counts those beyond the first, so 0 stores the same value as a textured rectangle.
    useTextureState(state, tile, uint8_t(levels + 1));
    checkFramebufferPair();
    Workload &workload = state->currentWorkload();
    FramebufferPair &pair = workload.currentPair();
    // Flushes only when a projection must be added, so successive batches with unchanged state can
    // gather in one draw call.
    if (!pair.findLastProjection(0, 4)) {
        state->flush();
        pair.addProjection(0, 4);
    }
    const bool flushed = state->flushIfChanged();
    state->drawCall.flags = 0;
    if (flushed) {
        state->updateDrawCall();
    }
    const uint32_t vertices = count * 3;
    workload.rectPositions.insert(workload.rectPositions.end(), positions, positions + vertices * 4);
    workload.rectTexcoords.insert(workload.rectTexcoords.end(), texcoords, texcoords + vertices * 2);
    workload.rectColors.insert(workload.rectColors.end(), colors, colors + vertices * 4);
    state->drawCall.triangleCount += count;

    const FixedRect &scissor = scissors[scissorCount - 1];
    if (scissor.isNull() || vertices == 0) {
        return;
    }
    pair.extendDrawRect(scissor);
    FixedRect bounds;
    for (uint32_t i = 0; i < vertices; i++) {
        const float x = positions[i * 4], y = positions[i * 4 + 1];
        // Converts to quarter pixels, rounding the far side up to a whole pixel: x = 10.3 gives 41
        // on the left and 44 on the right.
        bounds.merge(FixedRect(int32_t(x * 4.0f), int32_t(y * 4.0f), int32_t(std::ceil(x)) * 4, int32_t(std::ceil(y)) * 4));
    }
    const FixedRect drawn = bounds.intersection(scissor);
    if (!drawn.isNull()) {
        pair.drawColorArea.merge(drawn);
        if (otherModeLow & ZUpdateBit) {
            pair.drawDepthArea.merge(drawn);
        }
    }
}

// Widens the recorded texel range of each tile in the current draw call to include one point.
// Every point updates both minimum and maximum, so mirrored rectangles may pass their corners in
// either order.
void RDP::extendTileBounds(float s, float t) {
    const DrawCall &d = state->drawCall;
    std::vector<DrawCallTile> &tileRecords = state->currentWorkload().drawCallTiles;
    const int32_t minS = int32_t(std::trunc(s)), minT = int32_t(std::trunc(t));
    const int32_t maxS = int32_t(std::ceil(s)), maxT = int32_t(std::ceil(t));
    for (uint32_t i = d.rdpTileIndex; i < d.rdpTileIndex + d.rdpTileCount && i < tileRecords.size(); i++) {
        DrawCallTile &record = tileRecords[i];
        record.minS = std::min(record.minS, minS);
        record.minT = std::min(record.minT, minT);
        record.maxS = std::max(record.maxS, maxS);
        record.maxT = std::max(record.maxT, maxT);
    }
}

// Computes the key of a possible replacement texture from guest memory and the extra parameters.
// Early failures leave hash untouched, but once the bytes are read it is set even if the result is
// false.
bool RDP::hashRectangleTexture(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t byteA, uint8_t byteB,
                               uint16_t halfA, uint16_t halfB, uint64_t &hash) {
    if (lrs < uls) {
        return false;
    }
    const TextureImage &image = textureImage;
    const uint32_t tileSiz = std::min<uint32_t>(tiles[tile & 7].siz, 3);
    const uint64_t rowBytes = (uint64_t(image.width) << image.siz) >> 1;
    const uint32_t s0 = uls / 4, t0 = ult / 4, s1 = lrs / 4, t1 = lrt / 4;
    if (t1 < t0) {
        return false;
    }
    const uint64_t start = image.address + ((uint64_t(s0) << image.siz) >> 1) + rowBytes * t0;
    // Whole 64-bit words for the last row plus full image rows before it, so bytes between the
    // rows count too. For 32 texels at siz 2, one row is (31 >> 2) * 8 + 8 = 64 bytes.
    const uint64_t length = (uint64_t((s1 - s0) >> (4 - tileSiz)) * 8) + 8 + rowBytes * (t1 - t0);
    const uint8_t *bytes = state->checkedRdramPointer(start, length);
    if (bytes == nullptr) {
        return false;
    }
    XXH3_state_t *xxh = XXH3_createState();
    XXH3_64bits_reset(xxh);
    XXH3_64bits_update(xxh, bytes, size_t(length));
    // The 16-bit values are split low byte first, which keeps the hash independent of host byte
    // order here; reordering the tail would change every key.
    const uint8_t tail[6] = {byteA, byteB, uint8_t(halfA), uint8_t(halfA >> 8), uint8_t(halfB), uint8_t(halfB >> 8)};
    XXH3_64bits_update(xxh, tail, sizeof(tail));
    hash = XXH3_64bits_digest(xxh);
    XXH3_freeState(xxh);
    const TextureCache *cache = state->textureCache();
    return cache != nullptr && cache->hasReplacement(hash);
}

} // namespace Tolvo
