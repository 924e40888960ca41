// The two-dimensional families S2DEX (9) and S2DEX2 (10): object texture loads, backgrounds
// and their rectangles.

#include "gbi_handlers.h"

#include "tolvo/configuration.h"
#include "tolvo/gbi.h"
#include "tolvo/rdp.h"
#include "tolvo/rsp.h"
#include "tolvo/s2dex_records.h"
#include "tolvo/state.h"

#include <cstring>

namespace Tolvo {
namespace {

using handlers::rspOf;

RDP &rdpOf(State *state) {
    return *state->rdp;
}

// Copies the command's record into the object scratch record and loads the object texture it
// describes, unless its status word says it is loaded already.
void loadObjectTexture(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    RSP &rsp = rspOf(state);
    // The field holds the size minus one: 23 means 24 bytes. A field of 255 wraps to 0, so a copy
    // is at most 255 bytes.
    const uint32_t size = (c.w0Bits(0, 8) + 1) % 256;
    // The address is cut to 24 bits and aligned down to 8 bytes. When the record is out of range,
    // the scratch record and the status words stay as they were.
    const uint8_t *source = state->checkedRdramPointer(rsp.fromSegmented(c.w1) & 0xFFFFF8, size);
    if (source == nullptr) {
        return;
    }
    // The record is parsed from the scratch copy, not from guest memory, so a command shorter than
    // the record leaves the tail of the previous one in effect.
    std::memcpy(rsp.objScratch, source, size);
    const ObjectTexture texture = ObjectTexture::read(rsp.objScratch);
    // Only four status words exist (sid 0, 4, 8, 12); a record naming another is ignored.
    if (texture.sid >= 16) {
        return;
    }
    uint32_t &status = rsp.objTextureStatus[texture.sid >> 2];
    // The masked status bits act as the name of the loaded texture. With mask 0xFF and flag 0x12,
    // a status of 0x3412 matches and the load is skipped, while 0x3456 does not match and becomes
    // 0x3412, keeping the bits outside the mask.
    if (texture.flag == (texture.mask & status)) {
        return;
    }
    status = (texture.flag & texture.mask) | (status & ~texture.mask);
    RDP &rdp = rdpOf(state);
    rdp.setTextureImage(0, 2, uint16_t(texture.tsize + 1), rsp.fromSegmentedUnmasked(texture.image));
    // Bits 16 to 23 of the type are sign-extended into a mask on the width. A byte of 0xFC becomes
    // -4, so tsize 31 gives 32 << 7 = 4096, which reads as a line of 8 from bit 9 upwards. A zero
    // byte gives a line of 0.
    const uint32_t f = ((uint32_t(texture.tsize + 1) & uint32_t(int32_t(int8_t(texture.type >> 16)))) << 7) | texture.tmem;
    // Builds the same layout as word 0 of a set tile command: the type's second byte supplies
    // format and size, and f supplies line and texture memory address.
    const uint32_t e = ((texture.type << 8) & 0xFF0000) | f;
    rdp.setTile(7, uint8_t(e >> 21), uint8_t((e >> 19) & 3), uint16_t((e >> 9) & 0x1FF), uint16_t(f & 0x1FF), 0, 0, 0, 0, 0, 0, 0);
    // tsize becomes a coordinate in quarter texels, 255 giving 1020, and the upper four bits of
    // tline are merged in at the bottom. The lower 12 bits of tline serve as the last argument of
    // the tile and block loads.
    const uint16_t h = uint16_t(((uint32_t(texture.tsize) * 4) & 0xFFF) | (texture.tline >> 12));
    // The low six bits of the type are the raw number of a load command, as in GBI::setupRDP.
    // Another number sets up the image and tile but loads nothing.
    switch (texture.type & 0x3F) {
    case 0x30:
        rdp.loadTLUT(7, 0, 0, h, 0);
        break;
    case 0x34:
        rdp.loadTile(7, 0, 0, h, uint16_t(texture.tline & 0xFFF));
        break;
    case 0x33:
        rdp.loadBlock(7, 0, 0, h, uint16_t(texture.tline & 0xFFF));
        break;
    default:
        break;
    }
}

// Draws only when the command after the rectangle is the expected half command, whose opcode
// differs between the two families. Otherwise the cursor does not move, and the walk goes on with
// the following command.
template <uint8_t RdpHalf1>
void textureRectangleWithHalf(State *state, GBICommand **cursor) {
    GBICommand *next = *cursor + 1;
    if (state->isCommandInRdram(next) && next->opcode() == RdpHalf1) {
        handlers::textureRectangle(state, cursor);
    }
}

void objRenderMode(State *state, GBICommand **cursor) {
    rspOf(state).setObjRenderMode((*cursor)->w1);
}

void resetS2DEX(State *state) {
    rspOf(state).objRenderMode = 0;
}

// Clearing the status words makes the next record with a nonzero flag load again, even if the same
// texture was loaded before the reset.
void resetS2DEX2(State *state) {
    RSP &rsp = rspOf(state);
    rsp.objRenderMode = 0;
    std::memset(rsp.objScratch, 0, sizeof(rsp.objScratch));
    std::memset(rsp.objTextureStatus, 0, sizeof(rsp.objTextureStatus));
}

} // namespace

void handlers::objectTextureLoad(State *state, GBICommand **cursor) {
    loadObjectTexture(state, cursor);
}

// Does the same work as objectTextureLoad: the commands mapped here load their texture and draw
// nothing.
void handlers::objectTextureLoadOnly(State *state, GBICommand **cursor) {
    loadObjectTexture(state, cursor);
}

// Draws an unscaled background. It first tries to cover it with one rectangle backed by a
// replacement texture or a framebuffer, and otherwise copies it in horizontal bands that fit
// texture memory.
void handlers::backgroundCopy(State *state, GBICommand **cursor) {
    RSP &rsp = rspOf(state);
    RDP &rdp = rdpOf(state);
    const uint8_t *bytes = state->checkedRdramPointer(rsp.fromSegmented((*cursor)->w1), Background::Bytes);
    if (bytes == nullptr) {
        return;
    }
    const Background bg = Background::read(bytes);
    // The record holds the size in a byte; the image's size field is its two low bits.
    const uint8_t siz = bg.imageSiz & 3;
    rsp.setTextureImage(bg.imageFmt, siz, uint16_t(bg.imageW >> 2), bg.imagePtr);
    const uint16_t line = uint16_t(bg.imageW >> (siz + 1 + (siz != 3 ? 1 : 0)));
    // Tile 7 does the loading and tile 0 the drawing. Both describe the same layout at texture
    // memory address 0, so what one loads the other can sample.
    for (uint8_t tile : {uint8_t(7), uint8_t(0)}) {
        rdp.setTile(tile, bg.imageFmt, siz, line, 0, uint8_t(bg.imagePal), 0, 0, 0, 0, 0, 0);
    }
    // Sizes are in quarter pixels and the lower right corner is inclusive, hence the 4: a width of
    // 1280 ends at 1276, which is pixel 319.
    const uint16_t lrs = uint16_t(bg.imageW - 4), lrt = uint16_t(bg.imageH - 4);
    const int32_t x0 = bg.frameX, y0 = bg.frameY, x1 = bg.frameX + bg.frameW - 4;
    if (state->enhancementConfig().framebufferFastPath) {
        uint64_t hash = 0;
        const bool replaced = rdp.hashRectangleTexture(7, 0, 0, lrs, lrt, bg.imageSiz, bg.imageFmt, bg.imageLoad, bg.imagePal, hash);
        // The framebuffer check is made only when no replacement was found, so a replacement takes
        // priority.
        const bool framebuffer = !replaced && rdp.checkRectangleFramebufferLoad(7, 0, 0, lrs, lrt);
        // The group is opened before the outcome is acted on, so when both checks fail the bands
        // drawn below still belong to it.
        state->beginDrawCallGroup(hash);
        if (replaced || framebuffer) {
            // The hash has to be on tile 0 before the draw and off it afterwards, or later draws
            // through tile 0 would pick up this background's replacement.
            rdp.setTileReplacementHash(0, hash);
            rdp.setTileSize(0, 0, 0, lrs, lrt);
            rdp.loadTile(7, 0, 0, lrs, lrt);
            // The steps are s5.10: 4096 is 4.0 and 1024 is 1.0. Copy mode advances four texels per
            // cycle across and one per row down.
            rdp.drawTexRect(x0, y0, x1, bg.frameY + bg.frameH - 4, 0, 0, 0, 4096, 1024, false);
            rdp.clearTileReplacementHash(0);
            state->endDrawCallGroup();
            return;
        }
    }
    // Colour-indexed images leave half of texture memory to the palette.
    const uint32_t band = bg.imageFmt == 2 ? bg.tmemH / 2u : bg.tmemH;
    // A band height of zero is skipped, because it would be a divisor below.
    if (band > 0) {
        // Tile 0 keeps the same extent for the whole loop, since each band is loaded at the start
        // of texture memory. Only the load and the screen position move: with a band of 24, the
        // second pass loads rows 24 to 44 and draws them at y0 + 24.
        rdp.setTileSize(0, 0, 0, lrs, uint16_t(band - 4));
        for (uint32_t i = 0; i < bg.imageH / band; i++) {
            const uint32_t l = band * i;
            rdp.loadTile(7, 0, uint16_t(l), lrs, uint16_t(l + band - 4));
            rdp.drawTexRect(x0, int32_t(y0 + l), x1, int32_t(y0 + l + band - 4), 0, 0, 0, 4096, 1024, false);
        }
    }
    state->endDrawCallGroup();
}

void GBI::setupS2DEX() {
    // The common RDP entries go in first. Later lines replace some of them, such as 0xE4 and the
    // three image commands, with versions that suit this microcode.
    setupRDP(true);
    handlers[0x00] = noOpWithExtendedControl;
    handlers[0x01] = handlers::backgroundScaled;
    handlers[0x02] = handlers::backgroundCopy;
    handlers[0xC1] = handlers::objectTextureLoad;
    handlers[0xC2] = handlers[0xC3] = handlers[0xC4] = handlers::objectTextureLoadOnly;
    handlers[0xB1] = objRenderMode;
    handlers[0x06] = handlers::displayList;
    handlers[0xB8] = handlers::endDisplayList;
    handlers[0xBC] = handlers::moveWordF3DNoFog;
    handlers[0xB9] = handlers::setOtherModeLF3D;
    handlers[0xBA] = handlers::setOtherModeHF3D;
    handlers[0xE4] = textureRectangleWithHalf<0xB4>;
    handlers[0xB4] = handlers::rdpHalf1;
    handlers[0xB3] = handlers::rdpHalf2;
    handlers[0xAF] = handlers::loadUCode;
    handlers[0xFD] = handlers::setTextureImageSegmented;
    handlers[0xFE] = handlers::setDepthImageSegmented;
    handlers[0xFF] = handlers::setColorImageSegmented;
    constants = handlers::f3dConstants();
    resetInit = resetS2DEX;
    // With no load initialiser, switching to this microcode in the middle of a task keeps the
    // object render mode. Only a reset clears it.
    loadInit = nullptr;
}

void GBI::setupS2DEX2() {
    setupRDP(true);
    handlers[0xE0] = noOpWithExtendedControl;
    handlers[0x09] = handlers::backgroundScaled;
    handlers[0x0A] = handlers::backgroundCopy;
    handlers[0x05] = handlers::objectTextureLoad;
    handlers[0x06] = handlers[0x07] = handlers[0x08] = handlers::objectTextureLoadOnly;
    handlers[0x0B] = objRenderMode;
    handlers[0xDE] = handlers::displayList;
    handlers[0xDF] = handlers::endDisplayList;
    handlers[0xDB] = handlers::moveWordF3DEX2NoFog;
    handlers[0xE2] = handlers::setOtherModeLF3DEX2;
    handlers[0xE3] = handlers::setOtherModeHF3DEX2;
    handlers[0xE4] = textureRectangleWithHalf<0xE1>;
    handlers[0xE1] = handlers::rdpHalf1;
    handlers[0xF1] = handlers::rdpHalf2;
    handlers[0xDD] = handlers::loadUCode;
    // Replaces the entry that setupRDP installed for 0x2F with the handler for this family's
    // numbering.
    handlers[0xEF] = handlers::rdpSetOtherMode;
    handlers[0xFD] = handlers::setTextureImageSegmented;
    handlers[0xFE] = handlers::setDepthImageSegmented;
    handlers[0xFF] = handlers::setColorImageSegmented;
    constants = handlers::f3dex2Constants();
    resetInit = resetS2DEX2;
    // Unlike S2DEX, a microcode load in the middle of a task clears the object state just as a
    // reset does.
    loadInit = resetS2DEX2;
}

} // namespace Tolvo
