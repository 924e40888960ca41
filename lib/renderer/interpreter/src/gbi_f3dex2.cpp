// F3DEX2 command numbering (family 7) and the two families built from it: F3DZEX2 (8) and
// L3DEX2 (11).

#include "gbi_handlers.h"

#include "tolvo/gbi.h"
#include "tolvo/interpreter.h"
#include "tolvo/rsp.h"
#include "tolvo/state.h"

#include <algorithm>

namespace Tolvo {
namespace {

RSP &rspOf(State *state) {
    return *state->rsp;
}

const GBI *boundGBI(const State *state) {
    const Interpreter *interpreter = state->interpreter();
    return interpreter != nullptr ? interpreter->currentGBI : nullptr;
}

bool vertexAlphaFeature(const State *state) {
    const GBI *gbi = boundGBI(state);
    return gbi != nullptr && gbi->vertexAlphaFeature == 1;
}

void vertex(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    const uint32_t count = c.w0Bits(12, 8);
    // A range that starts before slot 0 is refused by the slot check.
    rspOf(state).setVertex(c.w1, count, c.w0Bits(1, 7) - count);
}

void modifyVertex(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).modifyVertex(c.w0Bits(1, 15), c.w0Bits(16, 8), c.w1);
}

void branchZ(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).branchZ(state->rdpHalf1, c.w0Bits(1, 11), c.w1, cursor);
}

void triangle(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).drawTri(c.w0Bits(17, 7), c.w0Bits(9, 7), c.w0Bits(1, 7));
}

void twoTriangles(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).drawTri(c.w0Bits(17, 7), c.w0Bits(9, 7), c.w0Bits(1, 7));
    rspOf(state).drawTri(c.w1Bits(17, 7), c.w1Bits(9, 7), c.w1Bits(1, 7));
}

void special1(State *state, GBICommand **cursor) {
    const GBI *gbi = boundGBI(state);
    if ((*cursor)->w0Bits(0, 8) == 1 && gbi != nullptr && (gbi->flags >> 24) != 0) {
        rspOf(state).computeModelViewProjection();
    }
}

void dmaIO(State *state, GBICommand **cursor) {
    if (vertexAlphaFeature(state)) {
        rspOf(state).setVertexAlphaTable((*cursor)->w1);
    }
}

void texture(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).setTexture(uint8_t(c.w0Bits(8, 3)), uint8_t(c.w0Bits(11, 3)), uint8_t(c.w0Bits(1, 7)), uint16_t(c.w1Bits(16, 16)),
                            uint16_t(c.w1Bits(0, 16)));
}

void popMatrix(State *state, GBICommand **cursor) {
    rspOf(state).popMatrix((*cursor)->w1 >> 6);
}

void geometryMode(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).modifyGeometryMode(c.w0Bits(0, 24), c.w1);
}

void matrix(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    // The push bit is inverted in this numbering.
    rspOf(state).matrix(c.w1, uint8_t(c.w0Bits(0, 8) ^ rspOf(state).mtxPushMask));
}

void moveMemory(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    RSP &rsp = rspOf(state);
    switch (c.w0Bits(0, 8)) {
    case 8:
        rsp.setViewport(c.w1);
        break;
    case 10: {
        const uint32_t o = (c.w0Bits(8, 8) * 8) & 0xFF;
        const uint32_t n = o / 24;
        if (o >= 48) {
            rsp.setLight(n - 2, c.w1);
        }
        else if (o >= 24 && vertexAlphaFeature(state)) {
            rsp.setVertexAlphaDirection(c.w1);
        }
        else {
            rsp.setLookAt(n, c.w1);
        }
        break;
    }
    case 14:
        rsp.forceMatrix(c.w1);
        break;
    default:
        break;
    }
}

template <bool Fog>
void moveWordRules(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    RSP &rsp = rspOf(state);
    const uint32_t offset = c.w0Bits(0, 16);
    switch (c.w0Bits(16, 8)) {
    case 0:
        rsp.insertMatrix(uint16_t(offset), c.w1);
        break;
    case 2:
        rsp.setLightCount(c.w1 / 24);
        break;
    case 4:
        rsp.setClipRatio((offset - 4) >> 3, int16_t(c.w1));
        break;
    case 6:
        rsp.setSegment(c.w0Bits(2, 4), c.w1);
        break;
    case 8:
        if (Fog) {
            rsp.setFog(int16_t(c.w1 >> 16), int16_t(c.w1));
        }
        break;
    case 10:
        rsp.setLightColor(offset / 24, c.w1);
        break;
    case 12:
        rsp.setModelViewProjectionChanged(c.w1 == 0);
        break;
    default:
        break;
    }
}

// length = w0 0-7 plus 1; shift = 31 - (w0 0-7) - (w0 8-15), at least 0.
void otherModeField(const GBICommand &c, uint32_t &length, uint32_t &shift) {
    length = c.w0Bits(0, 8) + 1;
    shift = uint32_t(std::max(0, 31 - int32_t(c.w0Bits(0, 8)) - int32_t(c.w0Bits(8, 8))));
}

void resetF3DEX2(State *state) {
    rspOf(state).setClipRatioAll(2);
}

void lineNoOp(State *, GBICommand **) {}

} // namespace

void handlers::moveWordF3DEX2(State *state, GBICommand **cursor) {
    moveWordRules<true>(state, cursor);
}

void handlers::moveWordF3DEX2NoFog(State *state, GBICommand **cursor) {
    moveWordRules<false>(state, cursor);
}

void handlers::setOtherModeLF3DEX2(State *state, GBICommand **cursor) {
    uint32_t length, shift;
    otherModeField(**cursor, length, shift);
    rspOf(state).setOtherModeL(length, shift, (*cursor)->w1);
}

void handlers::setOtherModeHF3DEX2(State *state, GBICommand **cursor) {
    uint32_t length, shift;
    otherModeField(**cursor, length, shift);
    rspOf(state).setOtherModeH(length, shift, (*cursor)->w1);
}

void handlers::rdpSetOtherMode(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).setOtherMode(c.w0Bits(0, 24), c.w1);
}

const std::map<int, int> &handlers::f3dex2Constants() {
    static const std::map<int, int> constants = {
        {int(GBIConstant::MtxModelView), 0},  {int(GBIConstant::MtxProjection), 0x4},     {int(GBIConstant::MtxMul), 0},
        {int(GBIConstant::MtxLoad), 0x2},     {int(GBIConstant::MtxNoPush), 0},           {int(GBIConstant::MtxPush), 0x1},
        {int(GBIConstant::TextureEnable), 0}, {int(GBIConstant::ShadingSmooth), 0x200000}, {int(GBIConstant::CullFront), 0x200},
        {int(GBIConstant::CullBack), 0x400},  {int(GBIConstant::CullBoth), 0x600},
    };
    return constants;
}

void GBI::setupF3DEX2() {
    setupRDP(true);
    constants = handlers::f3dex2Constants();
    handlers[0x01] = vertex;
    handlers[0x02] = modifyVertex;
    handlers[0x03] = handlers::nothing;
    handlers[0x04] = branchZ;
    handlers[0x05] = triangle;
    handlers[0x06] = twoTriangles;
    handlers[0x07] = twoTriangles;
    handlers[0x08] = handlers::nothing;
    handlers[0xD5] = special1;
    handlers[0xD6] = dmaIO;
    handlers[0xD7] = texture;
    handlers[0xD8] = popMatrix;
    handlers[0xD9] = geometryMode;
    handlers[0xDA] = matrix;
    handlers[0xDB] = handlers::moveWordF3DEX2;
    handlers[0xDC] = moveMemory;
    handlers[0xDD] = handlers::loadUCode;
    handlers[0xDE] = handlers::displayList;
    handlers[0xDF] = handlers::endDisplayList;
    handlers[0xE0] = noOpWithExtendedControl;
    handlers[0xE1] = handlers::rdpHalf1;
    handlers[0xE2] = handlers::setOtherModeLF3DEX2;
    handlers[0xE3] = handlers::setOtherModeHF3DEX2;
    handlers[0xEF] = handlers::rdpSetOtherMode;
    handlers[0xF1] = handlers::rdpHalf2;
    handlers[0xFD] = handlers::setTextureImageSegmented;
    handlers[0xFE] = handlers::setDepthImageSegmented;
    handlers[0xFF] = handlers::setColorImageSegmented;
    resetInit = resetF3DEX2;
    loadInit = resetF3DEX2;
}

void GBI::setupF3DZEX2() {
    setupF3DEX2();
    handlers[0x04] = [](State *state, GBICommand **cursor) {
        const GBICommand &c = **cursor;
        rspOf(state).branchW(state->rdpHalf1, c.w0Bits(1, 7), c.w1, cursor);
    };
}

void GBI::setupL3DEX2() {
    setupF3DEX2();
    handlers[0x08] = lineNoOp;
}

} // namespace Tolvo
