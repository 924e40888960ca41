#pragma once
// The commands the F3D and F3DEX2 numberings both have, written once: where the numberings (or
// the F3D variants) place a field differently, the field is a template parameter.

#include "gbi_handlers.h"

#include "tolvo/rsp.h"

namespace Tolvo::handlers {

// Bits shift to shift + width - 1 of a command word.
struct Bits {
    uint32_t shift;
    uint32_t width;
};

// The triangle of the vertex slots in bytes 2, 1 and 0 of a command word, stored times the
// stride (2 where the slots are 7-bit fields at bits 17, 9 and 1).
template <uint32_t Stride>
void drawTriangleOf(State *state, uint32_t word) {
    rspOf(state).drawTri(((word >> 16) & 0xFF) / Stride, ((word >> 8) & 0xFF) / Stride, (word & 0xFF) / Stride);
}

// G_TRI1, its slots in w0 (Word 0) or w1 (Word 1).
template <int Word, uint32_t Stride>
void triangle(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    drawTriangleOf<Stride>(state, Word == 0 ? c.w0 : c.w1);
}

// G_TRI2: one triangle from w0, one from w1.
template <uint32_t Stride>
void twoTriangles(State *state, GBICommand **cursor) {
    drawTriangleOf<Stride>(state, (*cursor)->w0);
    drawTriangleOf<Stride>(state, (*cursor)->w1);
}

// The quadrangle of slots a, b, c, d in bytes 3 to 0 of w1, drawn as (a, b, c) and (a, c, d).
template <uint32_t Stride>
void quadrangle(State *state, GBICommand **cursor) {
    const uint32_t w1 = (*cursor)->w1;
    const uint32_t a = (w1 >> 24) / Stride, b = ((w1 >> 16) & 0xFF) / Stride, c = ((w1 >> 8) & 0xFF) / Stride,
                   d = (w1 & 0xFF) / Stride;
    rspOf(state).drawTri(a, b, c);
    rspOf(state).drawTri(a, c, d);
}

// G_VTX of the F3D numbering: address w1, count = the Count field plus CountPlus, first slot =
// the Slot field divided by its stride; Load is the RSP's load for the kind of vertex.
template <void (RSP::*Load)(uint32_t, uint32_t, uint32_t), Bits Count, uint32_t CountPlus, Bits Slot, uint32_t SlotStride>
void vertex(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    (rspOf(state).*Load)(c.w1, c.w0Bits(Count.shift, Count.width) + CountPlus, c.w0Bits(Slot.shift, Slot.width) / SlotStride);
}

// G_TEXTURE: levels w0 11-13, tile w0 8-10, on in the On field, scales w1 16-31 and 0-15.
template <Bits On>
void texture(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rspOf(state).setTexture(uint8_t(c.w0Bits(8, 3)), uint8_t(c.w0Bits(11, 3)), uint8_t(c.w0Bits(On.shift, On.width)),
                            uint16_t(c.w1Bits(16, 16)), uint16_t(c.w1Bits(0, 16)));
}

// G_BRANCH_Z: slot w0 1-11, depth w1, the address in the last G_RDPHALF_1 word.
void branchZ(State *state, GBICommand **cursor);
// G_MODIFYVTX: slot w0 1-15, field w0 16-23, value w1.
void modifyVertex(State *state, GBICommand **cursor);

// G_MOVEWORD, the index, offset and segment fields where the numbering keeps them. Clip ratio
// (4), segment (6) and fog (8, ignored without WithFog) mean the same in both numberings; Rules
// takes the other indices.
template <Bits Index, Bits Offset, Bits Segment, void (*Rules)(RSP &, uint32_t index, uint32_t offset, uint32_t w1),
          bool WithFog>
void moveWord(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    RSP &rsp = rspOf(state);
    const uint32_t index = c.w0Bits(Index.shift, Index.width);
    const uint32_t offset = c.w0Bits(Offset.shift, Offset.width);
    switch (index) {
    case 4:
        rsp.setClipRatio((offset - 4) >> 3, int16_t(c.w1));
        break;
    case 6:
        rsp.setSegment(c.w0Bits(Segment.shift, Segment.width), c.w1);
        break;
    case 8:
        if (WithFog) {
            rsp.setFog(int16_t(c.w1 >> 16), int16_t(c.w1));
        }
        break;
    default:
        Rules(rsp, index, offset, c.w1);
        break;
    }
}

} // namespace Tolvo::handlers
