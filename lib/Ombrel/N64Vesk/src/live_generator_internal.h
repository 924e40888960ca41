#pragma once
// Per-batch bookkeeping of the live generator and the register model its code follows.
#include "N64Vesk/emitter_kit.h"
#include "N64Vesk/generator.h"
#include "vesk/guest_memory.h"

#include <array>
#include <climits>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace N64Vesk {

namespace live {

using kit::Reg;
// The thread's guest base is RDRAM: the place of a guest address in the window is its offset
// there (vesk::guest_offset), which the kit's guest operands take modulo 2^32.
constexpr Reg context_reg = Reg::S1;
constexpr int32_t window_offset(int32_t offset) {
    return static_cast<int32_t>(vesk::guest_offset(static_cast<uint32_t>(offset)));
}
// Host registers that hold guest registers through a function; the rest stay in the context.
// Those from first_clobbered_kept on are not saved across calls: host calls that are not guest
// calls keep them in their slots meanwhile. r1 and r2 come late: the few operations that take
// them as scratch (ScratchLoan) hold what they keep elsewhere while they run; r7 is lent by the
// kit (lend_r7) to a function that keeps that many; s0 only where the kit leaves it free and r6
// only where both are (kept_host_count). Of the host's sixteen, the rest are the stack, the
// context, r0 and the kit's own r11.
constexpr Reg kept_hosts[] = {Reg::S2, Reg::S3, Reg::S4, Reg::S5, Reg::R4, Reg::R3, Reg::R5, Reg::R2,
                              Reg::R1, Reg::R7, Reg::S0, Reg::R6};
constexpr size_t max_kept = std::size(kept_hosts);
constexpr size_t r7_kept = 9;  // its index in kept_hosts
static_assert(kept_hosts[r7_kept] == Reg::R7 && kept_hosts[max_kept - 2] == Reg::S0);
inline size_t kept_host_count() {
    if (!kit::guest_base_instructions()) return max_kept - 2;
    return kit::every_register_shifts() ? max_kept : max_kept - 1;
}
constexpr size_t first_clobbered_kept = 4;
// The guest registers a function with that plan keeps, by index in kept_hosts.
std::vector<uint32_t> kept_registers(const RegisterPlan& plan);
// HI, LO and the condition flag are function locals.
constexpr int32_t hi_local = 0;
constexpr int32_t lo_local = 8;
constexpr int32_t fp_condition_local = 16;
constexpr int32_t address_local = 24;  // a partial store's address
constexpr int32_t lent_local = 32;     // two: the registers a ScratchLoan holds
constexpr int locals_size = 48;
inline kit::Operand local(int32_t offset) { return kit::mem(Reg::Stack, offset); }

kit::Operand gpr_slot(uint32_t n);
kit::Operand fpr_slot(uint32_t n);

// How an operation uses a general-register operand: a 32-bit operation reads only its low word
// (so does one that reads a sign-extended value as such), and an output written whole need not
// be extended first.
enum class Access : uint8_t { Full, LowWord, Write };

// Where each guest register of the current function lives.
struct GuestRegisters {
    std::vector<uint32_t> kept;  // guest register of kept_hosts[i]
    int8_t host[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<uint32_t> kept_fprs;  // floating-point register slot in kit::slot_xmm(first + i)
    int8_t fpr_host[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The spare XMM register holding a general register's float copy (see RegisterTransfer),
    // or -1.
    int8_t float_copy[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The stack doublewords that may have a copy (see RegisterTransfer), by index: the offset
    // and the XMM register, -1 where none was left.
    std::vector<std::pair<int32_t, int>> stack_copies;
    // The index of the copy of the stack doubleword at that offset, or -1 when it has none.
    int stack_copy(int32_t offset) const;
    // Kept registers (bits by index in kept) that may hold a 32-bit result: their guest value is
    // the low word sign-extended, their upper word is anything. They are extended before
    // anything reads all 64 bits and before a write-back.
    uint16_t unextended = 0;
    static_assert(max_kept <= 16);
    // Register 0 reads as the constant 0. A kept register is extended first unless access says
    // it need not be.
    kit::Operand gpr(kit::Compiler& c, uint32_t n, Access access = Access::Full);
    // Register n's 64-bit value for a read that leaves it as it is: a kept register that may hold
    // a 32-bit result is extended into scratch.
    kit::Operand extended_copy(kit::Compiler& c, uint32_t n, kit::Reg scratch);
    bool may_be_unextended(uint32_t n) const;
    // A 32-bit result left in kept register n's low word, or written whole.
    void set_unextended(uint32_t n, bool unextended_now);
    // Extends every kept register in wide that needs it. Of the others, those in keep stay as
    // they are; the rest count as extended: nothing reads them before they are written whole.
    void extend_all(kit::Compiler& c, const RegisterSet& wide = RegisterSet::all(), const RegisterSet& keep = {});
    // Where ways join: the kept registers in which may hold 32-bit results.
    void join_unextended(const RegisterSet& which);
    // The 8-byte slot of floating-point register n.
    kit::Operand fpr(uint32_t n) const;
    // Whether kept_hosts[h] holds its guest register now (not lent to a ScratchLoan).
    bool in_host(size_t h) const { return h < kept.size() && host[kept[h]] == static_cast<int8_t>(h); }
    // The guest registers a ScratchLoan holds in lent_local and the local after it (0: none).
    uint32_t lent[2] = {0, 0};
};

// For one operation that takes r1 or r2 as scratch: the guest registers kept there are read and
// written in function locals meanwhile, and go back when it ends. Not the context: a register
// whose value is still only there need not be in its host register here.
class ScratchLoan {
public:
    ScratchLoan(kit::Compiler& c, GuestRegisters& regs, bool r1, bool r2);
    ~ScratchLoan();
    ScratchLoan(const ScratchLoan&) = delete;
    ScratchLoan& operator=(const ScratchLoan&) = delete;

private:
    kit::Compiler& c;
    GuestRegisters& regs;
    int8_t lent[2] = {-1, -1};  // by index in kept
};

// Where an operand lives. Odd low words in 32-bit FPU mode go through the context's odd-register
// pointer, loaded into pointer_reg first. False for kinds that have no location.
bool resolve_operand(kit::Compiler& c, GuestRegisters& regs, OperandKind kind, const InstructionFields& fields,
                     Reg pointer_reg, kit::Operand& out, Access access = Access::Full);
bool is_low_word(OperandKind kind);
bool is_constant(OperandKind kind);
// A constant whose 64-bit value is a sign-extended word: a 16-bit immediate, register 0.
bool is_word_constant(OperandKind kind);
// slt and friends: 0 or 1 into a general register.
bool is_comparison(BinaryOpKind kind);
// The partial loads (lwl, lwr, ldl, ldr) merge the loaded bytes into the register's old value;
// the other loads write their output whole.
bool merges(BinaryOpKind kind);
bool is_load(BinaryOpKind kind);
// swl, swr, sdl and sdr.
bool is_partial_store(StoreOpKind kind);
// addu, subu, sll and srl (and their immediate forms): they read only their inputs' low words.
bool is_word_operation(BinaryOpKind kind);
// andi without a relocation: it reads only its input's low word.
bool is_low_word_mask(const BinaryOpDesc& op, const InstructionFields& fields);
// sw, sh and sb: they store the value's low bytes.
bool stores_low_bytes(StoreOpKind kind);
// The register field of a general-register operand, or -1 for other kinds.
int gpr_field(OperandKind kind, const InstructionFields& fields);
// Whether the operands are registers the transfer reads as sign-extended words, and constants.
bool narrow_operands(const RegisterTransfer& transfer, const std::array<OperandKind, 2>& inputs, const InstructionFields& fields);
// Whether the operation is a call of a host function, which clobbers the kept registers that
// are not saved across calls.
bool is_host_conversion(UnaryOpKind kind);
// Whether the operand is the word of an odd floating-point register, reached through a pointer
// register.
bool odd_word(OperandKind kind, const InstructionFields& f);
// Whether reaching the operand takes the function's locals: HI, LO and the condition flag are
// there, and an odd register's word lends a kept register's guest register to them.
bool in_locals(OperandKind kind, const InstructionFields& f);

// The guest stack pointer, and the offset from it of an ldc1 or sdc1 at sp plus a constant
// (INT32_MIN for every other operation): those doublewords may have a copy in an XMM register.
constexpr uint32_t stack_pointer = 29;
constexpr int32_t not_on_stack = INT32_MIN;
int32_t stack_doubleword_load(const BinaryOpDesc& op, const InstructionFields& f);
int32_t stack_doubleword_store(const StoreOpDesc& op, const InstructionFields& f);

} // namespace live

struct SwitchErrorSite {
    uint32_t instr_vram = 0;
    uint32_t jtbl_vram = 0;
    kit::Jump jump;
    std::string function_name;
    RegisterSet store;  // what the report writes back
};

struct LiveGeneratorState {
    std::string function_name;
    std::unordered_map<std::string, kit::Label> labels;
    std::unordered_map<std::string, std::vector<kit::Jump>> pending_gotos;
    // Of the kept registers, those that may hold 32-bit results where a jump to the label leaves.
    std::unordered_map<std::string, uint16_t> pending_unextended;
    // Whether the code emitted next runs after what was emitted last (not past a jump or return).
    bool falls_through = true;
    std::vector<kit::Label> function_labels;  // the entries host code calls
    std::vector<kit::Label> body_labels;      // the bodies, which calls inside the batch reach
    std::vector<std::pair<size_t, kit::Jump>> internal_calls;
    std::vector<std::vector<std::string>> pending_jump_tables;
    std::vector<std::pair<std::vector<kit::Label>, std::unique_ptr<const void*[]>>> resolved_jump_tables;
    std::vector<std::unique_ptr<const void*[]>> jump_table_arrays;
    std::vector<std::pair<uint64_t, kit::Jump>> reference_calls;
    std::unordered_multimap<size_t, kit::Jump> import_calls;
    std::vector<SwitchErrorSite> switch_errors;
    std::optional<kit::Jump> open_branch;
    live::GuestRegisters regs;     // of the function being emitted
    RegisterPlan planned;  // for the next function
    // The guest register an integer comparison set, the relation, and the compiler's mark right
    // after it: while the mark stands, the host flags still hold that relation.
    struct Compared {
        uint32_t guest_register;
        kit::Cond cond;
        uint64_t mark;
    };
    std::optional<Compared> compared;
    std::vector<std::unique_ptr<char[]>> kept_names;
};

} // namespace N64Vesk
