// The display processor's commands, in raw numbering (RDP command streams) and in display-list
// numbering (command number OR 0xC0), with the raw triangle decoder and the full-sync handler.

#include "gbi_handlers.h"

#include "tolvo/gbi.h"
#include "tolvo/interpreter.h"
#include "tolvo/rdp.h"
#include "tolvo/state.h"

#include <cmath>
#include <vector>

namespace Tolvo {
namespace {

RDP &rdpOf(State *state) {
    return *state->rdp;
}

// Texture rectangle: raw commands carry their second word in the same 16-byte command; in a
// display list it comes from the two following commands and the cursor ends on the last one.
template <bool Raw, bool Flip>
void textureRectangle(State *state, GBICommand **cursor) {
    // The command is held in c before the cursor moves, so the fields of the first command are
    // still read from it after the display-list variant has advanced the cursor.
    GBICommand *c = *cursor;
    int16_t s, t, dsdx, dtdy;
    if constexpr (Raw) {
        // In raw form word 0 of the second command holds s and t, and word 1 holds the two steps.
        // The cursor stays put, because the stream loop skips the pair by its length of 2.
        s = int16_t(c[1].w0Bits(16, 16));
        t = int16_t(c[1].w0Bits(0, 16));
        dsdx = int16_t(c[1].w1Bits(16, 16));
        dtdy = int16_t(c[1].w1Bits(0, 16));
    }
    else {
        // Testing the last of the three commands covers the middle one too. A rectangle cut off by
        // the end of memory draws nothing, and the null cursor ends the list.
        if (!state->isCommandInRdram(c + 2)) {
            *cursor = nullptr;
            return;
        }
        s = int16_t(c[1].w1Bits(16, 16));
        t = int16_t(c[1].w1Bits(0, 16));
        dsdx = int16_t(c[2].w1Bits(16, 16));
        dtdy = int16_t(c[2].w1Bits(0, 16));
        *cursor = c + 2;
    }
    // Word 1 carries the upper left corner and word 0 the lower right, while drawTexRect takes the
    // upper left first.
    rdpOf(state).drawTexRect(int32_t(c->w1Bits(12, 12)), int32_t(c->w1Bits(0, 12)), int32_t(c->w0Bits(12, 12)),
                             int32_t(c->w0Bits(0, 12)), uint8_t(c->w1Bits(24, 3)), s, t, dsdx, dtdy, Flip);
}

// Looks one command ahead to learn whether this sync is the last act of the outermost display
// list. The answer is in lastSync only while state->fullSync() runs, and is cleared again before
// the interrupt is raised.
void fullSync(State *state, GBICommand **cursor) {
    Interpreter *interpreter = state->interpreter();
    const GBICommand *next = *cursor + 1;
    bool endsList = false;
    // The memory check must come before next->opcode() is read. An extended opcode is ruled out
    // because the interpreter sends it to the extended callback, so its table entry says nothing
    // about what it would do.
    if (state->lastSyncEndsList() && state->displayListReturnStack.empty() && interpreter != nullptr &&
        interpreter->currentGBI != nullptr && state->isCommandInRdram(next) &&
        (interpreter->extendedOpcode == 0 || interpreter->extendedOpcode != next->opcode())) {
        endsList = interpreter->currentGBI->handlers[next->opcode()] == handlers::endDisplayList;
        state->lastSync = endsList;
    }
    else {
        state->lastSync = 0;
    }
    state->fullSync();
    state->lastSync = 0;
    state->triggerDPInterrupt();
    // The end command has been accounted for here, so the null cursor stops the walk without
    // dispatching it. A raw stream is unaffected, since its handlers receive a copy of the cursor.
    if (endsList) {
        *cursor = nullptr;
    }
}

void setKeyGB(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    // Both 12-bit widths sit in word 0, and the centre and scale bytes in word 1. The arguments go
    // centre, scale, width for green, then the same for blue.
    rdpOf(state).setKeyGB(c.w1Bits(24, 8), c.w1Bits(16, 8), c.w0Bits(12, 12), c.w1Bits(8, 8), c.w1Bits(0, 8), c.w0Bits(0, 12));
}

void setKeyR(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rdpOf(state).setKeyR(c.w1Bits(8, 8), c.w1Bits(0, 8), c.w1Bits(16, 12));
}

// The conversion coefficients are 9-bit two's complement values.
static int32_t signed9(uint32_t bits) {
    // Flipping the sign bit and subtracting 256 extends the sign without a branch: 0x1FF becomes
    // 0xFF - 0x100 = -1, and 0x0FF becomes 0x1FF - 0x100 = 255.
    return int32_t(bits ^ 0x100) - 0x100;
}

void setConvert(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    // The third coefficient straddles the words: the low 4 bits of word 0 are its upper bits and
    // the top 5 bits of word 1 its lower ones, so they are joined before the sign is extended.
    rdpOf(state).setConvert(signed9(c.w0Bits(13, 9)), signed9(c.w0Bits(4, 9)), signed9((c.w0Bits(0, 4) << 5) | c.w1Bits(27, 5)),
                            signed9(c.w1Bits(18, 9)), signed9(c.w1Bits(9, 9)), signed9(c.w1Bits(0, 9)));
}

void setScissor(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rdpOf(state).setScissor(uint8_t(c.w1Bits(24, 2)), int32_t(c.w0Bits(12, 12)), int32_t(c.w0Bits(0, 12)), int32_t(c.w1Bits(12, 12)),
                            int32_t(c.w1Bits(0, 12)));
}

void setPrimDepth(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rdpOf(state).setPrimDepth(uint16_t(c.w1Bits(16, 16)), uint16_t(c.w1Bits(0, 16)));
}

void setOtherMode(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rdpOf(state).setOtherMode(c.w0Bits(0, 24), c.w1);
}

// Load TLUT, set tile size and load tile share one decode: tile, uls, ult, lrs, lrt.
template <void (RDP::*Operation)(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t)>
void tileCoordinates(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    (rdpOf(state).*Operation)(uint8_t(c.w1Bits(24, 3)), uint16_t(c.w0Bits(12, 12)), uint16_t(c.w0Bits(0, 12)),
                              uint16_t(c.w1Bits(12, 12)), uint16_t(c.w1Bits(0, 12)));
}

void setTile(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    // Word 1 interleaves the t and s settings, t above s. The arguments follow setTile's order:
    // palette, then clamp, mask and shift, each with t before s.
    rdpOf(state).setTile(uint8_t(c.w1Bits(24, 3)), uint8_t(c.w0Bits(21, 3)), uint8_t(c.w0Bits(19, 2)), uint16_t(c.w0Bits(9, 9)),
                         uint16_t(c.w0Bits(0, 9)), uint8_t(c.w1Bits(20, 4)), uint8_t(c.w1Bits(18, 2)), uint8_t(c.w1Bits(8, 2)),
                         uint8_t(c.w1Bits(14, 4)), uint8_t(c.w1Bits(4, 4)), uint8_t(c.w1Bits(10, 4)), uint8_t(c.w1Bits(0, 4)));
}

void fillRectangle(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    // As with texture rectangles, word 0 is the lower right corner and word 1 the upper left, so
    // the words are swapped for the call.
    rdpOf(state).fillRectangle(int32_t(c.w1Bits(12, 12)), int32_t(c.w1Bits(0, 12)), int32_t(c.w0Bits(12, 12)), int32_t(c.w0Bits(0, 12)));
}

template <void (RDP::*Operation)(uint32_t)>
void colorWord(State *state, GBICommand **cursor) {
    (rdpOf(state).*Operation)((*cursor)->w1);
}

void setPrimColor(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rdpOf(state).setPrimColor(uint8_t(c.w0Bits(0, 8)), uint8_t(c.w0Bits(8, 5)), c.w1);
}

void setCombine(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    // The first word becomes the low half and keeps its opcode byte in bits 24 to 31. Anything
    // that decodes or compares the stored value has to allow for that byte.
    rdpOf(state).setCombine(uint64_t(c.w0) | (uint64_t(c.w1) << 32));
}

void setTextureImage(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    // The field holds the width minus one, so 319 means 320 pixels. The address is passed on as it
    // stands, because RDP::setTextureImage masks it.
    rdpOf(state).setTextureImage(uint8_t(c.w0Bits(21, 3)), uint8_t(c.w0Bits(19, 2)), uint16_t(c.w0Bits(0, 12) + 1), c.w1);
}

void setDepthImage(State *state, GBICommand **cursor) {
    rdpOf(state).setDepthImage((*cursor)->w1);
}

void setColorImage(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    rdpOf(state).setColorImage(uint8_t(c.w0Bits(21, 3)), uint8_t(c.w0Bits(19, 2)), uint16_t(c.w0Bits(0, 12) + 1), c.w1);
}

// An s11.2 y coordinate of a triangle command: 14 bits, signed.
double edgeY(uint32_t bits) {
    // Shifting left by 18 moves bit 13 into the sign position and drops the bits above it, and the
    // shift back extends the sign. For example 0x3FFC becomes -4 quarter lines, which is -1.0.
    return double(int32_t(bits << 18) >> 18) / 4.0;
}

// s15.16 from an integer half and a fraction half.
double fixed1616(uint32_t integer, uint32_t fraction) {
    // The halves are joined before the sign is applied, since the fraction counts upwards even
    // under a negative integer half: 0xFFFF with 0x8000 is -0.5, not -1.5.
    return double(int32_t((integer << 16) | (fraction & 0xFFFF))) / 65536.0;
}

// Raw triangle (0x08-0x0F): edge coefficients, then shade, texture and depth coefficients when
// command bits 2, 1 and 0 are set; drawn as one screen-space triangle.
void rawTriangle(State *state, GBICommand **cursor) {
    const GBICommand *c = *cursor;
    const uint32_t command = c->opcode() & 0x3F;
    const bool shade = command & 4, texture = command & 2, depth = command & 1;
    RDP &rdp = rdpOf(state);

    // Heights are packed two to a word: yh and ym share word 1, and yl is in the low bits of word
    // 0.
    const double yh = edgeY(c[0].w1Bits(0, 14));
    const double ym = edgeY(c[0].w1Bits(16, 14));
    const double yl = edgeY(c[0].w0Bits(0, 14));
    // Three corners define the triangle, so the slope beside xl and the middle edge in c[3] are
    // not needed. Only the major edge's slope is used, to find where that edge starts and ends.
    const double xl = double(int32_t(c[1].w0)) / 65536.0;
    const double xh = double(int32_t(c[2].w0)) / 65536.0;
    const double dxhdy = double(int32_t(c[2].w1)) / 65536.0;
    // Edge and attribute starts belong to the top of the scanline that holds yh, not to yh itself,
    // so distances are measured from its floor. With xh 10, slope 2, yh 4.5 and yl 8, the major
    // edge runs from x 11 to x 18.
    const double yTop = std::floor(yh);
    const double vx[3] = {xh + dxhdy * (yh - yTop), xh + dxhdy * (yl - yTop), xl};
    const double vy[3] = {yh, yl, ym};
    // The x of the major edge on the middle vertex's row, from which the horizontal step to that
    // vertex is measured.
    const double majorAtYm = xh + dxhdy * (ym - yTop);

    // value of an attribute at vertex i from its start, DxDe and DxDx.
    auto at = [&](int i, double start, double dde, double ddx) {
        // Vertices 0 and 1 lie on the major edge and need only DxDe. Vertex 2 lies off it and adds
        // DxDx times its signed distance. A start of 100, DxDe 2 over 4 lines and DxDx 3 over 5
        // pixels give 100 + 8 + 15 = 123.
        return start + dde * (vy[i] - yTop) + (i == 2 ? ddx * (vx[2] - majorAtYm) : 0.0);
    };

    // A block of 8 words holds start, DxDx, DxDe, DxDy for four attributes: integer halves in
    // words 0, 1, 4, 5 and fraction halves in words 2, 3, 6, 7.
    auto blockValue = [](const GBICommand *b, int attribute, int which) {
        // Maps which 0, 1, 2, 3 to words 0, 1, 4, 5, with the fraction two words further on.
        // Attributes 0 and 1 share w0, 2 and 3 share w1, and the even one is in the upper half.
        // DxDe of attribute 2 is thus the upper half of b[4].w1 and b[6].w1.
        const int word = (which & 1) + ((which & 2) ? 4 : 0);
        const GBICommand &integer = b[word];
        const GBICommand &fraction = b[word + 2];
        const uint32_t shift = (attribute & 1) ? 0 : 16;
        const uint32_t iv = ((attribute < 2) ? integer.w0 : integer.w1) >> shift;
        const uint32_t fv = ((attribute < 2) ? fraction.w0 : fraction.w1) >> shift;
        return fixed1616(iv & 0xFFFF, fv & 0xFFFF);
    };

    // Zeroed so that a triangle without a shade, texture or depth block passes zeros for it.
    float positions[12] = {};
    float colors[12] = {};
    float texcoords[6] = {};
    // The four edge commands come first and the optional blocks follow without gaps, so next moves
    // by 8 only past a block that is present. These sizes must agree with the lengths the RDP
    // constructor computes, or the stream loop would lose its place.
    const GBICommand *next = c + 4;
    for (int i = 0; i < 3; i++) {
        positions[i * 4] = float(vx[i]);
        positions[i * 4 + 1] = float(vy[i]);
        positions[i * 4 + 3] = 1.0f;
    }
    if (shade) {
        for (int a = 0; a < 4; a++) {
            for (int i = 0; i < 3; i++) {
                // The integer halves of shade run from 0 to 255, so the extrapolated value is
                // divided by 255 to give a colour in [0, 1]. It is not clamped here.
                colors[i * 4 + a] = float(at(i, blockValue(next, a, 0), blockValue(next, a, 2), blockValue(next, a, 1)) / 255.0);
            }
        }
        next += 8;
    }
    if (texture) {
        const bool perspective = (rdp.otherModeHigh >> 19) & 1;
        for (int i = 0; i < 3; i++) {
            const double s = at(i, blockValue(next, 0, 0), blockValue(next, 0, 2), blockValue(next, 0, 1));
            const double t = at(i, blockValue(next, 1, 0), blockValue(next, 1, 2), blockValue(next, 1, 1));
            const double w = at(i, blockValue(next, 2, 0), blockValue(next, 2, 2), blockValue(next, 2, 1));
            // The coefficients' integer halves are s10.5 texels, the unit the raster shaders take;
            // with perspective they are multiplied by w, whose integer half is 1.15 (0x8000 is 1).
            if (perspective) {
                // For example s 512 with w 0x4000, which is one half, gives 512 / 16384 * 32768 =
                // 1024, or 32 texels in s10.5.
                texcoords[i * 2] = float(s / w * 32768.0);
                texcoords[i * 2 + 1] = float(t / w * 32768.0);
                // The position's w is proportional to the inverse of the coefficient: 0x8000 gives
                // 2000 and 0x4000 gives 4000. Without perspective it keeps the 1.0 set above.
                positions[i * 4 + 3] = float(65536000.0 / w);
            }
            else {
                texcoords[i * 2] = float(s);
                texcoords[i * 2 + 1] = float(t);
            }
        }
        next += 8;
    }
    if (depth) {
        // Depth takes only two commands, with start and DzDx in the first and DzDe in the second.
        // The values stay raw 32-bit integers until one division by 2^31, so 0x40000000 becomes
        // 0.5.
        const double z = double(int32_t(next[0].w0)), dzdx = double(int32_t(next[0].w1)), dzde = double(int32_t(next[1].w0));
        for (int i = 0; i < 3; i++) {
            positions[i * 4 + 2] = float(at(i, z, dzde, dzdx) / 2147483648.0);
        }
    }
    rdp.drawTriangles(1, positions, texcoords, colors, uint8_t(c->w0Bits(16, 3)), uint8_t(c->w0Bits(19, 3)));
}

} // namespace

// Makes the unflipped display-list variant available to other command tables, such as the S2DEX
// wrapper that checks the following command first.
void handlers::textureRectangle(State *state, GBICommand **cursor) {
    Tolvo::textureRectangle<false, false>(state, cursor);
}

void handlers::nothing(State *, GBICommand **) {}

// Family setups call this first and then overwrite the entries their microcode treats differently.
// Calling it after them would put the plain handlers back.
void GBI::setupRDP(bool hle) {
    // The OR turns a raw number into its display-list number, for instance 0x24 into 0xE4.
    const uint32_t base = hle ? 0xC0 : 0x00;
    auto install = [&](uint32_t command, GBIHandler handler) { handlers[base | command] = handler; };
    // Raw triangles exist only in the raw numbering, so the display-list entries from 0xC8 to 0xCF
    // are left as they are.
    if (!hle) {
        for (uint32_t command = 0x08; command <= 0x0F; command++) {
            handlers[command] = rawTriangle;
        }
    }
    install(0x24, hle ? textureRectangle<false, false> : textureRectangle<true, false>);
    install(0x25, hle ? textureRectangle<false, true> : textureRectangle<true, true>);
    install(0x29, fullSync);
    install(0x2A, setKeyGB);
    install(0x2B, setKeyR);
    install(0x2C, setConvert);
    install(0x2D, setScissor);
    install(0x2E, setPrimDepth);
    install(0x2F, setOtherMode);
    install(0x30, tileCoordinates<&RDP::loadTLUT>);
    install(0x32, tileCoordinates<&RDP::setTileSize>);
    // Load block has the same bit layout, although its last field is the per-line step dxt rather
    // than a coordinate.
    install(0x33, tileCoordinates<&RDP::loadBlock>);
    install(0x34, tileCoordinates<&RDP::loadTile>);
    install(0x35, setTile);
    install(0x36, fillRectangle);
    install(0x37, colorWord<&RDP::setFillColor>);
    install(0x38, colorWord<&RDP::setFogColor>);
    install(0x39, colorWord<&RDP::setBlendColor>);
    install(0x3A, setPrimColor);
    install(0x3B, colorWord<&RDP::setEnvColor>);
    install(0x3C, setCombine);
    install(0x3D, setTextureImage);
    install(0x3E, setDepthImage);
    install(0x3F, setColorImage);
}

} // namespace Tolvo
