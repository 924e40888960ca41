// F3D command numbering (family 2), its three variants (3, 4, 5) and the F3D move-word and
// other-mode rules the two-dimensional family shares.

#include "gbi_handlers.h"

#include "tolvo/gbi.h"
#include "tolvo/rsp.h"
#include "tolvo/state.h"

namespace Tolvo {
namespace {

RSP &rspOf(State *state) {
    return *state->rsp;
}

void matrix(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).matrix(c.w1, uint8_t(c.w0Bits(16, 8)));
}

void moveMemory(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    RSP &rsp = rspOf(state);
    const uint32_t index = c.w0Bits(16, 8);
    switch (index) {
    case 0x80:
        rsp.setViewport(c.w1);
        break;
    case 0x82:
        rsp.setLookAt(1, c.w1);
        break;
    case 0x84:
        rsp.setLookAt(0, c.w1);
        break;
    case 0x9E:
        rsp.forceMatrix(c.w1);
        // The three commands that follow carry the rest of the matrix.
        *cursor += 3;
        break;
    default:
        if (index >= 0x86 && index <= 0x94 && (index & 1) == 0) {
            rsp.setLight((index - 0x86) / 2, c.w1);
        }
        break;
    }
}

// Vertex slots of triangle commands are stored times the family's stride.
template <uint32_t Stride>
void triangle(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).drawTri(c.w1Bits(16, 8) / Stride, c.w1Bits(8, 8) / Stride, c.w1Bits(0, 8) / Stride);
}

template <uint32_t Stride>
void quadrangle(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    const uint32_t a = c.w1Bits(24, 8) / Stride, b = c.w1Bits(16, 8) / Stride, cc = c.w1Bits(8, 8) / Stride, d = c.w1Bits(0, 8) / Stride;
    rspOf(state).drawTri(a, b, cc);
    rspOf(state).drawTri(a, cc, d);
}

void vertex(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).setVertex(c.w1, c.w0Bits(20, 4) + 1, c.w0Bits(16, 4));
}

void clearGeometryMode(State *state, GBICommand **cursor) {
    rspOf(state).clearGeometryMode((*cursor)->w1);
}

void setGeometryMode(State *state, GBICommand **cursor) {
    rspOf(state).setGeometryMode((*cursor)->w1);
}

void texture(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).setTexture(uint8_t(c.w0Bits(8, 3)), uint8_t(c.w0Bits(11, 3)), uint8_t(c.w0Bits(0, 8)), uint16_t(c.w1Bits(16, 16)),
                            uint16_t(c.w1Bits(0, 16)));
}

void popMatrix(State *state, GBICommand **cursor) {
    if ((*cursor)->w1 == 0) {
        rspOf(state).popMatrix(1);
    }
}

// Up to four triangles of 4-bit slots: a byte of w1 and a nibble of w0 each.
void fourTriangles(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    if (c.w1 == 0) {
        return;
    }
    uint32_t a = c.w1, b = c.w0;
    while (true) {
        rspOf(state).drawTri(a & 0xF, (a >> 4) & 0xF, b & 0xF);
        if (a < 256) {
            break;
        }
        a >>= 8;
        b >>= 4;
    }
}

void vertexColorIndexed(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).setVertexColorIndexed(c.w1, c.w0Bits(20, 4) + 1, c.w0Bits(16, 4));
}

void vertexColorBase(State *state, GBICommand **cursor) {
    rspOf(state).setVertexColorBase((*cursor)->w1);
}

void vertexStrideFive(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).setVertex(c.w1, c.w0Bits(9, 7), c.w0Bits(16, 8) / 5);
}

void twoTrianglesStrideFive(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).drawTri(c.w0Bits(16, 8) / 5, c.w0Bits(8, 8) / 5, c.w0Bits(0, 8) / 5);
    rspOf(state).drawTri(c.w1Bits(16, 8) / 5, c.w1Bits(8, 8) / 5, c.w1Bits(0, 8) / 5);
}

void resetF3D(State *state) {
    static constexpr float x[3] = {0.0f, 1.0f, 0.0f};
    static constexpr float y[3] = {1.0f, 0.0f, 0.0f};
    rspOf(state).setLookAtVectors(x, y);
    rspOf(state).setFog(256, 0);
}

template <bool Fog>
void moveWordF3DRules(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    RSP &rsp = rspOf(state);
    const uint32_t offset = c.w0Bits(8, 16);
    switch (c.w0Bits(0, 8)) {
    case 2:
        rsp.setLightCount(((c.w1 >> 5) - 1) & 0xFF);
        break;
    case 4:
        rsp.setClipRatio((offset - 4) >> 3, int16_t(c.w1));
        break;
    case 6:
        rsp.setSegment(c.w0Bits(10, 4), c.w1);
        break;
    case 8:
        if (Fog) {
            rsp.setFog(int16_t(c.w1 >> 16), int16_t(c.w1));
        }
        break;
    case 10:
        rsp.setLightColor(offset >> 5, c.w1);
        break;
    case 12:
        rsp.modifyVertex(offset / 40, offset % 40, c.w1);
        break;
    default:
        break;
    }
}

} // namespace

void handlers::moveWordF3D(State *state, GBICommand **cursor) {
    moveWordF3DRules<true>(state, cursor);
}

void handlers::moveWordF3DNoFog(State *state, GBICommand **cursor) {
    moveWordF3DRules<false>(state, cursor);
}

void handlers::setOtherModeLF3D(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).setOtherModeL(c.w0Bits(0, 8), c.w0Bits(8, 8), c.w1);
}

void handlers::setOtherModeHF3D(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).setOtherModeH(c.w0Bits(0, 8), c.w0Bits(8, 8), c.w1);
}

const std::map<int, int> &handlers::f3dConstants() {
    static const std::map<int, int> constants = {
        {int(GBIConstant::MtxModelView), 0},   {int(GBIConstant::MtxProjection), 0x1}, {int(GBIConstant::MtxMul), 0},
        {int(GBIConstant::MtxLoad), 0x2},      {int(GBIConstant::MtxNoPush), 0},       {int(GBIConstant::MtxPush), 0x4},
        {int(GBIConstant::TextureEnable), 0x2}, {int(GBIConstant::ShadingSmooth), 0x200}, {int(GBIConstant::CullFront), 0x1000},
        {int(GBIConstant::CullBack), 0x2000},  {int(GBIConstant::CullBoth), 0x3000},
    };
    return constants;
}

void GBI::setupF3D() {
    setupRDP(true);
    constants = handlers::f3dConstants();
    handlers[0x00] = noOpWithExtendedControl;
    handlers[0x01] = matrix;
    handlers[0x03] = moveMemory;
    handlers[0x04] = vertex;
    handlers[0x06] = handlers::displayList;
    handlers[0x09] = handlers::nothing;
    handlers[0xB3] = handlers::rdpHalf2;
    handlers[0xB4] = handlers::rdpHalf1;
    handlers[0xB5] = quadrangle<10>;
    handlers[0xB6] = clearGeometryMode;
    handlers[0xB7] = setGeometryMode;
    handlers[0xB8] = handlers::endDisplayList;
    handlers[0xB9] = handlers::setOtherModeLF3D;
    handlers[0xBA] = handlers::setOtherModeHF3D;
    handlers[0xBB] = texture;
    handlers[0xBC] = handlers::moveWordF3D;
    handlers[0xBD] = popMatrix;
    handlers[0xBE] = handlers::nothing;
    handlers[0xBF] = triangle<10>;
    handlers[0xC0] = handlers::nothing;
    handlers[0xFD] = handlers::setTextureImageSegmented;
    handlers[0xFE] = handlers::setDepthImageSegmented;
    handlers[0xFF] = handlers::setColorImageSegmented;
    resetInit = resetF3D;
    loadInit = nullptr;
}

void GBI::setupF3DVariantA() {
    setupF3D();
    handlers[0xB1] = fourTriangles;
    handlers[0xBD] = handlers::moveWordF3D;
}

void GBI::setupF3DVariantB() {
    setupF3D();
    handlers[0x04] = vertexColorIndexed;
    handlers[0x07] = vertexColorBase;
    handlers[0xB1] = fourTriangles;
}

void GBI::setupF3DVariantC() {
    setupF3D();
    handlers[0x04] = vertexStrideFive;
    handlers[0xB1] = twoTrianglesStrideFive;
    handlers[0xB2] = handlers::rdpHalf2;
    handlers[0xB3] = handlers::rdpHalf1;
    handlers[0xB4] = nullptr;
    handlers[0xB5] = quadrangle<5>;
    handlers[0xBF] = triangle<5>;
}

void GBI::setupF3DEX() {
    setupF3D();
    handlers[0x04] = [](State *state, GBICommand **cursor) {
        const GBICommand &c = **cursor;
        rspOf(state).setVertex(c.w1, c.w0Bits(10, 6), c.w0Bits(17, 7));
    };
    handlers[0xAF] = handlers::loadUCode;
    handlers[0xB0] = [](State *state, GBICommand **cursor) {
        const GBICommand &c = **cursor;
        rspOf(state).branchZ(state->rdpHalf1, c.w0Bits(1, 11), c.w1, cursor);
    };
    handlers[0xB1] = [](State *state, GBICommand **cursor) {
        const GBICommand &c = **cursor;
        rspOf(state).drawTri(c.w0Bits(17, 7), c.w0Bits(9, 7), c.w0Bits(1, 7));
        rspOf(state).drawTri(c.w1Bits(17, 7), c.w1Bits(9, 7), c.w1Bits(1, 7));
    };
    handlers[0xB2] = [](State *state, GBICommand **cursor) {
        const GBICommand &c = **cursor;
        rspOf(state).modifyVertex(c.w0Bits(1, 15), c.w0Bits(16, 8), c.w1);
    };
    handlers[0xB5] = [](State *state, GBICommand **cursor) {
        const GBICommand &c = **cursor;
        const uint32_t a = c.w1Bits(25, 7), b = c.w1Bits(17, 7), cc = c.w1Bits(9, 7), d = c.w1Bits(1, 7);
        rspOf(state).drawTri(a, b, cc);
        rspOf(state).drawTri(a, cc, d);
    };
    handlers[0xBF] = [](State *state, GBICommand **cursor) {
        const GBICommand &c = **cursor;
        rspOf(state).drawTri(c.w1Bits(17, 7), c.w1Bits(9, 7), c.w1Bits(1, 7));
    };
    loadInit = resetF3D;
}

} // namespace Tolvo
