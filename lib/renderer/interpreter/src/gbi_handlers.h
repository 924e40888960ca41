#pragma once

// Handlers shared by several microcode families' tables.

#include "tolvo/gbi.h"

namespace Tolvo::handlers {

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

} // namespace Tolvo::handlers
