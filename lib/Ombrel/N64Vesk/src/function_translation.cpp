/*
 * Turns one guest function into a series of generator calls, in two passes over its words. The
 * first decodes them and gathers the addresses that branches, jumps and jump tables lead to. The
 * second emits a label at each such address in the function and hands each instruction to
 * translate_instruction. Flags raised by one instruction change how the next is emitted, so the
 * walk must keep address order. Failed analysis or translation returns false before function_end
 * is called.
 */
#include "N64Vesk/function_translation.h"

#include "N64Vesk/function_analysis.h"
#include "N64Vesk/generator.h"
#include "N64Vesk/instruction.h"
#include "N64Vesk/instruction_translation.h"
#include "N64Vesk/translation_context.h"

#include <fmt/format.h>
#include <set>
#include <unordered_set>

namespace N64Vesk {

namespace {

// An index past the last section gives an empty list. That list is static because the caller keeps
// the returned reference for its whole walk.
const std::vector<Relocation>& section_relocations(const TranslationContext& context, uint16_t section_index) {
    static const std::vector<Relocation> none;
    return section_index < context.sections.size() ? context.sections[section_index].relocs : none;
}

} // namespace

bool translate_function(Generator& generator, const TranslationContext& context, size_t function_index,
                        std::ostream& text, std::span<std::vector<uint32_t>> static_functions,
                        bool tag_reference_relocations) {
    return translate_function_impl(generator, context, function_index, text, static_functions,
                                   tag_reference_relocations);
}

bool translate_function_impl(Generator& generator, const TranslationContext& context, size_t function_index,
                             std::ostream& text, std::span<std::vector<uint32_t>> static_functions,
                             bool tag_reference_relocations) {
    const FunctionRecord& function = context.functions.at(function_index);
    generator.function_start(function.name, function_index);
    if (function.ignored) {
        // An empty body that returns, so that a call of it comes back.
        generator.function_return(context, function_index);
        generator.function_end();
        return true;
    }
    if (const auto before = function.inserted_text.find(-1); before != function.inserted_text.end())
        text << "    " << before->second << '\n';

    std::vector<Instruction> instructions;
    instructions.reserve(function.words.size());
    std::set<uint32_t> targets;
    for (size_t i = 0; i < function.words.size(); ++i) {
        // Addresses step by 4 from the function's start, so the word at index 3 of a function at
        // 0x80001000 gets 0x8000100C. The words pass through host_order_word first because the
        // decoder picks fields out by shifting.
        const Instruction& instruction =
            instructions.emplace_back(host_order_word(function.words[i]), function.vram + uint32_t(4 * i));
        if (instruction.is_branch() || instruction.id() == InstrId::J)
            targets.insert(instruction.target());
    }

    std::vector<JumpTableInfo> jump_tables;
    if (!analyze_function(context, function, instructions, jump_tables)) {
        fmt::print(stderr, "Failed to analyze {}\n", function.name);
        return false;
    }
    std::unordered_set<uint32_t> jump_table_loads;
    for (const JumpTableInfo& table : jump_tables) {
        // The targets must be complete before the walk starts, since a later instruction may lead
        // back to an address already passed. Targets outside the function do no harm: a label is
        // emitted only where an instruction's own address matches.
        targets.insert(table.entries.begin(), table.entries.end());
        jump_table_loads.insert(table.lw_vram);
    }

    const InstructionWalk walk{jump_tables, jump_table_loads, instructions, text, static_functions,
                               tag_reference_relocations};
    const std::vector<Relocation>& relocs = section_relocations(context, function.section_index);
    bool skip_pending = false;
    bool link_pending = false;
    uint32_t after_counter = 0;
    uint32_t skip_counter = 0;
    size_t reloc_cursor = 0;
    for (size_t i = 0; i < instructions.size(); ++i) {
        const uint32_t vram = instructions[i].vram();
        // The goto must come before the L_ label and the skip label after the instruction. Code
        // falling through from the previous instruction then passes over this one, while a jump to
        // its address still runs it.
        if (skip_pending)
            generator.goto_label(fmt::format("skip_{}", skip_counter));
        if (targets.contains(vram))
            generator.label(fmt::format("L_{:08X}", vram));
        // Both addresses rise, so the cursor never moves back; this needs relocations sorted by
        // address. It stops at the last entry, which may still lie below vram, so a match has to
        // be checked by address.
        while (reloc_cursor + 1 < relocs.size() && relocs[reloc_cursor].address < vram)
            ++reloc_cursor;

        bool link_flag = false;
        bool skip_flag = false;
        if (!translate_instruction(generator, context, function, function_index, walk, i, true, link_pending,
                                   after_counter, reloc_cursor, link_flag, skip_flag)) {
            fmt::print(stderr, "Error in veskiling {}, clearing output file\n", function.name);
            text.clear();
            return false;
        }
        if (skip_pending) {
            generator.label(fmt::format("skip_{}", skip_counter));
            ++skip_counter;
        }
        // The instruction after a linking one was translated with this number; moving on now gives
        // the next such pair its own.
        if (link_pending)
            ++after_counter;
        skip_pending = skip_flag;
        link_pending = link_flag;
    }
    generator.function_end();
    return true;
}

} // namespace N64Vesk
