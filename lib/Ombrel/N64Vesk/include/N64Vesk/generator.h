#pragma once
// The code generator the translator drives: each MIPS function arrives as an ordered series of
// calls, and the generator decides what code they become. The interface knows nothing about the
// host machine.
//
// Calling order a generator may rely on:
// - function_start first and function_end last for each function (an ignored function gets only
//   function_return between them);
// - every instruction gets a comment, unless the generator takes none; a branch target's label "L_{:08X}" comes before its
//   instruction's operations;
// - a conditional branch is branch_condition, the taken path (delay slot and a goto or call),
//   branch_close; regions never nest;
// - a call is an optional before_call (tail calls), then one call operation or trigger_event; a
//   tail call and a syscall are followed by function_return;
// - a jump through a table is switch_start, one switch_case per entry, switch_error,
//   switch_close; every case label is defined in the same function.
//
// Generated functions take (RDRAM base, CpuContext*) and return nothing. HI, LO and the
// floating-point condition flag live inside one generated function: undefined on entry, not
// passed to callees, kept across the function's own calls.
#include "N64Vesk/instruction_id.h"
#include "N64Vesk/operations.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace N64Vesk {

struct TranslationContext;
struct JumpTableInfo;

// The decoded fields of the instruction being translated.
struct InstructionFields {
    uint32_t rd = 0;
    uint32_t rs = 0;
    uint32_t rt = 0;
    uint32_t sa = 0;
    uint32_t fd = 0;
    uint32_t fs = 0;
    uint32_t ft = 0;
    uint32_t cop1_cs = 0;  // bits 11-15
    uint16_t imm16 = 0;    // not extended
    bool reloc_tag_as_reference = false;  // the relocation names a symbol and tagging was asked for
    uint8_t reloc_type = 0;               // MIPS relocation type, 0 for none
    uint16_t reloc_section_index = 0;
    uint32_t reloc_target_section_offset = 0;
};

// No virtual destructor: whoever creates a generator destroys it through its own type.
class Generator {
public:
    virtual void binary_op(const BinaryOpDesc& op, const InstructionFields& fields) = 0;
    virtual void unary_op(const UnaryOpDesc& op, const InstructionFields& fields) = 0;
    virtual void store_op(const StoreOpDesc& op, const InstructionFields& fields) = 0;
    virtual void function_start(const std::string& function_name, size_t func_index) = 0;
    virtual void function_end() = 0;
    virtual void call_by_lookup(uint32_t target_vram) = 0;
    virtual void call_by_register(uint32_t reg) = 0;
    virtual void call_reference_symbol(const TranslationContext& context, uint16_t section_index,
                                       size_t symbol_index, uint32_t target_section_offset) = 0;
    virtual void call_function(const TranslationContext& context, size_t function_index) = 0;
    // Static functions are named "static_{}_{:08X}" after their section index and vram.
    virtual void call_by_name(const std::string& function_name) = 0;
    // The next call is a tail call.
    virtual void before_call(const TranslationContext& context) = 0;
    virtual void goto_label(const std::string& label_name) = 0;
    virtual void label(const std::string& label_name) = 0;
    virtual void jtbl_addend_declaration(const JumpTableInfo& jtbl, uint32_t reg) = 0;
    // Opens a region that runs only when the comparison holds.
    virtual void branch_condition(const BranchConditionDesc& op, const InstructionFields& fields) = 0;
    virtual void branch_close() = 0;
    // reg holds the guest address of the table entry in use.
    virtual void switch_start(const TranslationContext& context, const JumpTableInfo& jtbl, uint32_t reg) = 0;
    virtual void switch_case(uint32_t case_index, const std::string& target_label) = 0;
    virtual void switch_error(uint32_t instr_vram, uint32_t jtbl_vram) = 0;
    virtual void switch_close() = 0;
    virtual void function_return(const TranslationContext& context, size_t func_index) = 0;
    virtual void check_fr(uint32_t fpr) = 0;
    virtual void check_nan(uint32_t fpr, bool is_double) = 0;
    virtual void cop0_status_read(uint32_t reg) = 0;
    virtual void cop0_status_write(uint32_t reg) = 0;
    // Only the rounding-mode field (bits 0-1) of the FPU control and status word exists.
    virtual void cop1_cs_read(uint32_t reg) = 0;
    virtual void cop1_cs_write(uint32_t reg) = 0;
    virtual void muldiv(InstrId instr_id, uint32_t reg1, uint32_t reg2) = 0;
    virtual void syscall(uint32_t instr_vram) = 0;
    virtual void do_break(uint32_t instr_vram) = 0;
    virtual void pause_self() = 0;
    virtual void trigger_event(uint32_t event_index) = 0;
    virtual void comment(const std::string& comment) = 0;
    // False when comment ignores its text: the translator then makes none.
    virtual bool takes_comments() const { return true; }

protected:
    ~Generator() = default;
};

} // namespace N64Vesk
