#pragma once
// Finds a function's jump tables by following what each general register holds.
#include "N64Vesk/instruction.h"
#include "N64Vesk/translation_context.h"

#include <array>
#include <cstdint>
#include <vector>

namespace N64Vesk {

// What a general register, or a 4-byte stack slot, is known to hold.
struct RegisterTrack {
    uint32_t upper_value = 0;      // what a lui put there (immediate << 16)
    int32_t lower_immediate = 0;   // an addiu applied after the lui
    uint32_t addu_vram = 0;        // the addu that added an index register
    uint8_t addend_register = 0;   // the register that addu added
    uint32_t gp_offset = 0;        // offset of a GOT entry loaded relative to gp
    bool upper_valid = false;
    bool lower_valid = false;
    bool addend_valid = false;
    bool gp_loaded = false;
    uint32_t load_vram = 0;        // the lw that loaded a table entry
    uint32_t load_addu_vram = 0;   // addu_vram of the base that lw used
    uint32_t table_address = 0;    // the table (absolute) or the lw's offset (GOT-relative)
    uint8_t table_addend_register = 0;
    bool table_loaded = false;     // holds an entry of an absolute table
    bool got_table_loaded = false; // holds an entry of a GOT-relative table
};

struct JumpTableInfo {
    uint32_t vram = 0;
    uint8_t addend_register = 0;
    uint32_t rom = 0;  // offset of the table in code_bytes
    uint32_t lw_vram = 0;
    uint32_t addu_vram = 0;
    uint32_t jr_vram = 0;
    uint16_t section_index = 0;
    uint32_t got_offset = 0;
    bool got_relative = false;  // entries are relative to the section's gp_value
    std::vector<uint32_t> entries;
};

using RegisterStates = std::array<RegisterTrack, 32>;

// Updates the states for one instruction and records a table at a jr through one. False on a
// stack access it cannot follow (the reason goes to standard error).
bool analyze_instruction(const Instruction& instruction, std::vector<JumpTableInfo>& jump_tables,
                         RegisterStates& registers, std::vector<RegisterTrack>& stack_states, bool section_has_gp);

// Walks the function once and fills jump_tables, sorted by vram, each with its targets; a table
// whose first word is no address in the function, or whose targets are all the function's own
// start, is left out. False when an instruction or a GOT entry could not be followed;
// jump_tables is then empty.
bool analyze_function(const TranslationContext& context, const FunctionRecord& function,
                      const std::vector<Instruction>& instructions, std::vector<JumpTableInfo>& jump_tables);

} // namespace N64Vesk
