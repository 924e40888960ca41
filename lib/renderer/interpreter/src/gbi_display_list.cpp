/*
 * Steers the walk through display lists by rewriting the cursor, and passes image settings and
 * microcode loads on to the RSP and the interpreter. A null cursor ends the walk. displayList and
 * endDisplayList work together through the return address stack, and loadUCode uses the word that
 * rdpHalf1 stored before it.
 */
#include "gbi_handlers.h"

#include "tolvo/interpreter.h"
#include "tolvo/rsp.h"
#include "tolvo/state.h"

#include <cstdio>

namespace Tolvo::handlers {

void jumpTo(State *state, GBICommand **cursor, uint32_t target) {
    GBICommand *targetCommand = reinterpret_cast<GBICommand *>(state->rdramPointer(target));
    if (!state->isCommandInRdram(targetCommand)) {
        std::fprintf(stderr, "Display list target 0x%08X lies outside guest memory or is not word aligned; the list ends here.\n", target);
        *cursor = nullptr;
        return;
    }
    // The interpreter's advance lands on the target.
    *cursor = targetCommand - 1;
}

void displayList(State *state, GBICommand **cursor) {
    GBICommand *command = *cursor;
    jumpTo(state, cursor, state->rsp->fromSegmented(command->w1));
    // Bit 16 marks a branch, which stores no return address, and neither does a failed jump. The
    // calling command itself is pushed, since the advance after the return steps past it.
    if (*cursor != nullptr && command->w0Bits(16, 1) == 0) {
        state->pushReturnAddress(command);
    }
}

void endDisplayList(State *state, GBICommand **cursor) {
    *cursor = state->popReturnAddress();
}

void rdpHalf1(State *state, GBICommand **cursor) {
    state->rdpHalf1 = (*cursor)->w1;
}

void rdpHalf2(State *state, GBICommand **cursor) {
    state->rdpHalf2 = (*cursor)->w1;
}

void loadUCode(State *state, GBICommand **cursor) {
    state->interpreter()->loadUCodeGBI((*cursor)->w1, state->rdpHalf1, false);
}

void setColorImageSegmented(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    // The field holds the width less one: 319 stands for 320 pixels.
    state->rsp->setColorImage(uint8_t(c.w0Bits(21, 3)), uint8_t(c.w0Bits(19, 2)), uint16_t(c.w0Bits(0, 12) + 1), c.w1);
}

void setDepthImageSegmented(State *state, GBICommand **cursor) {
    state->rsp->setDepthImage((*cursor)->w1);
}

void setTextureImageSegmented(State *state, GBICommand **cursor) {
    const GBICommand &c = **cursor;
    state->rsp->setTextureImage(uint8_t(c.w0Bits(21, 3)), uint8_t(c.w0Bits(19, 2)), uint16_t(c.w0Bits(0, 12) + 1), c.w1);
}

} // namespace Tolvo::handlers
