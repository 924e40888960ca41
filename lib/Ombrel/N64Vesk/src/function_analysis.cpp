/*
 * Finds the jump tables of a MIPS function by following, in program order, how each register's
 * address was built. analyze_instruction updates one record per register and per stack slot: lui
 * gives the upper half, addiu the lower, addu the index, lw the load. A jr through a register
 * loaded that way appends a table. analyze_function then resolves GOT-relative addresses, sorts
 * the tables, finds their section and reads entries from the code bytes until one leaves the
 * function. Branches are not followed, so the state at an instruction is what the lines above it
 * left. A failure clears the list and returns false.
 */
#include "N64Vesk/function_analysis.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace N64Vesk {
namespace {

constexpr uint32_t kGp = 28;
constexpr uint32_t kSp = 29;
constexpr uint32_t kRa = 31;

int32_t sign_extended(uint16_t immediate) { return static_cast<int16_t>(immediate); }

// The stack slot a word access at offset(sp) reaches, or null when it cannot be followed.
RegisterTrack* stack_slot(std::vector<RegisterTrack>& stack, int32_t offset, const char* access) {
    if (offset % 4 != 0) {
        fmt::print(stderr, "Invalid alignment on offset for {}: {}\n", access, offset);
        return nullptr;
    }
    // A negative offset would turn into a huge size_t below and ask the resize for that many
    // slots.
    if (offset < 0) {
        fmt::print(stderr, "Negative offset for {}: {}\n", access, offset);
        return nullptr;
    }
    // Offset 16 is slot 4, which grows an empty stack to five records; the new ones are blank,
    // meaning nothing is known.
    const size_t slot = size_t(offset) / 4;
    if (slot >= stack.size())
        stack.resize(slot + 1);
    // The pointer lasts until the next growth of the vector, so callers copy through it at once.
    return &stack[slot];
}

// addu rules 1 and 3: base's state with the other register as the added index.
RegisterTrack with_addend(const RegisterTrack& base, uint32_t addend_register, uint32_t vram) {
    RegisterTrack state = base;
    state.addu_vram = vram;
    state.addend_register = uint8_t(addend_register);
    state.addend_valid = true;
    return state;
}

RegisterTrack addu_result(const RegisterStates& registers, uint32_t rs, uint32_t rt, uint32_t vram) {
    const RegisterTrack& s = registers[rs];
    const RegisterTrack& t = registers[rt];
    // The checks run from the most specific base to the least: a pointer fetched through gp, then
    // a GOT table load meeting gp itself, then a lui value. When both operands match in one
    // respect that check cannot tell base from index, and the next one decides.
    if (s.gp_loaded != t.gp_loaded)
        return s.gp_loaded ? with_addend(s, rt, vram) : with_addend(t, rs, vram);
    // Adding gp to a loaded entry changes nothing in the record; gp is added to the entries when
    // they are read from the table.
    if ((rs == kGp || rt == kGp) && s.got_table_loaded != t.got_table_loaded)
        return s.got_table_loaded ? s : t;
    if (s.upper_valid != t.upper_valid)
        return s.upper_valid ? with_addend(s, rt, vram) : with_addend(t, rs, vram);
    // With register 0 the addu is a plain move. Anything else yields a blank record.
    return rs == 0 ? t : rt == 0 ? s : RegisterTrack{};
}

RegisterTrack table_load(const RegisterTrack& base, uint16_t immediate, uint32_t vram, bool section_has_gp,
                         uint32_t rs) {
    RegisterTrack state;
    if (base.upper_valid && base.addend_valid) {
        // The low half may come from an addiu or from the lw, but not from both; then the record
        // stays blank.
        if (immediate != 0 && base.lower_valid)
            return state;
        // The low half is signed: lui 0x8010 with immediate 0x8010 gives 0x80100000 - 0x7FF0 =
        // 0x800F8010.
        state.table_address = base.upper_value + uint32_t(immediate != 0 ? sign_extended(immediate) : base.lower_immediate);
        state.load_vram = vram;
        state.load_addu_vram = base.addu_vram;
        state.table_addend_register = base.addend_register;
        state.table_loaded = true;
    } else if (base.gp_loaded && base.addend_valid) {
        // Just the lw's immediate so far. analyze_function adds the GOT entry and the section's
        // address later, so until then this is no address.
        state.table_address = immediate;
        state.load_vram = vram;
        state.load_addu_vram = base.addu_vram;
        state.table_addend_register = base.addend_register;
        state.gp_offset = base.gp_offset;
        state.got_table_loaded = true;
    } else if (section_has_gp && rs == kGp) {
        state.gp_loaded = true;
        state.gp_offset = immediate;
    }
    return state;
}

uint32_t read_be32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The end is computed in 64 bits, so a section that reaches the top of the address space does not
// wrap to a small end.
bool holds(const SectionRecord& section, uint32_t vram) {
    return vram >= section.vram && uint64_t(vram) < uint64_t(section.vram) + section.size;
}

bool overlaps(const SectionRecord& a, const SectionRecord& b) {
    return uint64_t(a.vram) < uint64_t(b.vram) + b.size && uint64_t(b.vram) < uint64_t(a.vram) + a.size;
}

// Places the table in a section and gives it its rom offset; false when no section holds it.
bool locate_table(const TranslationContext& context, const FunctionRecord& function, JumpTableInfo& table) {
    const SectionRecord& own = context.sections[function.section_index];
    // The function's own section goes first because several sections may cover the same addresses.
    if (holds(own, table.vram)) {
        table.section_index = function.section_index;
        // Rom and vram differ by a constant within a section: a function at 0x80001000 with rom
        // 0x2000 puts a table at 0x80001400 at rom 0x2400.
        table.rom = table.vram + (function.rom - function.vram);
        return true;
    }
    for (size_t i = 0; i < context.sections.size(); ++i) {
        const SectionRecord& section = context.sections[i];
        // A section that collides with the function's own is passed over, and the first other one
        // that holds the address wins.
        if (!overlaps(section, own) && holds(section, table.vram)) {
            table.section_index = uint16_t(i);
            table.rom = table.vram + (section.rom - section.vram);
            return true;
        }
    }
    return false;
}

} // namespace

bool analyze_instruction(const Instruction& instruction, std::vector<JumpTableInfo>& jump_tables,
                         RegisterStates& registers, std::vector<RegisterTrack>& stack_states, bool section_has_gp) {
    const uint32_t rs = instruction.rs();
    const uint32_t rt = instruction.rt();
    const uint32_t rd = instruction.rd();
    const uint16_t immediate = instruction.immediate();
    switch (instruction.id()) {
    case InstrId::Lui:
        registers[rt] = RegisterTrack{};
        registers[rt].upper_value = uint32_t(immediate) << 16;
        registers[rt].upper_valid = true;
        break;
    case InstrId::Addiu: {
        RegisterTrack state = registers[rs];
        // A second addiu on the same value is not followed, so the record goes blank.
        if (state.lower_valid) {
            state = RegisterTrack{};
        } else {
            state.lower_immediate = sign_extended(immediate);
            state.lower_valid = true;
        }
        // Built in a local copy first, since rs and rt may be the same register.
        registers[rt] = state;
        break;
    }
    case InstrId::Addu:
        registers[rd] = addu_result(registers, rs, rt, instruction.vram());
        break;
    case InstrId::Or:
    case InstrId::Daddu:
        registers[rd] = rs == 0 ? registers[rt] : rt == 0 ? registers[rs] : RegisterTrack{};
        break;
    case InstrId::Lw:
        if (rs == kSp) {
            const RegisterTrack* slot = stack_slot(stack_states, sign_extended(immediate), "lw from stack");
            if (slot == nullptr)
                return false;
            registers[rt] = *slot;
        } else {
            registers[rt] = table_load(registers[rs], immediate, instruction.vram(), section_has_gp, rs);
        }
        break;
    case InstrId::Sw:
        if (rs == kSp) {
            RegisterTrack* slot = stack_slot(stack_states, sign_extended(immediate), "sw to stack");
            if (slot == nullptr)
                return false;
            *slot = registers[rt];
        }
        break;
    case InstrId::Jr: {
        const RegisterTrack& target = registers[rs];
        // A jr through ra is a return, and a target not loaded from an indexed table is no switch;
        // neither leaves a record.
        if (rs == kRa || !(target.table_loaded || target.got_table_loaded))
            break;
        JumpTableInfo& table = jump_tables.emplace_back();
        table.vram = target.table_address;
        table.addend_register = target.table_addend_register;
        table.lw_vram = target.load_vram;
        table.addu_vram = target.load_addu_vram;
        table.jr_vram = instruction.vram();
        if (!target.table_loaded) {
            table.got_offset = target.gp_offset;
            table.got_relative = true;
        }
        break;
    }
    default:
        // An operation not modelled above makes its destination unknown, so a stale address cannot
        // reach a later jr.
        if (instruction.writes_rd())
            registers[rd] = RegisterTrack{};
        if (instruction.writes_rt())
            registers[rt] = RegisterTrack{};
        break;
    }
    return true;
}

bool analyze_function(const TranslationContext& context, const FunctionRecord& function,
                      const std::vector<Instruction>& instructions, std::vector<JumpTableInfo>& jump_tables) {
    jump_tables.clear();
    const SectionRecord& section = context.sections[function.section_index];
    RegisterStates registers{};
    std::vector<RegisterTrack> stack_states;
    for (const Instruction& instruction : instructions) {
        if (!analyze_instruction(instruction, jump_tables, registers, stack_states, section.has_gp)) {
            jump_tables.clear();
            return false;
        }
    }

    if (section.has_gp) {
        for (JumpTableInfo& table : jump_tables) {
            if (!table.got_relative)
                continue;
            // With the function at 0x80000400 and rom 0x1400, gp 0x80008000 and offset 0x20 give
            // rom 0x1400 + 0x7C20 = 0x9020.
            const uint32_t got_rom = function.rom + (section.gp_value + table.got_offset - function.vram);
            if (uint64_t(got_rom) + 4 > context.code_bytes.size()) {
                fmt::print("Failed to read the GOT entry at 0x{:08X} for the jump table of the instruction at "
                           "0x{:08X}\n",
                           section.gp_value + table.got_offset, table.jr_vram);
                jump_tables.clear();
                return false;
            }
            table.vram += read_be32(context.code_bytes, got_rom) + section.vram;
        }
    }

    // Sorting has to wait until the GOT step has made every address final, because the next higher
    // address bounds each table.
    std::sort(jump_tables.begin(), jump_tables.end(),
              [](const JumpTableInfo& a, const JumpTableInfo& b) { return a.vram < b.vram; });

    const uint64_t function_end = uint64_t(function.vram) + 4 * uint64_t(function.words.size());
    for (size_t i = 0; i < jump_tables.size(); ++i) {
        JumpTableInfo& table = jump_tables[i];
        // Two jumps through one table share it: the limit is the next table at a higher address.
        const auto next = std::upper_bound(jump_tables.begin() + ptrdiff_t(i) + 1, jump_tables.end(), table.vram,
                                           [](uint32_t vram, const JumpTableInfo& t) { return vram < t.vram; });
        const uint64_t limit = next != jump_tables.end() ? next->vram : 0xFFFFFFFFull;
        if (locate_table(context, function, table)) {
            // Entries of a GOT-relative table are offsets from gp, the others whole addresses.
            const uint32_t gp_bias = table.got_relative ? section.gp_value : 0;
            for (uint64_t k = 0; table.vram + 4 * k < limit; ++k) {
                const uint64_t at = uint64_t(table.rom) + 4 * k;
                if (at + 4 > context.code_bytes.size())
                    break;
                const uint32_t target = read_be32(context.code_bytes, size_t(at)) + gp_bias;
                // The first word that is no address within the function ends the table, even
                // before the limit.
                if (target < function.vram || target >= function_end)
                    break;
                table.entries.push_back(target);
            }
        }
    }
    // A table whose first word is no address in this function holds no switch targets: the jr
    // through it is a call through a table of function pointers (a tail call at -O2). So is one
    // that holds only the function's own start (a table of pointers that begins with this
    // function); were it a switch, a tail call to the start would do the same.
    std::erase_if(jump_tables, [&](const JumpTableInfo& table) {
        // A table that no section holds goes too: its entries are empty, and all_of is true for an
        // empty range.
        return std::ranges::all_of(table.entries, [&](uint32_t target) { return target == function.vram; });
    });
    return true;
}

} // namespace N64Vesk
