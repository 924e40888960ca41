#pragma once

// Per-opcode facts of the SPIR-V core grammar, generated at build time.

#include <cstddef>
#include <cstdint>

namespace Tolvo::SpirvOpcodes {

struct OpcodeInfo {
    uint32_t opcode;
    const char *name;
    bool hasResultType;
    bool hasResult;
};

// Sorted by opcode.
extern const OpcodeInfo table[];
extern const size_t tableSize;

// The grammar entry of an opcode, or null for a number the grammar does not know.
const OpcodeInfo *find(uint32_t opcode);

// "Unknown" for numbers the grammar does not know.
const char *name(uint32_t opcode);

} // namespace Tolvo::SpirvOpcodes
