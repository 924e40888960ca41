// F3D command numbering (family 2), its three variants (3, 4, 5) and the F3D move-word and
// other-mode rules the two-dimensional family shares.

#include "gbi_f3d_shared.h"

#include "tolvo/gbi.h"
#include "tolvo/rsp.h"
#include "tolvo/state.h"

namespace Tolvo {
namespace {

using handlers::Bits;
using handlers::rspOf;

// The low byte of the command's top half holds the matrix flags. They reach the RSP unchanged,
// unlike in F3DEX2, whose handler flips the push bit first.
void matrix(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).matrix(c.w1, uint8_t(c.w0Bits(16, 8)));
}

// Selects the RSP call by the index byte; indices matching no case do nothing. The look-at indices
// run backwards: 0x82 loads vector 1 and 0x84 loads vector 0.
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
        // Even indices from 0x86 to 0x94 select lights 0 to 7: 0x8A gives (0x8A - 0x86) / 2 = 2.
        // Odd indices in that range are ignored.
        if (index >= 0x86 && index <= 0x94 && (index & 1) == 0) {
            rsp.setLight((index - 0x86) / 2, c.w1);
        }
        break;
    }
}

// Vertex slots of triangle commands are stored times ten; the variants' strides are 5, and
// F3DEX's 7-bit fields at bits 17, 9 and 1 are bytes stored times two.
constexpr uint32_t stride = 10;
constexpr uint32_t strideFive = 5;
constexpr uint32_t strideEX = 2;

// G_VTX: count w0 20-23 plus 1, first slot w0 16-19.
template <void (RSP::*Load)(uint32_t, uint32_t, uint32_t)>
constexpr GBIHandler vertexF3D = handlers::vertex<Load, Bits{20, 4}, 1, Bits{16, 4}, 1>;

void clearGeometryMode(State *state, GBICommand **cursor) {
    rspOf(state).clearGeometryMode((*cursor)->w1);
}

void setGeometryMode(State *state, GBICommand **cursor) {
    rspOf(state).setGeometryMode((*cursor)->w1);
}

// Pops exactly one matrix, and only when w1 is 0; the F3DEX2 handler reads a count from w1
// instead.
void popMatrix(State *state, GBICommand **cursor) {
    if ((*cursor)->w1 == 0) {
        rspOf(state).popMatrix(1);
    }
}

// Up to four triangles of 4-bit slots: a byte of w1 and a nibble of w0 each.
void fourTriangles(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    // The loop below draws before it tests, so without this return an all-zero w1 would still draw
    // one triangle of slots 0, 0 and a nibble of w0.
    if (c.w1 == 0) {
        return;
    }
    uint32_t a = c.w1, b = c.w0;
    while (true) {
        rspOf(state).drawTri(a & 0xF, (a >> 4) & 0xF, b & 0xF);
        // Stops once no bits remain above the current byte, so four passes are the maximum. With
        // w1 = 0x5410 and w0 ending in 0x32, the first pass draws (0, 1, 2) and the second (4, 5,
        // 3); then a is 0x54 and the loop ends.
        if (a < 256) {
            break;
        }
        a >>= 8;
        b >>= 4;
    }
}

void vertexColorBase(State *state, GBICommand **cursor) {
    rspOf(state).setVertexColorBase((*cursor)->w1);
}

// The fog arguments follow the order of the fog move word: 256 stands where its high half goes, 0
// where its low half goes.
void resetF3D(State *state) {
    static constexpr float x[3] = {0.0f, 1.0f, 0.0f};
    static constexpr float y[3] = {1.0f, 0.0f, 0.0f};
    rspOf(state).setLookAtVectors(x, y);
    rspOf(state).setFog(256, 0);
}

// The F3D meanings of the move-word indices the numberings do not share.
void moveWordF3DIndices(RSP &rsp, uint32_t index, uint32_t offset, uint32_t w1) {
    switch (index) {
    case 2:
        // The mask drops the high bits that survive the shift: 0x80000060 >> 5 is 0x4000003, minus
        // 1 and masked gives 2 lights.
        rsp.setLightCount(((w1 >> 5) - 1) & 0xFF);
        break;
    case 10:
        // Light colours lie 32 bytes apart, so any offset from 0x20 to 0x3F means light 1.
        rsp.setLightColor(offset >> 5, w1);
        break;
    case 12:
        // A vertex takes 40 bytes here: offset 92 is slot 2, field 12. F3DEX's own command passes
        // slot and field separately to the same RSP method.
        rsp.modifyVertex(offset / 40, offset % 40, w1);
        break;
    default:
        break;
    }
}

// Index w0 0-7, offset w0 8-23, segment w0 10-13.
template <bool WithFog>
constexpr GBIHandler moveWordF3DRules = handlers::moveWord<Bits{0, 8}, Bits{8, 16}, Bits{10, 4}, moveWordF3DIndices, WithFog>;

// Length w0 0-7, shift w0 8-15, data w1.
template <void (RSP::*Set)(uint32_t, uint32_t, uint32_t)>
void otherModeF3D(State *state, GBICommand **cursor) {
    // Length and shift are stored plainly in this numbering, so they need none of the conversion
    // that otherModeF3DEX2 does.
    const GBICommand &c = **cursor;
    (rspOf(state).*Set)(c.w0Bits(0, 8), c.w0Bits(8, 8), c.w1);
}

} // namespace

const GBIHandler handlers::moveWordF3D = moveWordF3DRules<true>;
const GBIHandler handlers::moveWordF3DNoFog = moveWordF3DRules<false>;
const GBIHandler handlers::setOtherModeLF3D = otherModeF3D<&RSP::setOtherModeL>;
const GBIHandler handlers::setOtherModeHF3D = otherModeF3D<&RSP::setOtherModeH>;

void GBI::setupF3D() {
    // Runs first so that the assignments below win for any opcode both set. The variants and F3DEX
    // call setupF3D the same way and then replace entries, so a change here reaches them too.
    setupRDP(true);
    constants = handlers::f3dConstants();
    handlers[0x00] = noOpWithExtendedControl;
    handlers[0x01] = matrix;
    handlers[0x03] = moveMemory;
    handlers[0x04] = vertexF3D<&RSP::setVertex>;
    handlers[0x06] = handlers::displayList;
    handlers[0x09] = handlers::nothing;
    handlers[0xB3] = handlers::rdpHalf2;
    handlers[0xB4] = handlers::rdpHalf1;
    handlers[0xB5] = handlers::quadrangle<stride>;
    handlers[0xB6] = clearGeometryMode;
    handlers[0xB7] = setGeometryMode;
    handlers[0xB8] = handlers::endDisplayList;
    handlers[0xB9] = handlers::setOtherModeLF3D;
    handlers[0xBA] = handlers::setOtherModeHF3D;
    handlers[0xBB] = handlers::texture<Bits{0, 8}>;
    handlers[0xBC] = handlers::moveWordF3D;
    handlers[0xBD] = popMatrix;
    handlers[0xBE] = handlers::nothing;
    handlers[0xBF] = handlers::triangle<1, stride>;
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
    // Replaces the matrix pop of the base table, leaving both 0xBC and 0xBD as move words.
    handlers[0xBD] = handlers::moveWordF3D;
}

void GBI::setupF3DVariantB() {
    setupF3D();
    // Vertices loaded here take their colours through an index, so 0x07 has to set the colour base
    // before the vertex load that uses it.
    handlers[0x04] = vertexF3D<&RSP::setVertexColorIndexed>;
    handlers[0x07] = vertexColorBase;
    handlers[0xB1] = fourTriangles;
}

void GBI::setupF3DVariantC() {
    setupF3D();
    // Slots are stored times five: a slot byte of 15 gives 15 / 5 = 3. The count is used as
    // stored, without the plus 1 of the base family.
    handlers[0x04] = handlers::vertex<&RSP::setVertex, Bits{9, 7}, 0, Bits{16, 8}, strideFive>;
    handlers[0xB1] = handlers::twoTriangles<strideFive>;
    // The two half-word commands sit one opcode lower than in the base table, so 0xB4 is cleared
    // rather than left as a second rdpHalf1.
    handlers[0xB2] = handlers::rdpHalf2;
    handlers[0xB3] = handlers::rdpHalf1;
    handlers[0xB4] = nullptr;
    handlers[0xB5] = handlers::quadrangle<strideFive>;
    handlers[0xBF] = handlers::triangle<1, strideFive>;
}

void GBI::setupF3DEX() {
    setupF3D();
    // The slot field starts at bit 17, which already halves the doubled byte, hence a stride of 1
    // here but strideEX for the triangles.
    handlers[0x04] = handlers::vertex<&RSP::setVertex, Bits{10, 6}, 0, Bits{17, 7}, 1>;
    handlers[0xAF] = handlers::loadUCode;
    // Takes its target from the word stored by rdpHalf1, still at 0xB4 from the base table, so
    // that command must come first in the list.
    handlers[0xB0] = handlers::branchZ;
    handlers[0xB1] = handlers::twoTriangles<strideEX>;
    handlers[0xB2] = handlers::modifyVertex;
    handlers[0xB5] = handlers::quadrangle<strideEX>;
    handlers[0xBF] = handlers::triangle<1, strideEX>;
    // The base family leaves loadInit null; F3DEX applies the same defaults on load as on reset.
    loadInit = resetF3D;
}

} // namespace Tolvo
