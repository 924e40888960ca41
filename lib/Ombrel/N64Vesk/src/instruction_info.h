#pragma once
// What the decoder knows of each identifier: its text, its operand layout and its properties.
#include "N64Vesk/instruction_id.h"

#include <cstdint>
#include <string_view>

namespace N64Vesk::detail {

enum class Layout : uint8_t {
    None,            // no operands
    Branch,          // target
    RdRt,            // rd, rt
    RdRs,            // rd, rs
    RsBranch,        // rs, target
    RsRtBranch,      // rs, rt, target
    Jump,            // 26-bit index
    RtRsSigned,      // rt, rs, signed immediate
    RtRsUnsigned,    // rt, rs, unsigned immediate
    RtUpper,         // rt, immediate
    GprMemory,       // rt, offset(rs)
    CacheMemory,     // operation, offset(rs)
    FprMemory,       // ft, offset(rs)
    CopMemory,       // coprocessor register, offset(rs)
    RdRtSa,          // rd, rt, sa
    RdRtRs,          // rd, rt, rs
    Rs,              // rs
    Rd,              // rd
    JumpRegister,    // [rd,] rs
    SystemCode,      // 20-bit code
    BreakCode,       // two 10-bit codes
    RsRt,            // rs, rt
    Divide,          // zero, rs, rt
    RdRsRt,          // rd, rs, rt
    TrapRsRt,        // rs, rt[, code]
    TrapRsImmediate, // rs, signed immediate
    Cop0Move,        // rt, COP0 register
    CopBranch,       // target
    FprMove,         // rt, fs
    Cop1ControlMove, // rt, COP1 control register
    FdFsFt,
    FdFs,
    FsFt,
    Cop2Move,        // rt, COP2 register
};

enum Property : uint8_t { WritesRt = 1, WritesRd = 2, IsBranch = 4 };

struct InstrInfo {
    std::string_view mnemonic;
    Layout layout;
    uint8_t properties;
};

const InstrInfo& info(InstrId id);

} // namespace N64Vesk::detail
