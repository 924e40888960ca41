#pragma once

// Handlers shared by several microcode families' tables.

#include "tolvo/gbi.h"
#include "tolvo/gbi_extended.h"
#include "tolvo/state.h"

namespace Tolvo::handlers {

inline RSP &rspOf(State *state) {
    return *state->rsp;
}

// Moves the cursor so that the interpreter's advance lands on the command at the physical
// address; ends the walk when that lies outside guest memory.
void jumpTo(State *state, GBICommand **cursor, uint32_t physical);

// Display-list call (push) or branch (w0 bit 16 set) to the segmented address in w1.
void displayList(State *state, GBICommand **cursor);
// Returns to the command after the last call, or ends the walk at the outermost list.
void endDisplayList(State *state, GBICommand **cursor);
void rdpHalf1(State *state, GBICommand **cursor);
void rdpHalf2(State *state, GBICommand **cursor);
// Binds the microcode whose text address is w1 and data address the last G_RDPHALF_1 word.
void loadUCode(State *state, GBICommand **cursor);
// Image commands with segmented addresses, resolved by the RSP.
void setColorImageSegmented(State *state, GBICommand **cursor);
void setDepthImageSegmented(State *state, GBICommand **cursor);
void setTextureImageSegmented(State *state, GBICommand **cursor);
// The display-list texture rectangle, its coordinates in the two following commands.
void textureRectangle(State *state, GBICommand **cursor);
void nothing(State *state, GBICommand **cursor);

// The constant maps of the two numberings: F3D's (also F3DEX's and S2DEX's) and F3DEX2's (also
// S2DEX2's).
const std::map<int, int> &f3dConstants();
const std::map<int, int> &f3dex2Constants();

// Move-word rules, with or without the fog index (the 2D families ignore it).
extern const GBIHandler moveWordF3D;
extern const GBIHandler moveWordF3DNoFog;
extern const GBIHandler moveWordF3DEX2;
extern const GBIHandler moveWordF3DEX2NoFog;
extern const GBIHandler setOtherModeLF3D;
extern const GBIHandler setOtherModeHF3D;
extern const GBIHandler setOtherModeLF3DEX2;
extern const GBIHandler setOtherModeHF3DEX2;
void rdpSetOtherMode(State *state, GBICommand **cursor);

// The two-dimensional commands; the scaled background lives in its own file.
void objectTextureLoad(State *state, GBICommand **cursor);
void objectTextureLoadOnly(State *state, GBICommand **cursor);
void backgroundCopy(State *state, GBICommand **cursor);
void backgroundScaled(State *state, GBICommand **cursor);

} // namespace Tolvo::handlers
