#pragma once
// Translates one MIPS instruction into calls on a code generator. Jumps and branches translate
// their delay slot themselves, right before they transfer control.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <unordered_set>
#include <vector>

namespace N64Vesk {

class Generator;
class Instruction;
struct FunctionRecord;
struct JumpTableInfo;
struct TranslationContext;

// What the per-function walk hands each instruction.
struct InstructionWalk {
    const std::vector<JumpTableInfo>& jump_tables;
    const std::unordered_set<uint32_t>& jump_table_loads;  // vram of every table's lw
    const std::vector<Instruction>& instructions;
    std::ostream& text;
    // One list per section of the context, possibly none; calls of static functions append
    // their targets.
    std::span<std::vector<uint32_t>> static_functions;
    bool tag_reference_relocations = false;
};

// Translates instruction instr_index of function. link_pending: this instruction is the second
// copy of a linking call's delay slot, after which the label "after_{after_counter}" follows.
// reloc_cursor indexes the relocations of the function's section. Out flags: link_flag when the
// instruction ended with a goto past a second copy of its delay slot, skip_flag for a
// branch-likely. False after one message on standard error.
bool translate_instruction(Generator& generator, const TranslationContext& context, const FunctionRecord& function,
                           size_t function_index, const InstructionWalk& walk, size_t instr_index, bool indent,
                           bool link_pending, uint32_t after_counter, size_t reloc_cursor, bool& link_flag,
                           bool& skip_flag);

} // namespace N64Vesk
