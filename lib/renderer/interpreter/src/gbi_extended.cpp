/*
 * Adds commands to the display list under one opcode, told apart by a number in the low 24 bits of
 * the first word. A no-op carrying a magic number controls the extension: it acknowledges, enables
 * or disables it, or calls and branches. dispatchExtendedGBI looks the number up in a table that
 * setupExtendedGBI must have filled first. Many handlers take operands from the one or two
 * commands that follow; they consume them by moving the cursor, then hand the decoded values to
 * the RSP or RDP.
 */
#include "tolvo/gbi_extended.h"

#include "gbi_handlers.h"

#include "tolvo/rdp.h"
#include "tolvo/rsp.h"
#include "tolvo/state.h"

#include <cstring>

namespace Tolvo {

GBIHandler extendedGBITable[ExtendedGBICommandCount] = {};

namespace {

using handlers::rspOf;

RDP &rdpOf(State *state) {
    return *state->rdp;
}

// The command after the cursor, which the sub-command reads; null, and the walk ends, when it
// lies outside guest memory.
GBICommand *following(State *state, GBICommand **cursor, uint32_t count) {
    // The operands are contiguous, so checking the last one is enough. With the cursor at command
    // 10 and a count of 2, the cursor moves to 12, from where the normal advance reaches 13, and
    // the result points at 11. Callers must return at once on null.
    GBICommand *last = *cursor + count;
    if (!state->isCommandInRdram(last)) {
        *cursor = nullptr;
        return nullptr;
    }
    *cursor = last;
    return last - count + 1;
}

// Fills in the two origins and leaves the offsets and clamps at the record's defaults.
AlignmentRecord origins(uint16_t left, uint16_t right) {
    AlignmentRecord record;
    record.leftOrigin = left;
    record.rightOrigin = right;
    return record;
}

// Each offset is a signed 16-bit half of the operand, so 0xFFFC becomes -4.
AlignmentRecord offsets(uint16_t left, uint16_t right, const GBICommand &next) {
    AlignmentRecord record = origins(left, right);
    record.ulxOffset = int16_t(next.w0Bits(16, 16));
    record.ulyOffset = int16_t(next.w0Bits(0, 16));
    record.lrxOffset = int16_t(next.w1Bits(16, 16));
    record.lryOffset = int16_t(next.w1Bits(0, 16));
    return record;
}

void texRectAlign(State *state, GBICommand **cursor) {
    // The command is read before following moves the cursor to the last operand; the handlers
    // below keep the same order.
    const GBICommand c = **cursor;
    // The first operand holds the corners, the second the texture start and its steps.
    const GBICommand *next = following(state, cursor, 2);
    if (next == nullptr) {
        return;
    }
    AlignmentRecord record = origins(uint16_t(c.w1Bits(3, 12)), uint16_t(c.w1Bits(15, 12)));
    rdpOf(state).drawTexRectWithAlign(int16_t(next[0].w0Bits(16, 16)), int16_t(next[0].w0Bits(0, 16)), int16_t(next[0].w1Bits(16, 16)),
                                      int16_t(next[0].w1Bits(0, 16)), uint8_t(c.w1Bits(0, 3)), int16_t(next[1].w0Bits(16, 16)),
                                      int16_t(next[1].w0Bits(0, 16)), int16_t(next[1].w1Bits(16, 16)), int16_t(next[1].w1Bits(0, 16)),
                                      c.w1Bits(7, 1) != 0, record);
}

void fillRectAlign(State *state, GBICommand **cursor) {
    const GBICommand c = **cursor;
    const GBICommand *next = following(state, cursor, 1);
    if (next == nullptr) {
        return;
    }
    // The corners are signed, so a rectangle may start left of or above its origin. The two
    // origins share the command's second word, 12 bits each, the left one lowest.
    rdpOf(state).fillRectangleWithAlign(int16_t(next->w0Bits(16, 16)), int16_t(next->w0Bits(0, 16)), int16_t(next->w1Bits(16, 16)),
                                        int16_t(next->w1Bits(0, 16)), origins(uint16_t(c.w1Bits(0, 12)), uint16_t(c.w1Bits(12, 12))));
}

void viewportWithAlign(State *state, GBICommand **cursor) {
    const GBICommand c = **cursor;
    const GBICommand *next = following(state, cursor, 1);
    if (next != nullptr) {
        // A viewport takes a single origin and zero offsets here; of the operand only the second
        // word, the viewport's address, is read.
        rspOf(state).setViewportWithAlign(next->w1, uint16_t(c.w1Bits(0, 12)), 0, 0);
    }
}

void scissorWithAlign(State *state, GBICommand **cursor) {
    const GBICommand c = **cursor;
    const GBICommand *next = following(state, cursor, 1);
    if (next == nullptr) {
        return;
    }
    // The scissor mode takes the lowest two bits, which moves the origins up to bits 2 and 14.
    rdpOf(state).setScissorWithAlign(uint8_t(c.w1Bits(0, 2)), int16_t(next->w0Bits(16, 16)), int16_t(next->w0Bits(0, 16)),
                                     int16_t(next->w1Bits(16, 16)), int16_t(next->w1Bits(0, 16)),
                                     origins(uint16_t(c.w1Bits(2, 12)), uint16_t(c.w1Bits(14, 12))));
}

// Unlike fillRectAlign, this draws nothing: it hands origins and offsets to the RDP as a setting.
void rectAlign(State *state, GBICommand **cursor) {
    const GBICommand c = **cursor;
    const GBICommand *next = following(state, cursor, 1);
    if (next != nullptr) {
        rdpOf(state).setRectAlign(offsets(uint16_t(c.w1Bits(0, 12)), uint16_t(c.w1Bits(12, 12)), *next));
    }
}

void viewportAlign(State *state, GBICommand **cursor) {
    const GBICommand c = **cursor;
    const GBICommand *next = following(state, cursor, 1);
    if (next != nullptr) {
        rspOf(state).setViewportAlign(uint16_t(c.w1Bits(0, 12)), int16_t(next->w0Bits(16, 16)), int16_t(next->w0Bits(0, 16)));
    }
}

void scissorAlign(State *state, GBICommand **cursor) {
    const GBICommand c = **cursor;
    // The first operand holds the offsets, the second the clamp bounds.
    const GBICommand *next = following(state, cursor, 2);
    if (next == nullptr) {
        return;
    }
    AlignmentRecord record = offsets(uint16_t(c.w1Bits(0, 12)), uint16_t(c.w1Bits(12, 12)), next[0]);
    record.clampMinX = int32_t(next[1].w0Bits(16, 16));
    record.clampMinY = int32_t(next[1].w0Bits(0, 16));
    record.clampMaxX = int32_t(next[1].w1Bits(16, 16));
    record.clampMaxY = int32_t(next[1].w1Bits(0, 16));
    rdpOf(state).setScissorAlign(record);
}

// The second command of a matrix-group command: push, projection and the thirteen settings.
template <bool Edit>
void matrixGroup(State *state, GBICommand **cursor) {
    const GBICommand c = **cursor;
    const GBICommand *next = following(state, cursor, 1);
    if (next == nullptr) {
        return;
    }
    // Fields are given as lowest bit and width, and together they fill bits 0 to 25 without gaps,
    // though they are not read in bit order. A first word of 0x40 gives bits(5, 2) = 2, the
    // rotation setting.
    auto bits = [&](uint32_t shift, uint32_t width) { return uint8_t(next->w0Bits(shift, width)); };
    MatrixGroup settings;
    settings.flag = bits(2, 1);
    settings.position = bits(3, 2);
    settings.rotation = bits(5, 2);
    settings.scale = bits(7, 2);
    settings.skew = bits(9, 2);
    settings.perspective = bits(11, 2);
    settings.vertices = bits(13, 2);
    settings.textureCoordinates = bits(22, 2);
    settings.tile = bits(15, 2);
    settings.lookAt = bits(24, 2);
    settings.order = bits(17, 2);
    settings.aspect = bits(20, 2);
    settings.editable = bits(19, 1);
    // The group's identifier is the whole second word of the command itself, while the flags come
    // from the operand.
    rspOf(state).setMatrixGroup(c.w1, bits(0, 1) != 0, bits(1, 1) != 0, settings, Edit, Edit);
}

void popMatrixGroups(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).popMatrixGroups(c.w1Bits(0, 8), c.w0Bits(8, 1) != 0);
}

void vertexExtended(State *state, GBICommand **cursor) {
    const GBICommand c = **cursor;
    const GBICommand *next = following(state, cursor, 1);
    if (next != nullptr) {
        rspOf(state).setVertexExtended(next->w1, c.w1Bits(8, 8), c.w1Bits(0, 8));
    }
}

void matrixFloat(State *state, GBICommand **cursor) {
    const GBICommand c = **cursor;
    const GBICommand *next = following(state, cursor, 1);
    if (next != nullptr) {
        // The XOR inverts the parameter bits that are set in mtxPushMask and leaves the others as
        // sent: with a mask of 1, a parameter of 0 becomes 1. A mask of 0 changes nothing.
        rspOf(state).matrixFloat(next->w1, uint8_t(c.w1Bits(0, 8) ^ rspOf(state).mtxPushMask));
    }
}

void vertexSourceArray(State *state, GBICommand **cursor) {
    const GBICommand c = **cursor;
    const GBICommand *next = following(state, cursor, 1);
    if (next != nullptr) {
        // The command supplies a flag in bit 0 and a four-bit value above it; both words of the
        // operand are passed on whole.
        rspOf(state).setVertexSourceArray(c.w1Bits(0, 1) != 0, c.w1Bits(1, 4), next->w0, next->w1);
    }
}

// Turns an RSP member function without arguments into a handler. The operation is a template
// argument, so each instantiation is a plain function that fits in the table, and the cursor stays
// where it is because there are no operands.
template <void (RSP::*Operation)()>
void rspStack(State *state, GBICommand **) {
    (rspOf(state).*Operation)();
}

template <void (RDP::*Operation)()>
void rdpStack(State *state, GBICommand **) {
    (rdpOf(state).*Operation)();
}

} // namespace

// The index of each slot is the command number found in the display list, so moving an entry
// changes what existing lists do. The lambdas capture nothing, which lets them convert to plain
// function pointers.
void setupExtendedGBI() {
    GBIHandler *t = extendedGBITable;
    t[0] = t[1] = handlers::nothing;
    t[2] = texRectAlign;
    t[3] = fillRectAlign;
    t[4] = viewportWithAlign;
    t[5] = scissorWithAlign;
    t[6] = rectAlign;
    t[7] = viewportAlign;
    t[8] = scissorAlign;
    t[9] = [](State *state, GBICommand **cursor) { state->setExtendedFramerate(uint16_t((*cursor)->w1Bits(0, 16))); };
    t[10] = [](State *state, GBICommand **cursor) { rspOf(state).beginVertexZTest((*cursor)->w1Bits(0, 8)); };
    t[11] = [](State *state, GBICommand **) { rspOf(state).endVertexZTest(); };
    t[12] = matrixGroup<false>;
    t[13] = popMatrixGroups;
    t[14] = [](State *state, GBICommand **cursor) { rdpOf(state).setExtendedFlagBit0((*cursor)->w1Bits(0, 1)); };
    t[15] = [](State *state, GBICommand **cursor) { rdpOf(state).setExtendedFlagBits1To2((*cursor)->w1Bits(0, 2)); };
    t[16] = [](State *state, GBICommand **cursor) { rdpOf(state).setExtendedFlagBit3((*cursor)->w1Bits(0, 1)); };
    // The argument is inverted: 1 switches the forced branch on here, but command 47 below
    // switches NoN on with 0.
    t[17] = [](State *state, GBICommand **cursor) { rspOf(state).setForceBranch((*cursor)->w1Bits(0, 1) != 0); };
    t[18] = [](State *state, GBICommand **cursor) { state->setExtendedByteSetting(uint8_t((*cursor)->w1Bits(0, 1))); };
    t[19] = matrixGroup<true>;
    t[20] = vertexExtended;
    t[21] = rspStack<&RSP::pushViewport>;
    t[22] = rspStack<&RSP::popViewport>;
    t[23] = rdpStack<&RDP::pushScissor>;
    t[24] = rdpStack<&RDP::popScissor>;
    t[25] = rspStack<&RSP::pushOtherMode>;
    t[26] = rspStack<&RSP::popOtherMode>;
    t[27] = rdpStack<&RDP::pushCombine>;
    t[28] = rdpStack<&RDP::popCombine>;
    t[29] = rspStack<&RSP::pushProjectionMatrix>;
    t[30] = rspStack<&RSP::popProjectionMatrix>;
    t[31] = rdpStack<&RDP::pushEnvColor>;
    t[32] = rdpStack<&RDP::popEnvColor>;
    t[33] = rdpStack<&RDP::pushBlendColor>;
    t[34] = rdpStack<&RDP::popBlendColor>;
    t[35] = rdpStack<&RDP::pushFogColor>;
    t[36] = rdpStack<&RDP::popFogColor>;
    t[37] = rdpStack<&RDP::pushFillColor>;
    t[38] = rdpStack<&RDP::popFillColor>;
    t[39] = rdpStack<&RDP::pushPrimColor>;
    t[40] = rdpStack<&RDP::popPrimColor>;
    t[41] = rspStack<&RSP::pushGeometryMode>;
    t[42] = rspStack<&RSP::popGeometryMode>;
    // Fixed point with 10 fraction bits: 1024 gives 1.0 and 1536 gives 1.5.
    t[43] = [](State *state, GBICommand **cursor) { state->setExtendedScale(float((*cursor)->w1Bits(0, 16)) / 1024.0f); };
    t[44] = [](State *state, GBICommand **cursor) { state->setExtendedAddressing(uint8_t((*cursor)->w1Bits(0, 1))); };
    t[45] = [](State *state, GBICommand **cursor) { rspOf(state).loadExtendedMatrixSecond((*cursor)->w1); };
    t[46] = [](State *state, GBICommand **cursor) { rspOf(state).loadExtendedMatrixFirst((*cursor)->w1); };
    t[47] = [](State *state, GBICommand **cursor) { rspOf(state).setNoN((*cursor)->w1Bits(0, 1) == 0); };
    t[48] = matrixFloat;
    t[49] = vertexSourceArray;
    t[50] = [](State *state, GBICommand **cursor) {
        // Both coordinates are signed halves of the second word, the first in the upper half.
        state->setExtendedPoint(int16_t((*cursor)->w1Bits(16, 16)), int16_t((*cursor)->w1Bits(0, 16)));
    };
    t[51] = [](State *state, GBICommand **cursor) { rdpOf(state).setRectangleExtendedMode(uint8_t((*cursor)->w1Bits(0, 2))); };
}

// A no-op without the magic number has no effect. With it, the top four bits of the second word
// choose the operation and the low 28 are its argument, which leaves room for a segment number
// above a 24-bit offset.
void noOpWithExtendedControl(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    if (c.w0Bits(0, 24) != ExtendedGBIMagic) {
        return;
    }
    const uint32_t argument = c.w1Bits(0, 28);
    switch (ExtendedControl(c.w1Bits(28, 4))) {
    case ExtendedControl::Acknowledge: {
        uint8_t *word = state->checkedRdramPointer(state->rsp->fromSegmented(argument), 4);
        // Guest memory is kept in host-order words, so a plain copy of the host's 1 reads as 1 to
        // the guest. Nothing is written when the address fails the check.
        if (word != nullptr) {
            const uint32_t one = 1;
            std::memcpy(word, &one, 4);
        }
        break;
    }
    case ExtendedControl::Enable:
        state->enableExtendedGBI(uint8_t(c.w1));
        break;
    case ExtendedControl::Disable:
        state->disableExtendedGBI();
        break;
    case ExtendedControl::Call: {
        // jumpTo overwrites the cursor, so the calling command is saved first. It is pushed only
        // after a successful jump, which keeps a failed call from leaving a stale return address.
        GBICommand *command = *cursor;
        handlers::jumpTo(state, cursor, state->rsp->fromSegmented(argument));
        if (*cursor != nullptr) {
            state->pushReturnAddress(command);
        }
        break;
    }
    case ExtendedControl::Branch:
        // No return address is pushed, so the end of the target list returns to whoever called the
        // current one.
        handlers::jumpTo(state, cursor, state->rsp->fromSegmented(argument));
        break;
    default:
        break;
    }
}

void dispatchExtendedGBI(State *state, GBICommand **cursor) {
    const uint32_t number = (*cursor)->w0Bits(0, 24);
    // The range check has to come before the table access, as the number can be any 24-bit value.
    // A number out of range or with an empty slot has no effect and leaves the cursor alone.
    if (number < ExtendedGBICommandCount && extendedGBITable[number] != nullptr) {
        extendedGBITable[number](state, cursor);
    }
}

} // namespace Tolvo
