#pragma once
// Per-batch bookkeeping of the live generator and the register model its code follows.
#include "N64Vesk/emitter_kit.h"
#include "N64Vesk/generator.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace N64Vesk {

namespace live {

using kit::Reg;
// RDRAM base + 0x80000000: a sign-extended guest address added to it is the host address.
constexpr Reg rdram_reg = Reg::S0;
constexpr Reg context_reg = Reg::S1;
constexpr Reg fp_condition_reg = Reg::S2;
constexpr Reg hi_reg = Reg::S3;
constexpr Reg lo_reg = Reg::S4;
constexpr int64_t rdram_bias = 0x80000000ll;

kit::Operand gpr(uint32_t n);  // register 0 reads as the constant 0
kit::Operand fpr_slot(uint32_t n);

// Where an operand lives. Odd low words in 32-bit FPU mode go through the context's odd-register
// pointer, loaded into pointer_reg first. False for kinds that have no location.
bool resolve_operand(kit::Compiler& c, OperandKind kind, const InstructionFields& fields, Reg pointer_reg,
                     kit::Operand& out);
bool is_low_word(OperandKind kind);
bool is_constant(OperandKind kind);
// The register field of a general-register operand, or -1 for other kinds.
int gpr_field(OperandKind kind, const InstructionFields& fields);

} // namespace live

struct SwitchErrorSite {
    uint32_t instr_vram = 0;
    uint32_t jtbl_vram = 0;
    kit::Jump jump;
    std::string function_name;
};

struct LiveGeneratorState {
    std::string function_name;
    std::unordered_map<std::string, kit::Label> labels;
    std::unordered_map<std::string, std::vector<kit::Jump>> pending_gotos;
    std::vector<kit::Label> function_labels;
    std::vector<std::pair<size_t, kit::Jump>> internal_calls;
    std::vector<std::vector<std::string>> pending_jump_tables;
    std::vector<std::pair<std::vector<kit::Label>, std::unique_ptr<const void*[]>>> resolved_jump_tables;
    std::vector<std::unique_ptr<const void*[]>> jump_table_arrays;
    std::vector<std::pair<uint64_t, kit::Jump>> reference_calls;
    std::unordered_multimap<size_t, kit::Jump> import_calls;
    std::vector<SwitchErrorSite> switch_errors;
    std::optional<kit::Jump> open_branch;
};

} // namespace N64Vesk
