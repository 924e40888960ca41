#pragma once
// The MIPS III (VR4300) decoder: one instruction word in host order and its address.
#include "N64Vesk/instruction_id.h"

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace N64Vesk {

// Switches the pseudo forms beqz, bnez, move, not and bal off for every later decode: those
// words then decode as beq, bne, or/addu/daddu, nor and bgezal. "b" (beq with both registers
// zero), "negu" (subu with rs zero) and "nop" (the zero word) stay.
void disable_pseudo_instructions();

// A function word as stored (its four code bytes in file, big-endian, order) in host order.
inline uint32_t host_order_word(uint32_t stored) {
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap32(stored);
    return stored;
}

class Instruction {
public:
    Instruction(uint32_t word, uint32_t vram);

    InstrId id() const { return id_; }
    uint32_t word() const { return word_; }
    uint32_t vram() const { return vram_; }

    uint32_t rs() const { return (word_ >> 21) & 31; }
    uint32_t rt() const { return (word_ >> 16) & 31; }
    uint32_t rd() const { return (word_ >> 11) & 31; }
    uint32_t sa() const { return (word_ >> 6) & 31; }
    uint32_t fd() const { return (word_ >> 6) & 31; }
    uint32_t fs() const { return (word_ >> 11) & 31; }
    uint32_t ft() const { return (word_ >> 16) & 31; }
    // COP0 register or COP1/COP2 control register of a move.
    uint32_t cop_register() const { return (word_ >> 11) & 31; }
    // The low 16 bits, not extended.
    uint16_t immediate() const { return static_cast<uint16_t>(word_); }

    // j and jal: the 26-bit index in the region of vram + 4 (0x80000000 for vram 0);
    // branches: vram + 4 plus the offset. 0 for every other instruction.
    uint32_t target() const;

    // A conditional or unconditional PC-relative branch; j, jal, jr and jalr are not.
    bool is_branch() const;
    bool writes_rt() const;
    bool writes_rd() const;

    // One line of assembly. A non-empty operand text replaces the branch or jump target.
    std::string disassemble(std::string_view target_text = {}) const;

private:
    uint32_t word_;
    uint32_t vram_;
    InstrId id_;
};

} // namespace N64Vesk
