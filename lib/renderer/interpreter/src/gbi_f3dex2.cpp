// F3DEX2 command numbering (family 7) and the two families built from it: F3DZEX2 (8) and
// L3DEX2 (11).

#include "gbi_f3d_shared.h"

#include "tolvo/gbi.h"
#include "tolvo/interpreter.h"
#include "tolvo/rsp.h"
#include "tolvo/state.h"

#include <algorithm>

namespace Tolvo {
namespace {

using handlers::Bits;
using handlers::rspOf;

// The 7-bit vertex slots at bits 17, 9 and 1 are bytes stored times two.
constexpr uint32_t slotStride = 2;

// Returns null when the state has no interpreter or the interpreter has no GBI bound, so callers
// must test the result.
const GBI *boundGBI(const State *state) {
    const Interpreter *interpreter = state->interpreter();
    return interpreter != nullptr ? interpreter->currentGBI : nullptr;
}

bool vertexAlphaFeature(const State *state) {
    const GBI *gbi = boundGBI(state);
    return gbi != nullptr && gbi->vertexAlphaFeature == 1;
}

// The field at bits 1 to 7 holds the slot after the last vertex, so the first is that minus the
// count: end 7 with count 4 loads slots 3 to 6. With end 2 and count 4 the unsigned subtraction
// wraps to 0xFFFFFFFE.
void vertex(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    const uint32_t count = c.w0Bits(12, 8);
    // A range that starts before slot 0 is refused by the slot check.
    rspOf(state).setVertex(c.w1, count, c.w0Bits(1, 7) - count);
}

void special1(State *state, GBICommand **cursor) {
    const GBI *gbi = boundGBI(state);
    // Acts only for a low byte of 1 and a bound GBI whose flags have a nonzero top byte; otherwise
    // the command is ignored. The flags come from the descriptor that getGBIForUcode matched.
    if ((*cursor)->w0Bits(0, 8) == 1 && gbi != nullptr && (gbi->flags >> 24) != 0) {
        rspOf(state).computeModelViewProjection();
    }
}

void dmaIO(State *state, GBICommand **cursor) {
    // Without the vertex alpha feature this command has no effect.
    if (vertexAlphaFeature(state)) {
        rspOf(state).setVertexAlphaTable((*cursor)->w1);
    }
}

void popMatrix(State *state, GBICommand **cursor) {
    // w1 counts bytes and a matrix takes 64, so 128 pops two and values below 64 ask for none.
    rspOf(state).popMatrix((*cursor)->w1 >> 6);
}

// One command carries both operands, where F3D has separate clear and set commands.
void geometryMode(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).modifyGeometryMode(c.w0Bits(0, 24), c.w1);
}

// XOR flips the push bit alone, so the load and projection bits pass through as stored.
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
        // The field counts 8-byte units and entries are 24 bytes long. Entries 0 and 1 are the
        // look-at vectors, and lights start at entry 2: a field of 9 gives offset 72, entry 3,
        // light 1.
        const uint32_t o = (c.w0Bits(8, 8) * 8) & 0xFF;
        const uint32_t n = o / 24;
        if (o >= 48) {
            rsp.setLight(n - 2, c.w1);
        }
        else if (o >= 24 && vertexAlphaFeature(state)) {
            // With the feature on, entry 1 holds the alpha direction, so look-at vector 1 is not
            // set by this path.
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

// The F3DEX2 meanings of the move-word indices the numberings do not share.
void moveWordF3DEX2Indices(RSP &rsp, uint32_t index, uint32_t offset, uint32_t w1) {
    switch (index) {
    case 0:
        rsp.insertMatrix(uint16_t(offset), w1);
        break;
    case 2:
        // Lights are counted in 24-byte units here, against 32 in F3D: w1 = 48 means two lights,
        // and colour offset 0x30 below means light 2.
        rsp.setLightCount(w1 / 24);
        break;
    case 10:
        rsp.setLightColor(offset / 24, w1);
        break;
    case 12:
        // Index 12 writes a vertex in F3D, but here it only sets a flag, true when w1 is 0.
        rsp.setModelViewProjectionChanged(w1 == 0);
        break;
    default:
        break;
    }
}

// Index w0 16-23, offset w0 0-15, segment w0 2-5.
template <bool WithFog>
constexpr GBIHandler moveWordF3DEX2Rules = handlers::moveWord<Bits{16, 8}, Bits{0, 16}, Bits{2, 4}, moveWordF3DEX2Indices, WithFog>;

// Length = w0 0-7 plus 1; shift = 31 - (w0 0-7) - (w0 8-15), at least 0; data w1.
template <void (RSP::*Set)(uint32_t, uint32_t, uint32_t)>
void otherModeF3DEX2(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    const uint32_t length = c.w0Bits(0, 8) + 1;
    // The shift is stored counted from the top of the word. Bytes 0x1C and 0 give length 29 and
    // shift 31 - 28 - 0 = 3. The signed arithmetic lets an oversized sum go negative and clamp to
    // 0 instead of wrapping.
    const uint32_t shift = uint32_t(std::max(0, 31 - int32_t(c.w0Bits(0, 8)) - int32_t(c.w0Bits(8, 8))));
    (rspOf(state).*Set)(length, shift, c.w1);
}

void resetF3DEX2(State *state) {
    rspOf(state).setClipRatioAll(2);
}

// Fills opcode 0x08 for L3DEX2, so line commands draw nothing.
void lineNoOp(State *, GBICommand **) {}

} // namespace

const GBIHandler handlers::moveWordF3DEX2 = moveWordF3DEX2Rules<true>;
const GBIHandler handlers::moveWordF3DEX2NoFog = moveWordF3DEX2Rules<false>;
const GBIHandler handlers::setOtherModeLF3DEX2 = otherModeF3DEX2<&RSP::setOtherModeL>;
const GBIHandler handlers::setOtherModeHF3DEX2 = otherModeF3DEX2<&RSP::setOtherModeH>;

// Passes both mode words in one call, whereas the setOtherModeL and setOtherModeH handlers each
// pass a length, a shift and data.
void handlers::rdpSetOtherMode(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).setOtherMode(c.w0Bits(0, 24), c.w1);
}

void GBI::setupF3DEX2() {
    // Comes first so that the entries below, 0xEF and the image commands among them, replace any
    // it sets.
    setupRDP(true);
    constants = handlers::f3dex2Constants();
    handlers[0x01] = vertex;
    handlers[0x02] = handlers::modifyVertex;
    handlers[0x03] = handlers::nothing;
    handlers[0x04] = handlers::branchZ;
    handlers[0x05] = handlers::triangle<0, slotStride>;
    handlers[0x06] = handlers::twoTriangles<slotStride>;
    // Same handler as 0x06: both opcodes carry two triangles, one in each word.
    handlers[0x07] = handlers::twoTriangles<slotStride>;
    handlers[0x08] = handlers::nothing;
    handlers[0xD5] = special1;
    handlers[0xD6] = dmaIO;
    handlers[0xD7] = handlers::texture<Bits{1, 7}>;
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
    // Loading the microcode applies the same clip ratio default as a reset.
    loadInit = resetF3DEX2;
}

void GBI::setupF3DZEX2() {
    setupF3DEX2();
    // Only this opcode differs from F3DEX2: the branch calls branchW and reads a 7-bit slot
    // instead of an 11-bit one. The target still comes from the last rdpHalf1 word.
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
