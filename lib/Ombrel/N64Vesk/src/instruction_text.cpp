/*
 * Turns one decoded instruction into a line of assembly text: the mnemonic, a tab, then the
 * operands. The identifier selects a row of the info table, and that row's layout decides which
 * fields are read and in what order they are printed, so instructions sharing a layout differ in
 * their mnemonic and field values alone. Register numbers go through small name helpers. Shift
 * amounts, codes and unsigned immediates are printed in hexadecimal, signed offsets in decimal.
 * Nothing is kept between calls.
 */
#include "N64Vesk/instruction.h"

#include "instruction_info.h"

#include <fmt/format.h>

#include <array>

namespace N64Vesk {
namespace {

constexpr std::array<std::string_view, 32> kGprNames{
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra",
};

// The mask keeps the index inside the 32-entry table, so 33 would name the same register as 1.
std::string_view gpr(uint32_t index) { return kGprNames[index & 31]; }

// Control registers 0 and 31 print under names of their own; another number prints bare, so 5
// gives $5.
std::string cop1_control(uint32_t index) {
    if (index == 0)
        return "c1_fir";
    if (index == 31)
        return "c1_fcsr";
    return fmt::format("${}", index);
}

} // namespace

std::string Instruction::disassemble(std::string_view target_text) const {
    using detail::Layout;
    const detail::InstrInfo& instr = detail::info(id_);
    // Empty target text means the caller has no label to offer, and the numeric address is printed
    // instead. As a lambda, it computes the target just for the layouts that print one.
    const auto target_value = [&] {
        return target_text.empty() ? fmt::format("{:#x}", target()) : std::string(target_text);
    };
    const std::string_view name = instr.mnemonic;
    // Reads the 16 bits as signed: 0xFFF8 becomes -8, the form used for memory offsets and signed
    // immediates.
    const int offset = static_cast<int16_t>(immediate());
    switch (instr.layout) {
    case Layout::None: return std::string(name);
    case Layout::Branch:
    case Layout::CopBranch:
    case Layout::Jump: return fmt::format("{}\t{}", name, target_value());
    case Layout::RdRt: return fmt::format("{}\t{},{}", name, gpr(rd()), gpr(rt()));
    case Layout::RdRs: return fmt::format("{}\t{},{}", name, gpr(rd()), gpr(rs()));
    case Layout::RsBranch: return fmt::format("{}\t{},{}", name, gpr(rs()), target_value());
    case Layout::RsRtBranch: return fmt::format("{}\t{},{},{}", name, gpr(rs()), gpr(rt()), target_value());
    case Layout::RtRsSigned: return fmt::format("{}\t{},{},{}", name, gpr(rt()), gpr(rs()), offset);
    case Layout::RtRsUnsigned: return fmt::format("{}\t{},{},{:#x}", name, gpr(rt()), gpr(rs()), immediate());
    case Layout::RtUpper: return fmt::format("{}\t{},{:#x}", name, gpr(rt()), immediate());
    case Layout::GprMemory: return fmt::format("{}\t{},{}({})", name, gpr(rt()), offset, gpr(rs()));
    case Layout::CacheMemory: return fmt::format("{}\t{:#x},{}({})", name, rt(), offset, gpr(rs()));
    case Layout::FprMemory: return fmt::format("{}\t$f{},{}({})", name, ft(), offset, gpr(rs()));
    case Layout::CopMemory: return fmt::format("{}\t${},{}({})", name, rt(), offset, gpr(rs()));
    case Layout::RdRtSa: return fmt::format("{}\t{},{},{:#x}", name, gpr(rd()), gpr(rt()), sa());
    case Layout::RdRtRs: return fmt::format("{}\t{},{},{}", name, gpr(rd()), gpr(rt()), gpr(rs()));
    case Layout::Rs: return fmt::format("{}\t{}", name, gpr(rs()));
    case Layout::Rd: return fmt::format("{}\t{}", name, gpr(rd()));
    case Layout::JumpRegister:
        // Register 31 is the implied link register and is left out; with rd 5 the text starts with
        // a1, then rs.
        if (rd() == 31)
            return fmt::format("{}\t{}", name, gpr(rs()));
        return fmt::format("{}\t{},{}", name, gpr(rd()), gpr(rs()));
    case Layout::SystemCode: {
        const uint32_t code = (word_ >> 6) & 0xFFFFF;
        return code == 0 ? std::string(name) : fmt::format("{}\t{:#x}", name, code);
    }
    case Layout::BreakCode: {
        const uint32_t first = (word_ >> 16) & 0x3FF;
        const uint32_t second = (word_ >> 6) & 0x3FF;
        // A nonzero second code forces the first to be printed too, even as zero, because a lone
        // number stands for the first code.
        if (second != 0)
            return fmt::format("{}\t{:#x},{:#x}", name, first, second);
        return first == 0 ? std::string(name) : fmt::format("{}\t{:#x}", name, first);
    }
    case Layout::RsRt: return fmt::format("{}\t{},{}", name, gpr(rs()), gpr(rt()));
    case Layout::Divide: return fmt::format("{}\tzero,{},{}", name, gpr(rs()), gpr(rt()));
    case Layout::RdRsRt: return fmt::format("{}\t{},{},{}", name, gpr(rd()), gpr(rs()), gpr(rt()));
    case Layout::TrapRsRt: {
        const uint32_t code = (word_ >> 6) & 0x3FF;
        if (code == 0)
            return fmt::format("{}\t{},{}", name, gpr(rs()), gpr(rt()));
        return fmt::format("{}\t{},{},{:#x}", name, gpr(rs()), gpr(rt()), code);
    }
    case Layout::TrapRsImmediate: return fmt::format("{}\t{},{}", name, gpr(rs()), offset);
    case Layout::Cop0Move:
    case Layout::Cop2Move: return fmt::format("{}\t{},${}", name, gpr(rt()), cop_register());
    case Layout::FprMove: return fmt::format("{}\t{},$f{}", name, gpr(rt()), fs());
    case Layout::Cop1ControlMove: return fmt::format("{}\t{},{}", name, gpr(rt()), cop1_control(cop_register()));
    case Layout::FdFsFt: return fmt::format("{}\t$f{},$f{},$f{}", name, fd(), fs(), ft());
    case Layout::FdFs: return fmt::format("{}\t$f{},$f{}", name, fd(), fs());
    case Layout::FsFt: return fmt::format("{}\t$f{},$f{}", name, fs(), ft());
    }
    // Reached by a layout value outside the enumeration, since each enumerator has a case above
    // that returns.
    return std::string(name);
}

} // namespace N64Vesk
