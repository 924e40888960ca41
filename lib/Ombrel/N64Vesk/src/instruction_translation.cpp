/*
 * Translates one instruction of a function by calling the generator. A short-lived object is built
 * per instruction: it writes the disassembly, copies the operand fields, applies the relocation at
 * the cursor, then tries the hand-written cases before the operation tables. Branches and calls
 * translate the following instruction, their delay slot, by re-entering the same public function,
 * so its code lands before the transfer of control. Two flags passed by reference report back to
 * the caller's loop: that a call jumped to an "after" label, and that a likely branch was taken
 * apart. A false result means the translation failed.
 */
#include "N64Vesk/instruction_translation.h"

#include "N64Vesk/function_analysis.h"
#include "N64Vesk/generator.h"
#include "N64Vesk/instruction.h"
#include "N64Vesk/operations.h"
#include "N64Vesk/translation_context.h"

#include <algorithm>
#include <fmt/format.h>
#include <optional>

namespace N64Vesk {

namespace {

constexpr uint32_t kRa = 31;
// These are the relocation numbers of the MIPS ELF format; they are compared with the type stored
// in each relocation, so they must not be renumbered.
constexpr uint8_t kRelocMips26 = 4;
constexpr uint8_t kRelocMipsHi16 = 5;
constexpr uint8_t kRelocMipsLo16 = 6;
constexpr uint32_t kCop0Status = 12;
constexpr uint32_t kFpControlStatus = 31;
// Section indices from here up are special targets, never a section of the code.
constexpr uint16_t kFirstSpecialSection = 0xFFDC;

// Multiplications and divisions leave their results in HI and LO instead of a general register, so
// they bypass the operation tables, whose rows name one output operand.
bool is_muldiv(InstrId id) {
    switch (id) {
    case InstrId::Mult: case InstrId::Multu: case InstrId::Dmult: case InstrId::Dmultu:
    case InstrId::Div: case InstrId::Divu: case InstrId::Ddiv: case InstrId::Ddivu:
        return true;
    default:
        return false;
    }
}

// The register an operand names when it is a floating-point register.
std::optional<uint32_t> fpr_of(OperandKind kind, const InstructionFields& fields) {
    // All value formats of a field lead to the same register number, because the check made with
    // it concerns the register and not how its bits are read. Any other operand gives no value,
    // and announce_fpr then emits nothing.
    switch (kind) {
    case OperandKind::FdF32: case OperandKind::FdF64: case OperandKind::FdLowWord: case OperandKind::FdReserved:
    case OperandKind::FdDoubleword:
        return fields.fd;
    case OperandKind::FsF32: case OperandKind::FsF64: case OperandKind::FsLowWord: case OperandKind::FsReserved:
    case OperandKind::FsDoubleword:
        return fields.fs;
    case OperandKind::FtF32: case OperandKind::FtF64: case OperandKind::FtLowWord: case OperandKind::FtReserved:
    case OperandKind::FtDoubleword:
        return fields.ft;
    default:
        return std::nullopt;
    }
}

// The register and width of a single or double floating-point value.
std::optional<std::pair<uint32_t, bool>> float_value_of(OperandKind kind, const InstructionFields& fields) {
    // The flag is true for a double. Word, doubleword and reserved formats give no value, so no
    // NaN check is made on bits that are not read as floating point.
    switch (kind) {
    case OperandKind::FdF32: return std::pair{fields.fd, false};
    case OperandKind::FsF32: return std::pair{fields.fs, false};
    case OperandKind::FtF32: return std::pair{fields.ft, false};
    case OperandKind::FdF64: return std::pair{fields.fd, true};
    case OperandKind::FsF64: return std::pair{fields.fs, true};
    case OperandKind::FtF64: return std::pair{fields.ft, true};
    default: return std::nullopt;
    }
}

// One instruction being translated, with the arguments its delay slot and calls share.
class Translation {
public:
    // instr_index must be inside the walk, since the instruction is bound to a reference here. The
    // contexts and both flags are held by reference as well, so the object must not outlive the
    // call that creates it.
    Translation(Generator& generator, const TranslationContext& context, const FunctionRecord& function,
                size_t function_index, const InstructionWalk& walk, size_t instr_index, bool indent,
                bool link_pending, uint32_t after_counter, size_t reloc_cursor, bool& link_flag, bool& skip_flag)
        : generator(generator), context(context), function(function), function_index(function_index), walk(walk),
          instr_index(instr_index), indent(indent), link_pending(link_pending), after_counter(after_counter),
          reloc_cursor(reloc_cursor), link_flag(link_flag), skip_flag(skip_flag),
          instruction(walk.instructions[instr_index]) {}

    bool run();

private:
    Generator& generator;
    const TranslationContext& context;
    const FunctionRecord& function;
    size_t function_index;
    const InstructionWalk& walk;
    size_t instr_index;
    bool indent;
    bool link_pending;
    uint32_t after_counter;
    size_t reloc_cursor;
    bool& link_flag;
    bool& skip_flag;
    const Instruction& instruction;

    // Filled by run() before any translation; resolve_relocation() may then change its relocation
    // part. The generator reads operands from here, not from the instruction.
    InstructionFields fields;
    bool relocated = false;
    // Set when the relocation names a reference symbol and has one of the three known types. Once
    // set, it outranks the address written in a jump.
    std::optional<uint32_t> reloc_symbol;

    const std::vector<Relocation>& relocations() const;
    void resolve_relocation();
    // The range is half open, and the sum is taken in 64 bits so a function at the top of the
    // address space does not wrap. Three words at 0x80001000 cover 0x80001000 to 0x8000100B;
    // 0x8000100C is outside.
    bool inside_function(uint32_t vram) const {
        return vram >= function.vram && uint64_t(vram) < uint64_t(function.vram) + 4 * uint64_t(function.words.size());
    }
    std::string after_label() const { return fmt::format("after_{}", after_counter); }
    bool translate_delay_slot();
    bool translate_call(uint32_t target, bool tail);
    bool translate_branch(uint32_t target);
    bool translate_special(bool& handled);
    bool translate_row(InstrId id);
    void announce_fpr(OperandKind kind) {
        if (const auto fpr = fpr_of(kind, fields))
            generator.check_fr(*fpr);
    }
    void announce_nan(OperandKind kind) {
        if (const auto value = float_value_of(kind, fields))
            generator.check_nan(value->first, value->second);
    }
};

const std::vector<Relocation>& Translation::relocations() const {
    // The empty list is static because a reference to it is returned. It serves functions whose
    // section index has no entry in the context.
    static const std::vector<Relocation> none;
    return function.section_index < context.sections.size() ? context.sections[function.section_index].relocs : none;
}

void Translation::resolve_relocation() {
    const std::vector<Relocation>& relocs = relocations();
    // The cursor must already stand at this instruction's relocation. There is no search, so
    // without an exact address match the fields keep their unrelocated defaults.
    if (reloc_cursor >= relocs.size() || relocs[reloc_cursor].address != instruction.vram())
        return;
    const Relocation& reloc = relocs[reloc_cursor];
    relocated = true;
    fields.reloc_section_index = reloc.target_section;
    // Stays false where the relocation ends up without effect on the immediate; the section index
    // is then left unmapped.
    bool keeps_type = false;
    if (reloc.target_section == kAbsoluteSection && !reloc.reference_symbol) {
        // An absolute address: the immediate is used as written.
    } else if (reloc.reference_symbol) {
        fields.reloc_type = reloc.type;
        fields.reloc_target_section_offset = reloc.target_section_offset;
        // Other types leave the symbol unset, so a jump carrying one is resolved by its written
        // address.
        if (reloc.type == kRelocMips26 || reloc.type == kRelocMipsHi16 || reloc.type == kRelocMipsLo16)
            reloc_symbol = reloc.symbol_index;
        keeps_type = true;
        const bool special = reloc.target_section == kEventSection || reloc.target_section == kImportSection;
        // A fixed reference section has a known address, so the high and low halves already in the
        // code are right and the relocation is dropped. A 26-bit jump keeps its symbol, because
        // the callee is still called through it. Events and imports are exempt, having no section
        // to look up.
        if (!special && !context.all_reference_sections_relocatable) {
            const bool relocatable = reloc.target_section != kAbsoluteSection &&
                                     reloc.target_section < context.reference_sections.size() &&
                                     context.reference_sections[reloc.target_section].relocatable;
            if (!relocatable && (reloc.type == kRelocMipsHi16 || reloc.type == kRelocMipsLo16)) {
                fields.reloc_type = 0;
                reloc_symbol.reset();
                keeps_type = false;
            }
        }
    } else if (reloc.target_section < context.sections.size() && context.sections[reloc.target_section].relocatable) {
        fields.reloc_type = reloc.type;
        fields.reloc_target_section_offset = reloc.target_section_offset;
        keeps_type = true;
    }
    if (keeps_type) {
        // The remap comes last because the tests above index the context with the original section
        // number. A section without an entry keeps its number.
        if (const auto mapped = context.section_index_remap.find(fields.reloc_section_index);
            mapped != context.section_index_remap.end())
            fields.reloc_section_index = mapped->second;
    }
    fields.reloc_tag_as_reference = reloc_symbol.has_value() && walk.tag_reference_relocations;
}

bool Translation::translate_delay_slot() {
    // At the last instruction of the function there is no slot to translate, which counts as
    // success.
    if (instr_index + 1 >= walk.instructions.size())
        return true;
    const std::vector<Relocation>& relocs = relocations();
    size_t cursor = reloc_cursor;
    // Steps over the branch's own relocation. With entries at 0x80001000 and 0x80001004 and a jump
    // at the first, the cursor moves to the second. One step is enough as long as each instruction
    // has at most one entry; a wrong position is harmless because addresses are compared again.
    if (cursor + 1 < relocs.size() && relocs[cursor].address < walk.instructions[instr_index + 1].vram())
        ++cursor;
    // The slot gets flags of its own, so it cannot overwrite what the branch reports to the
    // caller. It also gets no pending link, which keeps the label from being placed inside the
    // branch.
    bool dropped_link = false;
    bool dropped_skip = false;
    return translate_instruction(generator, context, function, function_index, walk, instr_index + 1, indent, false,
                                 after_counter, cursor, dropped_link, dropped_skip);
}

bool Translation::translate_call(uint32_t target, bool tail) {
    // An event has no callee: after the delay slot it is triggered by symbol, and a linking call
    // then jumps to its label like any other. This test precedes the symbol check below, which
    // would treat it as a function.
    if (relocated && fields.reloc_section_index == kEventSection && reloc_symbol) {
        link_flag = !tail;
        if (!translate_delay_slot())
            return false;
        generator.trigger_event(*reloc_symbol);
        if (link_flag)
            generator.goto_label(after_label());
        return true;
    }

    // The callee is settled first and the code emitted afterwards, so an unresolved target fails
    // before the delay slot has been written.
    enum class Kind { Reference, Function, Name, Lookup } kind;
    size_t callee = 0;
    std::string static_name;
    if (reloc_symbol) {
        if (fields.reloc_type != kRelocMips26) {
            fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", fields.reloc_type,
                       function.name);
            return false;
        }
        kind = Kind::Reference;
    } else if (context.use_lookup_for_all_function_calls) {
        kind = Kind::Lookup;  // the callees are not part of the context
    } else {
        // A relocation to an ordinary section says where to search; otherwise the callee is looked
        // for from the function's own section.
        const uint16_t section = relocated && fields.reloc_section_index < kFirstSpecialSection
                                     ? fields.reloc_section_index
                                     : function.section_index;
        const FunctionLookupResult found = context.find_function_by_vram(section, target);
        switch (found.result) {
        case FunctionLookup::Found:
            kind = Kind::Function;
            callee = found.function_index;
            break;
        case FunctionLookup::StaticFunction:
            kind = Kind::Name;
            // In section 3, target 0x80001234 becomes static_3_80001234. The target is also
            // recorded under that section index, once per call, so the list can hold duplicates.
            static_name = fmt::format("static_{}_{:08X}", function.section_index, target);
            if (function.section_index < walk.static_functions.size())
                walk.static_functions[function.section_index].push_back(target);
            break;
        case FunctionLookup::Ambiguous:
            fmt::print(stderr,
                       "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to function lookup\n",
                       target, function.name);
            kind = Kind::Lookup;
            break;
        case FunctionLookup::NotFound:
        default:
            fmt::print(stderr, "No function found for jal target: 0x{:08X}\n", target);
            return false;
        }
    }

    // A tail call never comes back to this function, so it needs no label to resume at; the caller
    // of this method emits the return instead.
    link_flag = !tail;
    // The hardware runs the delay slot before the callee's first instruction, so its code has to
    // precede the call.
    if (!translate_delay_slot())
        return false;
    if (tail)
        generator.before_call(context);
    switch (kind) {
    case Kind::Reference:
        generator.call_reference_symbol(context, fields.reloc_section_index, *reloc_symbol,
                                        fields.reloc_target_section_offset);
        break;
    case Kind::Function: generator.call_function(context, callee); break;
    case Kind::Name: generator.call_by_name(static_name); break;
    case Kind::Lookup: generator.call_by_lookup(target); break;
    }
    // Jumps past the next instruction, whose code was already emitted above as the delay slot. The
    // label is placed by the run that receives link_pending.
    if (link_flag)
        generator.goto_label(after_label());
    return true;
}

bool Translation::translate_branch(uint32_t target) {
    if (!inside_function(target)) {
        // Leaving the function for the start of another one is a tail call: call it, then return.
        // This happens inside the condition's block, so the path not taken carries on normally.
        if (context.functions_by_vram.contains(target)) {
            fmt::print("Tail call in {} to 0x{:08X}\n", function.name, target);
            if (!translate_call(target, true))
                return false;
            generator.function_return(context, function_index);
            return true;
        }
        fmt::print(stderr, "[Warn] Function {} is branching outside of the function (to 0x{:08X})\n", function.name,
                   target);
    }
    if (!translate_delay_slot())
        return false;
    generator.goto_label(fmt::format("L_{:08X}", target));
    return true;
}

bool Translation::translate_special(bool& handled) {
    // Cases that fully translate the instruction leave this true; the others clear it to pass the
    // instruction on to the operation tables.
    handled = true;
    const InstrId id = instruction.id();
    const uint32_t vram = instruction.vram();
    switch (id) {
    case InstrId::J:
    case InstrId::B: {
        const uint32_t target = instruction.target();
        // A jump to itself can never make progress, so it becomes a pause in place of a busy loop.
        // With a reference symbol the written target is meaningless and the match would be
        // accidental.
        if (target == vram && !reloc_symbol) {
            generator.pause_self();
            return true;
        }
        // A relocation naming an import, an event or a reference symbol is the real target;
        // the written one means nothing then.
        if (reloc_symbol || !inside_function(target)) {
            // With lookup in use any address may be called, and a symbol names its callee, so an
            // unknown address is an error in neither case.
            if (!reloc_symbol && !context.use_lookup_for_all_function_calls &&
                !context.functions_by_vram.contains(target)) {
                fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", function.name, vram, target);
                return false;
            }
            fmt::print("[Info] Tail call in {} to 0x{:08X}\n", function.name, target);
            if (!translate_call(target, true))
                return false;
            generator.function_return(context, function_index);
            return true;
        }
        if (translate_delay_slot())
            generator.goto_label(fmt::format("L_{:08X}", target));
        return true;
    }
    case InstrId::Jal:
        return translate_call(instruction.target(), false);
    case InstrId::Jr: {
        if (fields.rs == kRa) {
            if (translate_delay_slot())
                generator.function_return(context, function_index);
            return true;
        }
        // The analysis ties each table to the address of its jr. A match becomes a switch: entries
        // 0x80001000 and 0x80001020 give case 0 to L_80001000 and case 1 to L_80001020, with an
        // error branch for other indices.
        const auto table = std::find_if(walk.jump_tables.begin(), walk.jump_tables.end(),
                                        [vram](const JumpTableInfo& t) { return t.jr_vram == vram; });
        if (table != walk.jump_tables.end()) {
            if (!translate_delay_slot())
                return false;
            generator.switch_start(context, *table, fields.rs);
            for (size_t i = 0; i < table->entries.size(); ++i)
                generator.switch_case(uint32_t(i), fmt::format("L_{:08X}", table->entries[i]));
            generator.switch_error(vram, table->vram);
            generator.switch_close();
            return true;
        }
        fmt::print("[Info] Indirect tail call in {}\n", function.name);
        if (translate_delay_slot()) {
            generator.before_call(context);
            generator.call_by_register(fields.rs);
            generator.function_return(context, function_index);
        }
        return true;
    }
    case InstrId::Jalr:
        // The resume label stands in for the link register, so a call that links through another
        // register is rejected.
        if (fields.rd != kRa) {
            fmt::print(stderr, "Invalid return address reg for jalr: f{}\n", fields.rd);
            return false;
        }
        link_flag = true;
        if (translate_delay_slot()) {
            generator.call_by_register(fields.rs);
            generator.goto_label(after_label());
        }
        return true;
    case InstrId::Syscall:
        generator.syscall(vram);
        generator.function_return(context, function_index);
        return true;
    case InstrId::Break:
        generator.do_break(vram);
        return true;
    case InstrId::Nop:
        walk.text << '\n';
        return true;
    case InstrId::Mfc0:
    case InstrId::Mtc0:
        if (instruction.cop_register() != kCop0Status) {
            fmt::print(stderr, "Unhandled cop0 register in {}: {}\n", id == InstrId::Mfc0 ? "mfc0" : "mtc0",
                       instruction.cop_register());
            return false;
        }
        if (id == InstrId::Mfc0)
            generator.cop0_status_read(fields.rt);
        else
            generator.cop0_status_write(fields.rt);
        return true;
    case InstrId::Cfc1:
    case InstrId::Ctc1:
        if (fields.cop1_cs != kFpControlStatus) {
            fmt::print(stderr, "Invalid FP control register for {}: {}\n", id == InstrId::Cfc1 ? "cfc1" : "ctc1",
                       fields.cop1_cs);
            return false;
        }
        if (id == InstrId::Cfc1)
            generator.cop1_cs_read(fields.rt);
        else
            generator.cop1_cs_write(fields.rt);
        return true;
    case InstrId::Add:
    case InstrId::Addu: {
        const auto table = std::find_if(walk.jump_tables.begin(), walk.jump_tables.end(),
                                        [vram](const JumpTableInfo& t) { return t.addu_vram == vram; });
        // Declares the table's addend ahead of the addition, which may overwrite that register.
        // The addition itself is still wanted, hence the instruction goes on to the tables.
        if (table != walk.jump_tables.end())
            generator.jtbl_addend_declaration(*table, table->addend_register);
        handled = false;
        return true;
    }
    default:
        if (is_muldiv(id)) {
            generator.muldiv(id, fields.rs, fields.rt);
            return true;
        }
        handled = false;
        return true;
    }
}

bool Translation::translate_row(InstrId id) {
    // The tables are tried in turn and the first one holding the identifier wins. The register and
    // NaN checks come before the operation, while its inputs are still intact.
    if (const auto row = binary_ops.find(id); row != binary_ops.end()) {
        const BinaryOpDesc& op = row->second;
        if (op.check_fr) {
            announce_fpr(op.output);
            announce_fpr(op.inputs[0]);
            announce_fpr(op.inputs[1]);
        }
        if (op.check_nan) {
            announce_nan(op.inputs[0]);
            announce_nan(op.inputs[1]);
        }
        generator.binary_op(op, fields);
        return true;
    }
    if (const auto row = unary_ops.find(id); row != unary_ops.end()) {
        const UnaryOpDesc& op = row->second;
        if (op.check_fr) {
            announce_fpr(op.output);
            announce_fpr(op.input);
        }
        if (op.check_nan)
            announce_nan(op.input);
        generator.unary_op(op, fields);
        return true;
    }
    if (const auto row = conditional_branch_ops.find(id); row != conditional_branch_ops.end()) {
        const BranchConditionDesc& op = row->second;
        // Opens a block that branch_close() ends. The delay slot and the jump are emitted between
        // the two, so they run when the condition holds.
        generator.branch_condition(op, fields);
        const bool ok = op.link ? translate_call(instruction.target(), false) : translate_branch(instruction.target());
        if (!ok)
            return false;
        generator.branch_close();
        // A likely branch runs its delay slot just when taken, and the copy inside the block
        // covers that; the flag lets the caller keep the other path from running it.
        skip_flag = op.likely;
        return true;
    }
    if (const auto row = store_ops.find(id); row != store_ops.end()) {
        if (row->second.kind == StoreOpKind::StoreDoublewordFromFpr)
            generator.check_fr(fields.ft);
        generator.store_op(row->second, fields);
        return true;
    }
    fmt::print(stderr, "Unhandled instruction: {}\n", mnemonic(id));
    return false;
}

bool Translation::run() {
    const uint32_t vram = instruction.vram();
    if (const auto inserted = function.inserted_text.find(int32_t(instr_index));
        inserted != function.inserted_text.end())
        walk.text << inserted->second << '\n';
    if (indent)
        walk.text << "    ";

    const InstrId decoded = instruction.id();
    // The disassembly, for whichever of the generator and the text takes it.
    const bool comment_wanted = generator.takes_comments();
    // A nop is left out because its own case writes a blank line.
    const bool text_wanted = walk.text.good() && decoded != InstrId::Nop;
    if (comment_wanted || text_wanted) {
        std::string target_text;
        if (instruction.is_branch() || decoded == InstrId::J)
            target_text = fmt::format("L_{:08X}", instruction.target());
        else if (decoded == InstrId::Jal)
            target_text = fmt::format("0x{:08X}", instruction.target());
        const std::string text = fmt::format("0x{:08X}: {}", vram, instruction.disassemble(target_text));
        if (comment_wanted)
            generator.comment(text);
        if (text_wanted)
            walk.text << text << '\n';
    }

    // A load from a jump table is translated as addiu. Both encodings keep rt, rs and the
    // immediate in the same place, so the register receives the address of the entry and no code
    // address is read from guest memory.
    const InstrId id = walk.jump_table_loads.contains(vram) ? InstrId::Addiu : decoded;
    fields.rd = instruction.rd();
    fields.rs = instruction.rs();
    fields.rt = instruction.rt();
    fields.sa = instruction.sa();
    fields.fd = instruction.fd();
    fields.fs = instruction.fs();
    fields.ft = instruction.ft();
    fields.cop1_cs = instruction.cop_register();
    fields.imm16 = instruction.immediate();
    resolve_relocation();

    bool handled = false;
    // A replaced identifier goes straight to the tables, since the special cases look at the
    // decoded one.
    if (id == decoded && !translate_special(handled))
        return false;
    if (!handled && !translate_row(id))
        return false;
    // Placed after this instruction's code, so the preceding call's jump skips it while a direct
    // jump to the instruction still runs it.
    if (link_pending)
        generator.label(after_label());
    return true;
}

} // namespace

bool translate_instruction(Generator& generator, const TranslationContext& context, const FunctionRecord& function,
                           size_t function_index, const InstructionWalk& walk, size_t instr_index, bool indent,
                           bool link_pending, uint32_t after_counter, size_t reloc_cursor, bool& link_flag,
                           bool& skip_flag) {
    // Cleared on entry so that a flag left by an earlier instruction cannot be mistaken for this
    // one's.
    link_flag = false;
    skip_flag = false;
    return Translation(generator, context, function, function_index, walk, instr_index, indent, link_pending,
                       after_counter, reloc_cursor, link_flag, skip_flag)
        .run();
}

} // namespace N64Vesk
