#pragma once

// The extended command set: a control command hidden in the microcode's no-op switches it on
// for one opcode byte, whose commands then run one of 52 sub-commands.

#include "tolvo/gbi.h"

namespace Tolvo {

constexpr uint32_t ExtendedGBIMagic = 0x545647; // "TVG"
constexpr uint32_t ExtendedGBICommandCount = 52;

enum class ExtendedControl : uint32_t {
    Acknowledge = 0,
    Enable = 1,
    Disable = 2,
    Call = 3,
    Branch = 4,
};

extern GBIHandler extendedGBITable[ExtendedGBICommandCount];

void setupExtendedGBI();
// The microcode's no-op, which also carries the control command.
void noOpWithExtendedControl(State *state, GBICommand **cursor);
// Runs the sub-command in w0 bits 0-23; numbers above the table are ignored.
void dispatchExtendedGBI(State *state, GBICommand **cursor);

} // namespace Tolvo
