// The live generator's functions, labels, branches, jump tables, calls, coprocessor control
// moves, multiply and divide, runtime exits, and the finished batch.
#include "N64Vesk/live_generator.h"

#include "N64Vesk/function_analysis.h"
#include "N64Vesk/translation_context.h"
#include "call_summaries.h"
#include "live_generator_internal.h"
#include "vesk/cpu_context.h"
#include "vesk/rounding_mode.h"

#include <cstring>
#include <fmt/format.h>

namespace N64Vesk {

using namespace kit;
using namespace live;

namespace {

// The host signature of guest code entry points: guest memory base first, context second, no
// result. emit_native_arguments loads exactly these two values, so a change here has to be matched
// there.
constexpr Signature native_call{.args = {Arg::Pointer, Arg::Pointer}};
// Where a loop's head starts: the host fetches code in aligned blocks of 32 bytes and caches
// its operations by blocks of 64.
constexpr uint32_t loop_alignment = 32, short_loop_alignment = 64;

// Gives a 32-bit value the form guest registers use for words, so that 64-bit arithmetic with them
// agrees. For example 0xFFFFFFFC becomes -4, not 4294967292.
int64_t sext32(uint32_t value) { return static_cast<int32_t>(value); }

// Maps each relation to the one that holds exactly when it fails. Less and Greater are the
// unsigned orders and the Sig forms the signed ones; the inverse stays within its own group, since
// mixing them would change results for values with the top bit set.
Cond inverse(Cond cond) {
    switch (cond) {
    case Cond::Equal: return Cond::NotEqual;
    case Cond::NotEqual: return Cond::Equal;
    case Cond::Less: return Cond::GreaterEqual;
    case Cond::GreaterEqual: return Cond::Less;
    case Cond::Greater: return Cond::LessEqual;
    case Cond::LessEqual: return Cond::Greater;
    case Cond::SigLess: return Cond::SigGreaterEqual;
    case Cond::SigGreaterEqual: return Cond::SigLess;
    case Cond::SigGreater: return Cond::SigLessEqual;
    case Cond::SigLessEqual: return Cond::SigGreater;
    default: return cond;  // not an integer relation: never recorded
    }
}

// Turns a host function into an immediate for the generated code. The address is fixed at
// generation time, so the code is valid only inside the process that made it.
template <typename F>
Operand function_address(F* f) {
    return imm(static_cast<int64_t>(reinterpret_cast<uintptr_t>(f)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Operand locations

namespace live {

// Turns the plan's order of preference into the list whose index is also the index into
// kept_hosts. Register 0, numbers past 31 and repeats are skipped without using up a host
// register, so a plan of 4, 0, 4, 2 gives 4 in host 0 and 2 in host 1.
std::vector<uint32_t> kept_registers(const RegisterPlan& plan) {
    std::vector<uint32_t> kept;
    bool taken[32] = {};
    for (uint32_t n : plan.gprs) {
        if (kept.size() == kept_host_count()) break;
        if (n == 0 || n >= 32 || taken[n]) continue;
        taken[n] = true;
        kept.push_back(n);
    }
    return kept;
}

// The register's home in the context. The mask keeps the offset inside the array whatever number
// comes in.
Operand gpr_slot(uint32_t n) { return mem(context_reg, static_cast<int32_t>(offsetof(CpuContext, gpr) + 8 * (n & 31))); }

// Finds where a guest register lives now: the constant 0 for register 0, its host register, the
// local it is lent to, or its context slot. The access also updates the extension state: Full
// sign-extends in place first, LowWord leaves the upper half as it is, and a write drops the mark
// without emitting anything, so the caller must then fill all 64 bits or set the mark again.
Operand GuestRegisters::gpr(Compiler& c, uint32_t n, Access access) {
    if ((n & 31) == 0) return imm(0);
    const int8_t h = host[n & 31];
    if (h < 0) {
        // While a ScratchLoan holds the host register, the value lives in a local and the context
        // slot may be stale, so this lookup has to come before the slot. An empty entry is 0,
        // which no register reaching this point can match.
        for (int k = 0; k < 2; ++k)
            if (lent[k] == (n & 31)) return local(lent_local + 8 * k);
        return gpr_slot(n);
    }
    const Operand r = reg(kept_hosts[h]);
    if ((unextended >> h & 1) != 0 && access != Access::LowWord) {
        // Emitting the extension here changes the register for the code that follows on this path,
        // so the mark is cleared along with it.
        if (access == Access::Full) c.mov(Move::S32, r, r);
        unextended &= static_cast<uint16_t>(~(1u << h));
    }
    return r;
}

// Gives the full 64-bit value without touching the register's own host register or its mark. The
// scratch is written only when the upper half is in doubt; otherwise the register itself is
// returned, so callers must use the returned operand and not assume the scratch.
Operand GuestRegisters::extended_copy(Compiler& c, uint32_t n, Reg scratch) {
    if (!may_be_unextended(n)) return gpr(c, n);
    c.mov(Move::S32, reg(scratch), reg(kept_hosts[host[n & 31]]));
    return reg(scratch);
}

// True only for a register that sits in a host register and is marked. Values in a context slot or
// a lent local count as fully extended, because both are written after an extension.
bool GuestRegisters::may_be_unextended(uint32_t n) const {
    const int8_t h = host[n & 31];
    return (n & 31) != 0 && h >= 0 && (unextended >> h & 1) != 0;
}

// Records what the code just emitted left in the upper half. For register 0 and for registers
// outside host registers it does nothing, since those have no mark to keep.
void GuestRegisters::set_unextended(uint32_t n, bool unextended_now) {
    const int8_t h = host[n & 31];
    if ((n & 31) == 0 || h < 0) return;
    if (unextended_now) unextended |= static_cast<uint16_t>(1u << h);
    else unextended &= static_cast<uint16_t>(~(1u << h));
}

// Settles the marks before control moves on. A marked register in wide is extended; one in neither
// set just loses its mark, as no one needs its upper half; one in keep alone stays marked. With
// marks on 4, 5 and 6, wide {4} and keep {5}, one move is emitted for 4, and only 5 is still
// marked.
void GuestRegisters::extend_all(Compiler& c, const RegisterSet& wide, const RegisterSet& keep) {
    for (size_t h = 0; h < kept.size(); ++h) {
        if ((unextended >> h & 1) == 0) continue;
        if (wide.has_gpr(kept[h])) c.mov(Move::S32, reg(kept_hosts[h]), reg(kept_hosts[h]));
        if (wide.has_gpr(kept[h]) || !keep.has_gpr(kept[h])) unextended &= static_cast<uint16_t>(~(1u << h));
    }
}

// Adds marks without emitting code, for places where another path may arrive with the upper half
// undefined. An extra mark costs at most a redundant extension, while a missing one would let a
// garbage upper half be read.
void GuestRegisters::join_unextended(const RegisterSet& which) {
    for (size_t h = 0; h < kept.size(); ++h)
        if (which.has_gpr(kept[h]) && in_host(h)) unextended |= static_cast<uint16_t>(1u << h);
}

// Frees R1, R2 or both for scratch use when they hold kept guest registers. Each value is parked
// in a local and host is set to -1, so that gpr() finds the local for as long as the loan lives.
// The function therefore needs its frame with locals wherever such a loan is really taken.
ScratchLoan::ScratchLoan(Compiler& c_, GuestRegisters& regs_, bool r1, bool r2) : c(c_), regs(regs_) {
    for (size_t h = first_clobbered_kept; h < regs.kept.size(); ++h) {
        const Reg host = kept_hosts[h];
        if (!((r1 && host == Reg::R1) || (r2 && host == Reg::R2)) || !regs.in_host(h)) continue;
        const uint32_t n = regs.kept[h];
        const int k = lent[0] < 0 ? 0 : 1;
        // The default access extends the value first, so the local holds all 64 bits and needs no
        // mark. This must be emitted before host becomes -1, or gpr() would no longer return the
        // host register.
        c.mov(Move::W64, local(lent_local + 8 * k), regs.gpr(c, n));
        regs.host[n] = -1;
        regs.lent[k] = n;
        lent[k] = static_cast<int8_t>(h);
    }
}

// Undoes the loan at the end of the scope by reloading from the local. A guest register written
// during the loan went to that local, so the new value comes back as well; code emitted before
// this point must not jump out past the reload.
ScratchLoan::~ScratchLoan() {
    for (int k = 0; k < 2; ++k) {
        if (lent[k] < 0) continue;
        const size_t h = size_t(lent[k]);
        regs.host[regs.kept[h]] = static_cast<int8_t>(h);
        regs.lent[k] = 0;
        // The mapping is restored before the move is emitted, yet the source is still the local:
        // it is named directly and not looked up through gpr().
        c.mov(Move::W64, reg(kept_hosts[h]), local(lent_local + 8 * k));
    }
}

Operand fpr_slot(uint32_t n) { return mem(context_reg, static_cast<int32_t>(offsetof(CpuContext, fpr) + 8 * (n & 31))); }

// Finds the copy of a stack word by its exact offset. An entry with a negative second field got no
// vector register and is passed over, so -1 covers both an unknown offset and one without room.
int GuestRegisters::stack_copy(int32_t offset) const {
    for (size_t k = 0; k < stack_copies.size(); ++k)
        if (stack_copies[k].first == offset && stack_copies[k].second >= 0) return static_cast<int>(k);
    return -1;
}

// A kept float register lives in a vector register numbered from first_slot_xmm; the others stay
// in the context. Unlike general registers, number 0 is an ordinary register here.
Operand GuestRegisters::fpr(uint32_t n) const {
    if (const int8_t h = fpr_host[n & 31]; h >= 0) return slot_xmm(first_slot_xmm + h);
    return fpr_slot(n);
}

bool is_low_word(OperandKind kind) {
    return kind == OperandKind::FdLowWord || kind == OperandKind::FsLowWord || kind == OperandKind::FtLowWord;
}

// An odd-numbered word is reached through a pointer in the context and not through the register's
// own slot, so it needs separate handling. Kinds that are not low words give false, whatever their
// number.
bool odd_word(OperandKind kind, const InstructionFields& f) {
    switch (kind) {
    case OperandKind::FdLowWord: return (f.fd & 1) != 0;
    case OperandKind::FsLowWord: return (f.fs & 1) != 0;
    case OperandKind::FtLowWord: return (f.ft & 1) != 0;
    default: return false;
    }
}

bool in_locals(OperandKind kind, const InstructionFields& f) {
    return kind == OperandKind::Hi || kind == OperandKind::Lo || kind == OperandKind::FpCondition || odd_word(kind, f);
}

// True for the kinds that resolve_operand turns into immediates without looking at a register. A
// new constant kind has to be added in both places.
bool is_constant(OperandKind kind) {
    switch (kind) {
    case OperandKind::ImmZeroExtended: case OperandKind::ImmSignExtended: case OperandKind::ShiftAmount:
    case OperandKind::ShiftAmountPlus32: case OperandKind::Zero: return true;
    default: return false;
    }
}

// A constant that is its own sign-extended low word, so that a 32-bit compare may use it. Both
// immediates qualify: the zero-extended one is at most 65535 and the sign-extended one is at least
// -32768. Shift amounts are left out.
bool is_word_constant(OperandKind kind) {
    return kind == OperandKind::ImmSignExtended || kind == OperandKind::ImmZeroExtended || kind == OperandKind::Zero;
}

// A range test: it depends on the comparison kinds standing together in the enumeration, from
// Equal to GreaterEqual. The same goes for is_load and its two ends.
bool is_comparison(BinaryOpKind kind) { return kind >= BinaryOpKind::Equal && kind <= BinaryOpKind::GreaterEqual; }

// These loads replace part of the destination and keep the rest, so the old value of the target is
// an input as well.
bool merges(BinaryOpKind kind) {
    return kind == BinaryOpKind::LoadWordLeft || kind == BinaryOpKind::LoadWordRight ||
           kind == BinaryOpKind::LoadDoublewordLeft || kind == BinaryOpKind::LoadDoublewordRight;
}

bool is_load(BinaryOpKind kind) { return kind >= BinaryOpKind::LoadDoubleword && kind <= BinaryOpKind::LoadWordRight; }

bool is_partial_store(StoreOpKind kind) {
    return kind == StoreOpKind::StoreWordLeft || kind == StoreOpKind::StoreWordRight ||
           kind == StoreOpKind::StoreDoublewordLeft || kind == StoreOpKind::StoreDoublewordRight;
}

bool is_word_operation(BinaryOpKind kind) {
    return kind == BinaryOpKind::AddWord || kind == BinaryOpKind::SubWord || kind == BinaryOpKind::ShiftLeftWord ||
           kind == BinaryOpKind::ShiftRightLogicalWord;
}

// An AND with a zero-extended immediate clears everything above bit 15, so the low word of the
// register is enough and an unextended register will do. For example 0xDEADBEEF00001234 and 0x00FF
// gives 0x34 whatever the upper half holds.
bool is_low_word_mask(const BinaryOpDesc& op, const InstructionFields& fields) {
    return op.kind == BinaryOpKind::And && op.inputs[1] == OperandKind::ImmZeroExtended && fields.reloc_type == 0;
}

// Stores of 32 bits or fewer take their bytes from the low word of the source, so the upper half
// need not be extended first.
bool stores_low_bytes(StoreOpKind kind) {
    return kind == StoreOpKind::StoreWord || kind == StoreOpKind::StoreHalfword || kind == StoreOpKind::StoreByte;
}

// Decides whether a compare may be done on 32 bits. Each input must be register 0, a constant that
// fits a word, or a register the transfer lists in narrow_reads, and at least one must be a real
// register. Sign extension keeps both orders: 0xFFFFFFFF80000000 is above 1 unsigned and below it
// signed, and so is 0x80000000 as a word.
bool narrow_operands(const RegisterTransfer& transfer, const std::array<OperandKind, 2>& inputs, const InstructionFields& f) {
    bool any = false;
    for (OperandKind kind : inputs) {
        const int n = gpr_field(kind, f);
        if (n < 0 ? !is_word_constant(kind) : n > 0 && !transfer.narrow_reads.has_gpr(uint32_t(n)))
            return false;
        any = any || n > 0;
    }
    return any;
}

// Gives the register number for a general register operand and -1 for any other kind. 0 is a valid
// answer meaning the zero register, so callers have to test for a negative number and not for
// zero.
int gpr_field(OperandKind kind, const InstructionFields& f) {
    switch (kind) {
    case OperandKind::Rd: return static_cast<int>(f.rd);
    case OperandKind::Rs: return static_cast<int>(f.rs);
    case OperandKind::Rt: return static_cast<int>(f.rt);
    default: return -1;
    }
}

// Turns an operand kind into a host operand, emitting code only where a register must be extended
// or an odd word's pointer loaded. It returns false for the reserved kinds, which callers have to
// treat as a failure. pointer_reg is overwritten for an odd word, so whatever it held must be
// stored or lent beforehand.
bool resolve_operand(Compiler& c, GuestRegisters& regs, OperandKind kind, const InstructionFields& f,
                     Reg pointer_reg, Operand& out, Access access) {
    switch (kind) {
    case OperandKind::Rd: out = regs.gpr(c, f.rd, access); return true;
    case OperandKind::Rs: out = regs.gpr(c, f.rs, access); return true;
    case OperandKind::Rt: out = regs.gpr(c, f.rt, access); return true;
    case OperandKind::FdF32: case OperandKind::FdF64: case OperandKind::FdDoubleword: out = regs.fpr(f.fd); return true;
    case OperandKind::FsF32: case OperandKind::FsF64: case OperandKind::FsDoubleword: out = regs.fpr(f.fs); return true;
    case OperandKind::FtF32: case OperandKind::FtF64: case OperandKind::FtDoubleword: out = regs.fpr(f.ft); return true;
    case OperandKind::FdLowWord: case OperandKind::FsLowWord: case OperandKind::FtLowWord: {
        const uint32_t n = kind == OperandKind::FdLowWord ? f.fd : kind == OperandKind::FsLowWord ? f.fs : f.ft;
        if ((n & 1) == 0) {
            out = regs.fpr(n);
            return true;
        }
        // An odd word is addressed from odd_fpr_base with the even number below it: for n = 5 the
        // operand is 8 * 4 = 32 bytes past the base. The base is read when the code runs, so it
        // follows changes to the context.
        c.mov(Move::W64, reg(pointer_reg), mem(context_reg, offsetof(CpuContext, odd_fpr_base)));
        out = mem(pointer_reg, static_cast<int32_t>(8 * (n - 1)));
        return true;
    }
    case OperandKind::ImmZeroExtended: out = imm(f.imm16); return true;
    case OperandKind::ImmSignExtended: out = imm(static_cast<int16_t>(f.imm16)); return true;
    case OperandKind::ShiftAmount: out = imm(f.sa); return true;
    case OperandKind::ShiftAmountPlus32: out = imm(f.sa + 32); return true;
    case OperandKind::FpCondition: out = local(fp_condition_local); return true;
    case OperandKind::Hi: out = local(hi_local); return true;
    case OperandKind::Lo: out = local(lo_local); return true;
    case OperandKind::Zero: out = imm(0); return true;
    case OperandKind::FdReserved: case OperandKind::FsReserved: case OperandKind::FtReserved: return false;
    }
    return false;
}

} // namespace live

// ---------------------------------------------------------------------------------------------
// Construction and shared sequences

LiveGenerator::LiveGenerator(size_t num_funcs, const LiveGeneratorInputs& inputs_)
    : compiler(std::make_unique<Compiler>()), inputs(inputs_), state(std::make_unique<LiveGeneratorState>()),
      summaries(std::make_unique<CallSummaries>(num_funcs)) {
    // Both lists are indexed by function. A label stays invalid until function_start places it,
    // which is how finish() tells functions that were never emitted.
    state->function_labels.resize(num_funcs);
    state->body_labels.resize(num_funcs);
}

LiveGenerator::~LiveGenerator() = default;

// Loads the guest base into R0 and the context into R1. R1 and R2 can hold kept guest registers,
// so this must come after store_kept, and a call target has to sit outside R0 and R1.
void LiveGenerator::emit_native_arguments() {
    compiler->guest_base(Reg::R0);
    compiler->mov(Move::W64, reg(Reg::R1), reg(context_reg));
}

// Calls the host's hook with the guest base, the context and the slot number. R0 to R2 are
// overwritten, and kept registers are neither stored nor reloaded here; the callers arrange that
// around it.
void LiveGenerator::emit_run_hook(size_t hook_slot) {
    if (inputs.run_hook == nullptr) return fail();
    emit_native_arguments();
    compiler->mov(Move::W64, reg(Reg::R2), imm(static_cast<int64_t>(hook_slot)));
    compiler->icall({.args = {Arg::Pointer, Arg::Pointer, Arg::Word}}, function_address(inputs.run_hook));
}

// The plan counts for the next function_start alone, which takes it and clears it. It therefore
// has to be set again before each function that wants kept registers.
void LiveGenerator::keep_in_registers(RegisterPlan plan) { state->planned = std::move(plan); }

bool LiveGenerator::hooked(size_t function_index) const {
    return inputs.entry_func_hooks.contains(function_index) || inputs.return_func_hooks.contains(function_index);
}

// Brings the vector copies of the given registers up to date after their values changed. Only the
// low word of a copy has meaning, as the source is read without extending it. Registers that have
// no copy are passed over.
void LiveGenerator::refresh_float_copies(const RegisterSet& which) {
    if (!compiler) return fail();
    GuestRegisters& regs = state->regs;
    for (uint32_t n = 1; n < 32; ++n)
        if (which.has_gpr(n) && regs.float_copy[n] >= 0)
            compiler->mov(Move::W64, slot_xmm(regs.float_copy[n]), regs.gpr(*compiler, n, Access::LowWord));
}

// Writes the chosen kept registers back to the context, which is where host code looks for them.
// Marked ones are extended first, because a context slot must hold the full 64-bit value; marks on
// registers outside the set stay. The saved host registers go first and store_clobbered_kept does
// the others.
void LiveGenerator::store_kept(const RegisterSet& which) {
    GuestRegisters& regs = state->regs;
    regs.extend_all(*compiler, which, RegisterSet::all());
    for (size_t i = 0; i < first_clobbered_kept && i < regs.kept.size(); ++i)
        if (which.has_gpr(regs.kept[i]) && regs.in_host(i)) compiler->mov(Move::W64, gpr_slot(regs.kept[i]), reg(kept_hosts[i]));
    store_clobbered_kept(which);
}

// The counterpart of store_kept, used after an exit to host code. A loaded register has its mark
// cleared, since the context holds complete values. Registers left out of the set keep what their
// host registers held before, so that set must cover everything the call may have changed or
// clobbered.
void LiveGenerator::load_kept(const RegisterSet& which) {
    GuestRegisters& regs = state->regs;
    for (size_t i = 0; i < first_clobbered_kept && i < regs.kept.size(); ++i)
        if (which.has_gpr(regs.kept[i]) && regs.in_host(i)) {
            compiler->mov(Move::W64, reg(kept_hosts[i]), gpr_slot(regs.kept[i]));
            regs.set_unextended(regs.kept[i], false);
        }
    load_clobbered_kept(which);
}

// Covers just the host registers that a call does not preserve, that is those from
// first_clobbered_kept on, and the vector registers. It is also the second half of store_kept; the
// extension is repeated for direct callers and emits nothing when the marks are already gone.
void LiveGenerator::store_clobbered_kept(const RegisterSet& which) {
    GuestRegisters& regs = state->regs;
    regs.extend_all(*compiler, which, RegisterSet::all());
    for (size_t i = first_clobbered_kept; i < regs.kept.size(); ++i)
        if (which.has_gpr(regs.kept[i]) && regs.in_host(i)) compiler->mov(Move::W64, gpr_slot(regs.kept[i]), reg(kept_hosts[i]));
    for (uint32_t n : regs.kept_fprs)
        if (which.has_fpr(n)) compiler->mov(Move::W64, fpr_slot(n), regs.fpr(n));
}

// Refills the registers that a call does not preserve. Float registers have no extension state, so
// they are plain 64-bit moves.
void LiveGenerator::load_clobbered_kept(const RegisterSet& which) {
    GuestRegisters& regs = state->regs;
    for (size_t i = first_clobbered_kept; i < regs.kept.size(); ++i)
        if (which.has_gpr(regs.kept[i]) && regs.in_host(i)) {
            compiler->mov(Move::W64, reg(kept_hosts[i]), gpr_slot(regs.kept[i]));
            regs.set_unextended(regs.kept[i], false);
        }
    for (uint32_t n : regs.kept_fprs)
        if (which.has_fpr(n)) compiler->mov(Move::W64, regs.fpr(n), fpr_slot(n));
}

// Leaves the run-time address of a relocated symbol in R0. It returns false, having emitted
// nothing, when the needed address table was not supplied.
bool LiveGenerator::emit_relocated_address(const InstructionFields& f) {
    const int32_t* addresses = f.reloc_tag_as_reference ? inputs.reference_section_addresses : inputs.local_section_addresses;
    if (addresses == nullptr) return false;
    // The section's address is read from the table each time the code runs, so a section that
    // moves needs no new code. The table's own address is built in, so the table must stay where
    // it is for as long as the code is used.
    compiler->mov(Move::S32, reg(Reg::R0), absolute(addresses + f.reloc_section_index));
    if (f.reloc_target_section_offset != 0) {
        // The sum wraps at 32 bits and is then sign-extended, as a guest address would be. With a
        // base of 0x7FFFFFF0 and an offset of 0x20 the word is 0x80000010, and R0 ends as
        // 0xFFFFFFFF80000010.
        compiler->op2(Op2::Add, Size::W32, reg(Reg::R0), reg(Reg::R0), imm(f.reloc_target_section_offset));
        compiler->mov(Move::S32, reg(Reg::R0), reg(Reg::R0));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Functions, labels and branches

void LiveGenerator::function_start(const std::string& function_name, size_t func_index) {
    // Begins a function in two parts: an entry that host code calls, and a body that calls inside
    // the batch reach directly. The register layout set up here holds until function_end.
    // next_transfer must already describe this start, because it decides which registers are
    // loaded, which get copies, and whether the frame has locals.
    if (!compiler || func_index >= state->function_labels.size()) return fail();
    state->function_name = function_name;
    state->regs = {};
    GuestRegisters& regs = state->regs;
    regs.kept = kept_registers(state->planned);
    for (size_t h = 0; h < regs.kept.size(); ++h) regs.host[regs.kept[h]] = static_cast<int8_t>(h);
    // Kept float registers take vector registers from first_slot_xmm upward in plan order until
    // the range is full. Testing fpr_host skips repeats, so a register cannot take two places.
    for (uint32_t n : state->planned.fprs) {
        if (regs.kept_fprs.size() == size_t(last_slot_xmm - first_slot_xmm + 1)) break;
        if (n >= 32 || regs.fpr_host[n] >= 0) continue;
        regs.fpr_host[n] = static_cast<int8_t>(regs.kept_fprs.size());
        regs.kept_fprs.push_back(n);
    }
    // What the kept float registers leave over goes first to float copies, lower register numbers
    // first, and then to stack copies. With three kept float registers the first copy gets
    // first_slot_xmm + 3.
    int spare_xmm = first_slot_xmm + static_cast<int>(regs.kept_fprs.size());
    for (uint32_t n = 1; n < 32 && spare_xmm <= last_slot_xmm; ++n)
        if (next_transfer.float_copies.has_gpr(n)) regs.float_copy[n] = static_cast<int8_t>(spare_xmm++);
    // A stack copy without a free vector register is still recorded, with -1. Its position must
    // match the bit that stack_copies_filled uses for it, so leaving the entry out would shift the
    // ones after it.
    for (size_t k = 0; k < next_transfer.stack_copy_count && k < RegisterTransfer::max_stack_copies; ++k)
        regs.stack_copies.emplace_back(next_transfer.stack_copy_offsets[k], spare_xmm <= last_slot_xmm ? spare_xmm++ : -1);
    state->planned = {};
    // Flags left by the previous function must not be taken for a comparison in this one.
    state->compared.reset();
    // The entry for host code saves every saved register that the body or the functions it
    // calls may change, makes RDRAM the thread's guest base (the one before it comes back at its
    // return: the host may run it from inside other guest code), sets up the context, and moves
    // the registers the body takes in host registers from the context and back. Calls inside
    // the batch go to the body straight away: the caller's context stays where it is, and the
    // caller stores and reloads the rest of its kept registers around the call.
    state->function_labels[func_index] = compiler->label();
    compiler->enter(true, 4, 1, 2 + static_cast<int>(first_clobbered_kept), 8);
    if (regs.kept.size() > r7_kept) compiler->lend_r7();
    compiler->separate_memory(context_reg, Reg::Stack);
    compiler->set_guest_base(Reg::S0);
    load_kept(next_transfer.handed);
    // The body does not exist yet, so the call is emitted without a target and tied to body_labels
    // a few lines further down.
    const Jump body = compiler->call({});
    // The body gives some back as they are: they go to the context extended.
    state->regs.join_unextended(next_transfer.handed & summaries->given_as_they_are(func_index));
    store_kept(next_transfer.handed);
    compiler->restore_guest_base();
    compiler->return_void();
    state->body_labels[func_index] = compiler->label();
    compiler->set_label(body, state->body_labels[func_index]);
    compiler->enter_body(next_transfer.locals ? locals_size : 0, summaries->calls_host(func_index));
    // Asked for again because the body has its own frame, separate from the entry above that ends
    // in its own return.
    if (regs.kept.size() > r7_kept) compiler->lend_r7();
    state->falls_through = true;
    if (auto hook = inputs.entry_func_hooks.find(func_index); hook != inputs.entry_func_hooks.end())
        emit_run_hook(hook->second);
    // This comes after the entry hook, whose call may overwrite host registers and whose changes
    // to the context are picked up here.
    load_kept(next_transfer.reload);
}

void LiveGenerator::function_end() {
    if (!compiler) return fail();
    // A jump still waiting here named a label that the function never defined. Labels belong to
    // one function, so nothing later could supply it.
    if (!state->pending_gotos.empty()) fail();
    bool missing = false;
    // Turns the names of each table into labels while this function's labels are still known.
    // Addresses do not exist until the code is generated, so finish() fills in the arrays. The two
    // pending lists run in parallel, and index i has to mean the same table in both.
    for (size_t i = 0; i < state->pending_jump_tables.size(); ++i) {
        std::vector<Label> labels;
        for (const std::string& name : state->pending_jump_tables[i]) {
            auto found = state->labels.find(name);
            if (found == state->labels.end()) {
                missing = true;
                continue;
            }
            labels.push_back(found->second);
        }
        state->resolved_jump_tables.emplace_back(std::move(labels), std::move(state->jump_table_arrays[i]));
    }
    if (missing) fail();
    state->pending_jump_tables.clear();
    state->jump_table_arrays.clear();
    state->labels.clear();
    state->pending_unextended.clear();
    // Code that runs past the last instruction (a function cut short, or one ending in a call
    // that was not expected to return) returns, as the end of a C function does.
    state->regs.extend_all(*compiler);
    store_kept(next_transfer.store);
    compiler->return_void();
    // The function's switch errors report and return with its own frame and kept registers.
    if (!state->switch_errors.empty() && inputs.switch_error == nullptr) fail();
    for (const SwitchErrorSite& site : state->switch_errors) {
        if (errored) break;
        compiler->set_label(site.jump, compiler->label());
        // No register is marked at this point, which agrees with the state at the jump:
        // switch_start extended everything before its range check. The set comes from the site,
        // because next_transfer has moved on since then.
        store_kept(site.store);
        // The code holds the address of these characters, so they get a heap block of their own
        // that stays put when the owning pointer moves to kept_names and on to the output. A
        // std::string could move short text along with itself.
        auto name = std::make_unique<char[]>(site.function_name.size() + 1);
        std::memcpy(name.get(), site.function_name.c_str(), site.function_name.size() + 1);
        compiler->mov(Move::W64, reg(Reg::R0), imm(static_cast<int64_t>(reinterpret_cast<uintptr_t>(name.get()))));
        state->kept_names.push_back(std::move(name));
        compiler->mov(Move::W64, reg(Reg::R1), imm(site.instr_vram));
        compiler->mov(Move::W64, reg(Reg::R2), imm(site.jtbl_vram));
        compiler->icall({.args = {Arg::Pointer, Arg::Int32, Arg::Int32}}, function_address(inputs.switch_error));
        compiler->return_void();
    }
    state->switch_errors.clear();
    // Dropping the layout keeps later code from being emitted with this function's registers.
    state->regs = {};
}

// Jumps to a label that may lie behind or ahead. Registers that the target reads in full are
// extended before the jump, since the target's code cannot know which way it was reached. A label
// that is not placed yet puts the jump on a list that label() empties.
void LiveGenerator::goto_label(const std::string& label_name) {
    if (!compiler) return fail();
    state->regs.extend_all(*compiler, next_transfer.reload, next_transfer.kept_unextended);
    const Jump jump = compiler->jump();
    if (auto found = state->labels.find(label_name); found != state->labels.end()) {
        compiler->set_label(jump, found->second);
    } else {
        state->pending_gotos[label_name].push_back(jump);
        // The marks of all the jumps to one label are combined, so a register left unextended by
        // any of them counts as unextended there.
        state->pending_unextended[label_name] |= state->regs.unextended;
    }
    state->falls_through = false;
}

// Places a label where several ways can meet, and works out a register state that is true for each
// of them. Everything emitted before the label itself, such as extensions, copies and padding,
// runs only on the way that falls through.
void LiveGenerator::label(const std::string& label_name) {
    if (!compiler) return fail();
    GuestRegisters& regs = state->regs;
    regs.extend_all(*compiler, next_transfer.reload, next_transfer.kept_unextended);
    // What may hold 32-bit results from here: at a loop's head whatever the transfer keeps so (the
    // jumps back come later), elsewhere what the way that falls through and the jumps here leave so.
    uint16_t jumped = 0;
    if (auto pending = state->pending_unextended.find(label_name); pending != state->pending_unextended.end()) {
        jumped = pending->second;
        state->pending_unextended.erase(pending);
    }
    if (next_transfer.loop_head) regs.join_unextended(next_transfer.kept_unextended);
    else regs.unextended = static_cast<uint16_t>((state->falls_through ? regs.unextended : 0) | jumped);
    // On the way in that falls through: the copies that every jump here arrives with.
    for (size_t k = 0; k < regs.stack_copies.size(); ++k) {
        if ((next_transfer.stack_copies_filled >> k & 1) == 0 || regs.stack_copies[k].second < 0) continue;
        Operand sp = regs.gpr(*compiler, stack_pointer, Access::LowWord);
        // A memory operand needs a base register, so a stack pointer that is not in a host
        // register is brought into R0 first. Its low word is enough for the address.
        if (sp.kind != Operand::Kind::Register) {
            compiler->mov(Move::W64, reg(Reg::R0), sp);
            sp = reg(Reg::R0);
        }
        compiler->mov_exchanged(slot_xmm(regs.stack_copies[k].second), guest(sp.base, window_offset(regs.stack_copies[k].first)));
    }
    // The padding goes before the label, so that jumps back to the loop's head land on the aligned
    // address and skip it.
    if (next_transfer.loop_head) compiler->align(next_transfer.short_loop ? short_loop_alignment : loop_alignment);
    const Label here = compiler->label();
    if (auto pending = state->pending_gotos.find(label_name); pending != state->pending_gotos.end()) {
        for (const Jump& jump : pending->second) compiler->set_label(jump, here);
        state->pending_gotos.erase(pending);
    }
    state->labels.emplace(label_name, here);  // the first definition stays
    state->falls_through = true;
}

// Opens a region that runs only when the relation holds; branch_close ends it. One region can be
// open at a time, and opening a second is a failure. The marks at the jump need no record, because
// branch_close assumes everything in kept_unextended may be unextended.
void LiveGenerator::branch_condition(const BranchConditionDesc& op, const InstructionFields& fields) {
    if (!compiler || state->open_branch) return fail();
    // Jump past the region when the relation does not hold.
    Jump jump;
    uint16_t unextended_at_jump = 0;
    if (!branch_jump(op, fields, false, jump, unextended_at_jump)) return fail();
    state->open_branch = jump;
}

// Branches straight to a label when the relation holds, without a region in between. A label
// already placed is passed on as the target, and otherwise the jump waits for label() in the same
// lists that goto_label uses.
void LiveGenerator::branch_to(const BranchConditionDesc& op, const InstructionFields& fields, const std::string& label_name) {
    if (!compiler || state->open_branch) return fail();
    const auto found = state->labels.find(label_name);
    Jump jump;
    uint16_t unextended_at_jump = 0;
    if (!branch_jump(op, fields, true, jump, unextended_at_jump, found != state->labels.end() ? &found->second : nullptr))
        return fail();
    if (found == state->labels.end()) {
        state->pending_gotos[label_name].push_back(jump);
        state->pending_unextended[label_name] |= unextended_at_jump;
    }
    // This runs on the way that does not jump. Here next_transfer.store names the registers to
    // extend for the code that follows, while reload served the target inside branch_jump.
    state->regs.extend_all(*compiler, next_transfer.store, next_transfer.kept_unextended);
}

// Emits the compare and the jump for both kinds of branch. when_holds selects whether to jump on
// the relation or on its failure. It returns false for operand forms it does not handle, and gives
// back the marks as they stand at the jump, since code after it may change them.
bool LiveGenerator::branch_jump(const BranchConditionDesc& op, const InstructionFields& fields, bool when_holds, Jump& jump,
                                uint16_t& unextended_at_jump, const Label* emitted_target) {
    const bool is_signed = op.modifiers[0] == UnaryOpKind::ToSigned64;
    // Low-word float operands are refused here, so the R1 passed to resolve_operand below is not
    // written and may go on holding a kept register.
    if ((op.modifiers[0] != UnaryOpKind::Identity && !is_signed) || op.modifiers[1] != UnaryOpKind::Identity ||
        is_low_word(op.inputs[0]) || is_low_word(op.inputs[1]) || fields.reloc_type != 0)
        return false;
    Cond skip;
    switch (op.comparison) {
    case BinaryOpKind::Equal: skip = Cond::NotEqual; break;
    case BinaryOpKind::NotEqual: skip = Cond::Equal; break;
    case BinaryOpKind::Less: skip = is_signed ? Cond::SigGreaterEqual : Cond::GreaterEqual; break;
    case BinaryOpKind::LessEqual: skip = is_signed ? Cond::SigGreater : Cond::Greater; break;
    case BinaryOpKind::Greater: skip = is_signed ? Cond::SigLessEqual : Cond::LessEqual; break;
    case BinaryOpKind::GreaterEqual: skip = is_signed ? Cond::SigLess : Cond::Less; break;
    default: return false;
    }
    // A comparison fused into the branch: its result is written on the ways that read it, the
    // jump's value before the compare and the other one after the jump.
    const RegisterTransfer::FusedResult fused = next_transfer.fused_result;
    auto write_result = [&](bool taken) {
        if (fused.reg == 0 || !(taken ? fused.read_taken : fused.read_not_taken)) return;
        const Operand out = state->regs.gpr(*compiler, fused.reg, Access::Write);
        state->regs.set_unextended(fused.reg, false);
        compiler->mov(Move::W64, out, imm(taken == fused.taken_value ? 1 : 0));
    };
    // This is emitted before the operands are read, so the fused register must not be one of them
    // when its value is needed at the jump.
    write_result(when_holds);
    // Sign-extended words compare as their low words.
    const Size size = narrow_operands(next_transfer, op.inputs, fields) ? Size::W32 : Size::W64;
    const Access access = size == Size::W32 ? Access::LowWord : Access::Full;
    // A direct branch keeps the marks of registers outside reload, because the label's state will
    // take them in. A region keeps only those in kept_unextended, which is the set branch_close
    // assumes for the skipped way.
    const RegisterSet kept = when_holds ? RegisterSet::all() : next_transfer.kept_unextended;
    Operand a, b;
    if (!resolve_operand(*compiler, state->regs, op.inputs[0], fields, Reg::R1, a, access) ||
        !resolve_operand(*compiler, state->regs, op.inputs[1], fields, Reg::R1, b, access))
        return false;
    // A branch on a register that the comparison right before set jumps on that comparison's
    // flags (the register keeps its value as well).
    const int tested = gpr_field(op.inputs[0], fields);
    const auto& compared = state->compared;
    // Equal marks mean that no code was emitted since the comparison, so the flags still stand; an
    // extension or a fused result written above makes the marks differ and leads to the ordinary
    // compare. Only a test against zero for equality qualifies, as the comparison's result is 0 or
    // 1.
    if (compared && compared->mark == compiler->mark() && tested > 0 &&
        compared->guest_register == static_cast<uint32_t>(tested) && b.kind == Operand::Kind::Immediate && b.value == 0 &&
        (skip == Cond::Equal || skip == Cond::NotEqual)) {
        // Skipping on register == 0 is skipping when the relation failed; extending keeps the flags.
        state->regs.extend_all(*compiler, next_transfer.reload, kept);
        // For a register set by a signed less-than and a branch on it being nonzero, skip is Equal
        // and fails is SigGreaterEqual. A direct branch then jumps on SigLess and a region is
        // skipped on SigGreaterEqual.
        const Cond fails = skip == Cond::Equal ? inverse(compared->cond) : compared->cond;
        const Cond cond = when_holds ? inverse(fails) : fails;
        if (emitted_target != nullptr) compiler->flags_jump_to(cond, *emitted_target);
        else jump = compiler->flags_jump(cond);
        unextended_at_jump = state->regs.unextended;
        write_result(!when_holds);
        return true;
    }
    // Operands a and b stay valid across this: extension happens in place and leaves the low word
    // alone, and operands of a 64-bit compare were already extended when they were resolved.
    state->regs.extend_all(*compiler, next_transfer.reload, kept);
    const Cond cond = when_holds ? inverse(skip) : skip;
    if (emitted_target == nullptr) {
        jump = compiler->cmp_jump(cond, size, a, b);
    } else {
        // With a known target the subtraction just sets the flags, and the jump is tied to the
        // label at once. The caller has no jump to record in that case, and jump is left unset.
        compiler->op2u(Op2::Sub, size, a, b);
        compiler->flags_jump_to(cond, *emitted_target);
    }
    unextended_at_jump = state->regs.unextended;
    write_result(!when_holds);
    return true;
}

// Ends the region opened by branch_condition. Two ways meet here: the region's own end, extended
// by the first line, and the skipped way, whose possible marks the second line adds. The skip
// means this point is reached even when the region ended in a jump or a return.
void LiveGenerator::branch_close() {
    if (!compiler || !state->open_branch) return fail();
    state->regs.extend_all(*compiler, next_transfer.reload, next_transfer.kept_unextended);
    state->regs.join_unextended(next_transfer.kept_unextended);
    compiler->set_label(*state->open_branch, compiler->label());
    state->open_branch.reset();
    state->falls_through = true;
}

// Dispatches through a table of host addresses that mirrors the guest's jump table. reg_index
// holds the guest address of the chosen entry, so subtracting the table's address gives its byte
// offset. An offset outside the table goes to the error report that function_end emits.
void LiveGenerator::switch_start(const TranslationContext& context, const JumpTableInfo& jtbl, uint32_t reg_index) {
    if (!compiler || jtbl.section_index >= context.sections.size() || jtbl.entries.empty()) return fail();
    const SectionRecord& section = context.sections[jtbl.section_index];
    size_t address_index = jtbl.section_index;
    if (section.relocatable) {
        if (!inputs.section_address_indices.empty()) {
            if (jtbl.section_index >= inputs.section_address_indices.size()) return fail();
            address_index = inputs.section_address_indices[jtbl.section_index] & 0xFFFF;
        }
        if (inputs.local_section_addresses == nullptr) return fail();
    }

    std::vector<std::string> names;
    // The names must have the form under which the case labels are placed, as function_end looks
    // them up by text and fails when one is missing.
    for (uint32_t entry : jtbl.entries) names.push_back(fmt::format("L_{:08X}", entry));
    state->pending_jump_tables.push_back(std::move(names));
    // The array is allocated now because its address is built into the code; its contents stay
    // unset until finish() knows where the cases are. Moving the owning pointer does not move the
    // array.
    auto array = std::make_unique<const void*[]>(jtbl.entries.size());
    const void* const* array_address = array.get();
    state->jump_table_arrays.push_back(std::move(array));

    // Only r0: every kept register keeps its value on the way to the case.
    state->regs.extend_all(*compiler);
    if (section.relocatable) {
        // A relocatable section's address is read at run time, and the table's distance from the
        // start of its section is added. A fixed section needs no load, as its address is known
        // now.
        compiler->mov(Move::S32, reg(Reg::R0), absolute(inputs.local_section_addresses + address_index));
        if (jtbl.vram != section.vram)
            compiler->op2(Op2::Add, Size::W64, reg(Reg::R0), reg(Reg::R0), imm(sext32(jtbl.vram - section.vram)));
        compiler->op2(Op2::Sub, Size::W64, reg(Reg::R0), state->regs.gpr(*compiler, reg_index), reg(Reg::R0));
    } else {
        compiler->op2(Op2::Sub, Size::W64, reg(Reg::R0), state->regs.gpr(*compiler, reg_index), imm(sext32(jtbl.vram)));
    }
    // Rotating the entry offset right by 2 gives the entry index, and turns a misaligned offset
    // into a huge one, so that the one range check also sends it to the error report.
    compiler->op2(Op2::Rotl, Size::W64, reg(Reg::R0), reg(Reg::R0), imm(62));
    const Jump out_of_range = compiler->cmp_jump(Cond::GreaterEqual, Size::W64, reg(Reg::R0),
                                                 imm(static_cast<int64_t>(jtbl.entries.size())));
    state->switch_errors.push_back({jtbl.jr_vram, jtbl.vram, out_of_range, state->function_name, next_transfer.store});
    // Each array entry is a host pointer of 8 bytes, so index 2 reads at the array's address plus
    // 16.
    compiler->op2(Op2::Shl, Size::W64, reg(Reg::R0), reg(Reg::R0), imm(3));
    compiler->op2(Op2::Add, Size::W64, reg(Reg::R0), reg(Reg::R0), imm(static_cast<int64_t>(reinterpret_cast<uintptr_t>(array_address))));
    compiler->mov(Move::W64, reg(Reg::R0), mem(Reg::R0));
    compiler->ijump(Reg::R0);
    state->falls_through = false;
}

// Writes back what the caller or the host expects in the context and returns. The hook is called
// after the write-back, so it sees the function's final values there.
void LiveGenerator::function_return(const TranslationContext&, size_t func_index) {
    if (!compiler) return fail();
    // Callers take back extended all but the sign-extended words they take as they are.
    state->regs.extend_all(*compiler, ~next_transfer.kept_unextended, next_transfer.kept_unextended);
    store_kept(next_transfer.store);
    if (auto hook = inputs.return_func_hooks.find(func_index); hook != inputs.return_func_hooks.end())
        emit_run_hook(hook->second);
    compiler->return_void();
    state->falls_through = false;
}

// ---------------------------------------------------------------------------------------------
// Calls

void LiveGenerator::call_by_lookup(uint32_t target_vram) {
    if (!compiler || inputs.get_function == nullptr) return fail();
    store_kept(next_transfer.store);
    compiler->mov(Move::W64, reg(Reg::R0), imm(target_vram));
    compiler->icall({.result = Arg::Pointer, .args = {Arg::Int32}}, function_address(inputs.get_function));
    // The looked-up address moves to R2, because the two native arguments take R0 and R1.
    compiler->mov(Move::W64, reg(Reg::R2), reg(Reg::R0));
    emit_native_arguments();
    compiler->icall(native_call, reg(Reg::R2));
    load_kept(next_transfer.reload);
}

// Works as call_by_lookup does, with the address taken from a guest register. The register is read
// after the write-back but before the first host call, while its host register still holds the
// value.
void LiveGenerator::call_by_register(uint32_t reg_index) {
    if (!compiler || inputs.get_function == nullptr) return fail();
    store_kept(next_transfer.store);
    // The lookup takes a 32-bit address, so the sign extension is cut off: 0xFFFFFFFF80001000 is
    // passed as 0x80001000.
    compiler->mov(Move::U32, reg(Reg::R0), state->regs.gpr(*compiler, reg_index));
    compiler->icall({.result = Arg::Pointer, .args = {Arg::Int32}}, function_address(inputs.get_function));
    compiler->mov(Move::W64, reg(Reg::R2), reg(Reg::R0));
    emit_native_arguments();
    compiler->icall(native_call, reg(Reg::R2));
    load_kept(next_transfer.reload);
}

// Calls something outside the batch whose address is not known yet. The call is emitted with a
// stand-alone dummy address and recorded, so that it can be patched through the output; that has
// to happen before the code runs.
void LiveGenerator::call_reference_symbol(const TranslationContext&, uint16_t section_index, size_t symbol_index,
                                          uint32_t target_section_offset) {
    if (!compiler) return fail();
    store_kept(next_transfer.store);
    emit_native_arguments();
    if (section_index == kImportSection) {
        state->import_calls.emplace(symbol_index, compiler->call_rewritable(native_call, ~uint64_t{0}));
    } else {
        // The section goes in the low 16 bits and the offset in the upper 32, which
        // get_reference_symbol takes apart again.
        const uint64_t key = section_index | (static_cast<uint64_t>(target_section_offset) << 32);
        state->reference_calls.emplace_back(key, compiler->call_rewritable(native_call, ~uint64_t{0} - 1));
    }
    load_kept(next_transfer.reload);
}

// Calls a body in this batch directly, passing guest registers in host registers where both sides
// agree on the place. The rest go through the context, so the summaries of the callee must
// describe the body that is really emitted: a register missing there would be lost or read stale.
void LiveGenerator::call_function(const TranslationContext&, size_t function_index) {
    if (!compiler) return fail();
    // The callee's body takes the registers handed over extended, but for those it takes as they
    // are; it gives back extended those it writes, but for the words it gives as they are.
    const RegisterSet as_they_are = next_transfer.handed & summaries->taken_as_they_are(function_index);
    state->regs.extend_all(*compiler, next_transfer.handed & ~as_they_are, RegisterSet::all());
    // Taken before store_kept, which extends some registers and clears their marks. A mark that is
    // out of date here can only lead to one extension too many.
    const uint16_t unextended_before = state->regs.unextended;
    store_kept(next_transfer.store);
    // The callee's body takes some registers in its own host registers and leaves them there:
    // those this function does not hand over in the same one go through the context (back only
    // when the call may change them: else the context still holds them).
    const std::vector<uint32_t>& body = summaries->body_registers(function_index);
    const RegisterSet changed = summaries->changed_by(function_index);
    const RegisterSet given_as_they_are = summaries->given_as_they_are(function_index);
    const RegisterSet written_whole = summaries->written_whole(function_index);
    GuestRegisters& regs = state->regs;
    // True when the caller holds the callee's register h in the same host register and passes it
    // there. If the callee takes 4 and 2 and the caller keeps 4, 5 and 2, then 4 matches at place
    // 0, but 2 sits at place 2 here and place 1 there, so it goes through the context.
    auto handed = [&](size_t h) {
        return next_transfer.handed.has_gpr(body[h]) && regs.host[body[h]] == static_cast<int8_t>(h);
    };
    // A body that takes one in R7 has it lent from the kit until it is back in the context.
    const bool lend_r7 = body.size() > r7_kept && regs.kept.size() <= r7_kept;
    if (lend_r7) compiler->lend_r7();
    for (size_t h = 0; h < body.size(); ++h)
        if (!handed(h)) compiler->mov(Move::W64, reg(kept_hosts[h]), gpr_slot(body[h]));
    // The callee may come later in the batch, so the call is linked to its body in finish().
    state->internal_calls.emplace_back(function_index, compiler->call({}));
    for (size_t h = 0; h < body.size(); ++h) {
        if (!changed.has_gpr(body[h])) continue;
        // A way through the callee that leaves a register handed over alone gives it back as it
        // went.
        const bool unextended = given_as_they_are.has_gpr(body[h]) ||
                                (handed(h) && !written_whole.has_gpr(body[h]) && (unextended_before >> h & 1) != 0);
        if (handed(h)) regs.set_unextended(body[h], unextended);
        else if (unextended) compiler->mov_sign_extended(gpr_slot(body[h]), kept_hosts[h]);
        else compiler->mov(Move::W64, gpr_slot(body[h]), reg(kept_hosts[h]));
    }
    // R7 goes back to the kit only after the loop above has saved what the callee left in it.
    if (lend_r7) compiler->lend_r7(false);
    // Comes last, so that registers changed by the callee and just written to their slots are
    // reloaded with the new values.
    load_kept(next_transfer.reload);
}

// Static functions are not part of a live batch.
void LiveGenerator::call_by_name(const std::string&) { fail(); }

// The number passed on is the batch's first event plus the local index, so events of separately
// built batches do not collide as long as their ranges do not overlap.
void LiveGenerator::trigger_event(uint32_t event_index) {
    if (!compiler || inputs.trigger_event == nullptr) return fail();
    store_kept(next_transfer.store);
    emit_native_arguments();
    compiler->mov(Move::W64, reg(Reg::R2), imm(static_cast<uint32_t>(inputs.base_event_index + event_index)));
    compiler->icall({.args = {Arg::Pointer, Arg::Pointer, Arg::Int32}}, function_address(inputs.trigger_event));
    load_kept(next_transfer.reload);
}

// ---------------------------------------------------------------------------------------------
// Status and FPU control

void LiveGenerator::cop0_status_read(uint32_t reg_index) {
    if (!compiler || inputs.cop0_status_read == nullptr) return fail();
    // A read into register 0 has no effect, so no call is emitted.
    if (reg_index == 0) return;
    store_kept(next_transfer.store);
    compiler->mov(Move::W64, reg(Reg::R0), reg(context_reg));
    compiler->icall({.result = Arg::Word, .args = {Arg::Pointer}}, function_address(inputs.cop0_status_read));
    load_kept(next_transfer.reload);
    // Written after load_kept, because a reload of the same register would put the old value back.
    // R0 carries the result across the reload.
    compiler->mov(Move::W64, state->regs.gpr(*compiler, reg_index), reg(Reg::R0));
}

// The value is read from its register after the write-back and before the call, when kept
// registers still hold their values. The context goes to R0 first, which leaves R1 for the value
// even if that is where the register lives.
void LiveGenerator::cop0_status_write(uint32_t reg_index) {
    if (!compiler || inputs.cop0_status_write == nullptr) return fail();
    store_kept(next_transfer.store);
    compiler->mov(Move::W64, reg(Reg::R0), reg(context_reg));
    compiler->mov(Move::W64, reg(Reg::R1), state->regs.gpr(*compiler, reg_index));
    compiler->icall({.args = {Arg::Pointer, Arg::Int32}}, function_address(inputs.cop0_status_write));
    load_kept(next_transfer.reload);
}

void LiveGenerator::cop1_cs_read(uint32_t reg_index) {
    if (!compiler) return fail();
    if (reg_index == 0) return;
    store_kept(next_transfer.store);
    compiler->icall({.result = Arg::Int32}, function_address(&vesk::fcsr_rounding_mode));
    load_kept(next_transfer.reload);
    // The result is a 32-bit integer, so the upper half of R0 is not defined until it is extended
    // to the full guest form.
    compiler->mov(Move::S32, reg(Reg::R0), reg(Reg::R0));
    compiler->mov(Move::W64, state->regs.gpr(*compiler, reg_index), reg(Reg::R0));
}

// The host function is built in and not taken from the inputs, so there is no pointer to test,
// just as in cop1_cs_read.
void LiveGenerator::cop1_cs_write(uint32_t reg_index) {
    if (!compiler) return fail();
    store_kept(next_transfer.store);
    compiler->mov(Move::W64, reg(Reg::R0), state->regs.gpr(*compiler, reg_index));
    compiler->icall({.args = {Arg::Int32}}, function_address(&vesk::set_fcsr_rounding_mode));
    load_kept(next_transfer.reload);
}

// ---------------------------------------------------------------------------------------------
// Multiply and divide

void LiveGenerator::multiply_to(InstrId instr_id, uint32_t reg1, uint32_t reg2, uint32_t rd, bool high) {
    if (!compiler) return fail();
    if (instr_id != InstrId::Mult && instr_id != InstrId::Multu) return fail();
    Compiler& c = *compiler;
    GuestRegisters& regs = state->regs;
    const Operand r0 = reg(Reg::R0), r1 = reg(Reg::R1);
    const Move extend = instr_id == InstrId::Mult ? Move::S32 : Move::U32;
    if (high) {
        // The extended words' 64-bit product, shifted: its upper word sign-extended, signed or not.
        if (rd == 0) return;
        const Operand out = regs.gpr(c, rd, Access::Write);
        regs.set_unextended(rd, false);
        if (out.kind == Operand::Kind::Register) {
            // Computed in rd's own host register; rd may be one of the factors.
            const uint32_t first = rd == reg1 ? reg1 : reg2, second = rd == reg1 ? reg2 : reg1;
            c.mov(extend, out, regs.gpr(c, first, Access::LowWord));
            c.mov(extend, r0, regs.gpr(c, second, Access::LowWord));
            c.op2(Op2::Mul, Size::W64, out, out, r0);
            // The signed shift works for both forms because it sign-extends bit 63. An unsigned
            // 0xFFFFFFFF times 0xFFFFFFFF is 0xFFFFFFFE00000001, and rd becomes
            // 0xFFFFFFFFFFFFFFFE.
            return c.op2(Op2::MAshr, Size::W64, out, out, imm(32));
        }
        const ScratchLoan loan(c, regs, true, false);
        c.mov(extend, r0, regs.gpr(c, reg1, Access::LowWord));
        c.mov(extend, r1, regs.gpr(c, reg2, Access::LowWord));
        c.op2(Op2::Mul, Size::W64, r0, r0, r1);
        return c.op2(Op2::MAshr, Size::W64, regs.gpr(c, rd, Access::Write), r0, imm(32));
    }
    const bool hi_needed = (next_transfer.reload.gprs & RegisterSet::hi) != 0;
    // The loan lasts to the end of the method. If rd lives in R1 its result goes to the lent local
    // below, and the loan's end brings it back into R1.
    const ScratchLoan loan(c, regs, hi_needed, false);
    if (hi_needed) {
        c.mov(extend, r0, regs.gpr(c, reg1, Access::LowWord));
        c.mov(extend, r1, regs.gpr(c, reg2, Access::LowWord));
        c.op2(Op2::Mul, Size::W64, r0, r0, r1);
        c.op2(Op2::MAshr, Size::W64, local(hi_local), r0, imm(32));
    } else {
        // The low word of the product is the same signed or not; in rd's host register it is
        // left to be extended where something reads all of rd.
        const Operand a = regs.gpr(c, reg1, Access::LowWord), b = regs.gpr(c, reg2, Access::LowWord);
        // For rd 0 the immediate serves as a marker that is not a register, which leads to the
        // product in R0 and the early return below.
        const Operand out = rd != 0 ? regs.gpr(c, rd, Access::Write) : imm(0);
        if (out.kind == Operand::Kind::Register) {
            c.op2(Op2::Mul, Size::W32, out, a, b);
            return regs.set_unextended(rd, true);
        }
        c.op2(Op2::Mul, Size::W32, r0, a, b);
    }
    if (rd == 0) return;
    const Operand out = regs.gpr(c, rd, Access::Write);
    regs.set_unextended(rd, false);
    c.mov_sign_extended(out, Reg::R0);
}

// Computes HI and LO into their locals. Which of the two is needed comes from
// next_transfer.reload, so for products that set decides how much code is emitted.
void LiveGenerator::muldiv(InstrId instr_id, uint32_t reg1, uint32_t reg2) {
    if (!compiler) return fail();
    Compiler& c = *compiler;
    const Operand r0 = reg(Reg::R0), r1 = reg(Reg::R1), r2 = reg(Reg::R2), hi = local(hi_local), lo = local(lo_local);
    GuestRegisters& regs = state->regs;
    // A product whose HI nothing reads needs r0 only.
    const bool hi_needed = (next_transfer.reload.gprs & RegisterSet::hi) != 0;
    const bool lo_needed = (next_transfer.reload.gprs & RegisterSet::lo) != 0;
    const bool word_product = instr_id == InstrId::Mult || instr_id == InstrId::Multu;
    // R1 and R2 are lent only when this operation uses them, as each loan costs a store and a
    // reload. The lambda gpr below still finds lent operands, in their locals.
    const ScratchLoan loan(c, regs, !word_product || hi_needed, !word_product);
    // The word operations read only the low words of their operands.
    const bool word = instr_id == InstrId::Mult || instr_id == InstrId::Multu || instr_id == InstrId::Div ||
                      instr_id == InstrId::Divu;
    auto gpr = [&](uint32_t n) { return regs.gpr(c, n, word ? Access::LowWord : Access::Full); };
    // A result nothing reads before it is set again is not stored.
    // HI := r0 and LO := -1 for r0 >= 0, else 1 (signed_low) or always -1.
    auto division_by_zero = [&](bool signed_low, Size size) {
        // A host division by zero would trap, so it is jumped over and the results are set by
        // hand. The returned jump must be given a label after the real division, or the special
        // results would be overwritten. R2 is used, which is why divisions borrow it.
        const Jump nonzero = c.cmp_jump(Cond::NotEqual, Size::W64, r1, imm(0));
        c.mov(size == Size::W64 ? Move::W64 : Move::S32, r2, r0);
        c.mov(Move::W64, hi, r2);
        c.mov(Move::W64, r2, imm(-1));
        if (signed_low) {
            c.op2u(Op2::Sub, Size::W64, r0, imm(0));
            c.select(Cond::SigLess, Size::W64, Reg::R2, imm(1));
        }
        c.mov(Move::W64, lo, r2);
        const Jump done = c.jump();
        c.set_label(nonzero, c.label());
        return done;
    };
    switch (instr_id) {
    case InstrId::Mult:
    case InstrId::Multu: {
        if (!hi_needed) {
            // The low word of the product is the same signed or not.
            if (!lo_needed) return;
            c.op2(Op2::Mul, Size::W32, r0, gpr(reg1), gpr(reg2));
            c.mov(Move::S32, r0, r0);
            c.mov(Move::W64, lo, r0);
            return;
        }
        const Move extend = instr_id == InstrId::Mult ? Move::S32 : Move::U32;
        // The extended words' 64-bit product is exact either way.
        c.mov(extend, r0, gpr(reg1));
        c.mov(extend, r1, gpr(reg2));
        c.op2(Op2::Mul, Size::W64, r0, r0, r1);
        // HI is taken before R0 is cut down to the low word, since both halves come from the same
        // product.
        c.op2(Op2::MAshr, Size::W64, hi, r0, imm(32));
        if (!lo_needed) return;
        c.mov(Move::S32, r0, r0);
        c.mov(Move::W64, lo, r0);
        return;
    }
    case InstrId::Dmult:
    case InstrId::Dmultu:
        c.mov(Move::W64, r0, gpr(reg1));
        c.mov(Move::W64, r1, gpr(reg2));
        // The full product comes back with the upper half in R1 and the lower half in R0.
        c.lmul(instr_id == InstrId::Dmult);
        if (hi_needed) c.mov(Move::W64, hi, r1);
        if (lo_needed) c.mov(Move::W64, lo, r0);
        return;
    case InstrId::Div:
    case InstrId::Divu: {
        const bool is_signed = instr_id == InstrId::Div;
        c.mov(is_signed ? Move::S32 : Move::U32, r0, gpr(reg1));
        c.mov(is_signed ? Move::S32 : Move::U32, r1, gpr(reg2));
        const Jump done = division_by_zero(is_signed, Size::W32);
        // 64-bit signed division of the extended words cannot overflow.
        c.divmod(is_signed, is_signed ? Size::W64 : Size::W32);
        c.mov(Move::S32, r0, r0);
        c.mov(Move::W64, lo, r0);
        c.mov(Move::S32, r1, r1);
        c.mov(Move::W64, hi, r1);
        c.set_label(done, c.label());
        return;
    }
    case InstrId::Ddiv:
    case InstrId::Ddivu: {
        const bool is_signed = instr_id == InstrId::Ddiv;
        c.mov(Move::W64, r0, gpr(reg1));
        c.mov(Move::W64, r1, gpr(reg2));
        if (is_signed) {
            // The most negative value divided by -1: divide by 1 instead (quotient itself, remainder 0).
            const Jump not_minus_one = c.cmp_jump(Cond::NotEqual, Size::W64, r1, imm(-1));
            c.op2u(Op2::Sub, Size::W64, r0, imm(INT64_MIN));
            // R1 is replaced only if the dividend was the most negative value as well; any other
            // dividend is still divided by -1. The test runs ahead of the zero check and leaves a
            // zero divisor as it is.
            c.select(Cond::Equal, Size::W64, Reg::R1, imm(1));
            c.set_label(not_minus_one, c.label());
        }
        const Jump done = division_by_zero(is_signed, Size::W64);
        c.divmod(is_signed, Size::W64);
        c.mov(Move::W64, lo, r0);
        c.mov(Move::W64, hi, r1);
        c.set_label(done, c.label());
        return;
    }
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------
// Runtime exits

void LiveGenerator::syscall(uint32_t instr_vram) {
    if (!compiler) return fail();
    // Written back and reloaded even without a handler, as every other exit to the runtime.
    store_kept(next_transfer.store);
    if (inputs.syscall_handler != nullptr) {
        emit_native_arguments();
        compiler->mov(Move::W64, reg(Reg::R2), imm(instr_vram));
        compiler->icall({.args = {Arg::Pointer, Arg::Pointer, Arg::Int32}}, function_address(inputs.syscall_handler));
    }
    load_kept(next_transfer.reload);
}

// The handler gets only the address of the instruction. Execution goes on after the call if it
// returns.
void LiveGenerator::do_break(uint32_t instr_vram) {
    if (!compiler || inputs.do_break == nullptr) return fail();
    store_kept(next_transfer.store);
    compiler->mov(Move::W64, reg(Reg::R0), imm(instr_vram));
    compiler->icall({.args = {Arg::Int32}}, function_address(inputs.do_break));
    load_kept(next_transfer.reload);
}

// Passes the guest base alone. Other guest code may run before the call returns, so what it
// changes in this context is seen only for registers in the reload set.
void LiveGenerator::pause_self() {
    if (!compiler || inputs.pause_self == nullptr) return fail();
    store_kept(next_transfer.store);
    compiler->guest_base(Reg::R0);
    compiler->icall({.args = {Arg::Pointer}}, function_address(inputs.pause_self));
    load_kept(next_transfer.reload);
}

// ---------------------------------------------------------------------------------------------
// The finished batch

LiveGeneratorOutput LiveGenerator::finish() {
    LiveGeneratorOutput output;
    auto failed = [&] {
        compiler.reset();
        state = std::make_unique<LiveGeneratorState>();
        return LiveGeneratorOutput{};
    };
    if (errored || !compiler) return failed();
    Compiler& c = *compiler;
    for (const auto& [index, call] : state->internal_calls) {
        // A call to a function that was never emitted has nowhere to go, so the whole batch fails.
        if (index >= state->body_labels.size() || !state->body_labels[index].valid()) return failed();
        c.set_label(call, state->body_labels[index]);
    }
    const GeneratedCode code = c.generate();
    if (code.code == nullptr) return failed();
    output.code = code.code;
    output.code_size = code.size;
    output.kept_names = std::move(state->kept_names);
    // The list keeps the function indices: one that was not emitted has a null entry and does not
    // shift the others.
    for (const Label& entry : state->function_labels)
        output.functions.push_back(entry.valid() ? reinterpret_cast<NativeFunction*>(c.label_address(entry)) : nullptr);
    state->function_labels.clear();
    state->body_labels.clear();
    for (const auto& [key, call] : state->reference_calls) output.reference_symbol_calls.emplace_back(key, c.jump_patch_address(call));
    state->reference_calls.clear();
    output.import_calls.reserve(state->import_calls.size());
    for (const auto& [index, call] : state->import_calls) output.import_calls.emplace(index, c.jump_patch_address(call));
    state->import_calls.clear();
    for (auto& [labels, array] : state->resolved_jump_tables) {
        // The code already holds the array's address, so filling the entries completes the switch.
        // The array must then stay with the output, as it is read each time the switch runs.
        for (size_t i = 0; i < labels.size(); ++i) array[i] = reinterpret_cast<const void*>(c.label_address(labels[i]));
        output.jump_tables.push_back(std::move(array));
    }
    state->resolved_jump_tables.clear();
    output.executable_offset = code.executable_offset;
    compiler.reset();
    errored = false;
    output.good = true;
    return output;
}

LiveGeneratorOutput::LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept { *this = std::move(other); }

// Frees the code this object held and takes over the other's. The exchange leaves the source with
// a null code pointer, so one object at a time owns the memory and it is freed once.
LiveGeneratorOutput& LiveGeneratorOutput::operator=(LiveGeneratorOutput&& other) noexcept {
    if (this == &other) return *this;
    // The self-assignment test above has to come first, or this would free the very code that is
    // being kept.
    kit::free_code(code);
    good = std::exchange(other.good, false);
    kept_names = std::move(other.kept_names);
    jump_tables = std::move(other.jump_tables);
    code = std::exchange(other.code, nullptr);
    code_size = std::exchange(other.code_size, 0);
    functions = std::move(other.functions);
    reference_symbol_calls = std::move(other.reference_symbol_calls);
    import_calls = std::move(other.import_calls);
    executable_offset = std::exchange(other.executable_offset, 0);
    return *this;
}

LiveGeneratorOutput::~LiveGeneratorOutput() { kit::free_code(code); }

// Takes the packed key apart: 0x0000123400000003 is section 3 with offset 0x1234. An index past
// the end throws std::out_of_range.
std::pair<uint16_t, uint32_t> LiveGeneratorOutput::get_reference_symbol(size_t call_index) const {
    const uint64_t key = reference_symbol_calls.at(call_index).first;
    return {static_cast<uint16_t>(key), static_cast<uint32_t>(key >> 32)};
}

// Patches one recorded call. Each call site has its own entry, so a symbol called from three
// places needs three of these.
void LiveGeneratorOutput::set_reference_symbol_target(size_t call_index, const void* target) {
    kit::set_jump_addr(reference_symbol_calls.at(call_index).second, reinterpret_cast<uintptr_t>(target), executable_offset);
}

// Patches every call to the import, however many places call it. An index that the batch does not
// call is an empty range, and nothing happens.
void LiveGeneratorOutput::set_import_target(size_t import_index, const void* target) {
    auto [first, last] = import_calls.equal_range(import_index);
    for (auto it = first; it != last; ++it) kit::set_jump_addr(it->second, reinterpret_cast<uintptr_t>(target), executable_offset);
}

} // namespace N64Vesk
