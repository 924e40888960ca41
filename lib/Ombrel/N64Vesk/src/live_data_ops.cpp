// The live generator's data operations: arithmetic, logic, shifts, comparisons, conversions,
// moves between register files, and guest memory loads and stores (words in host order,
// halfwords at address ^ 2, bytes at address ^ 3, doublewords upper word first).
#include "N64Vesk/live_generator.h"

#include "live_generator_internal.h"

#include <climits>
#include <utility>
#include <cmath>

namespace N64Vesk {

using namespace kit;
using namespace live;

namespace {

constexpr uint8_t reloc_hi16 = 5;
constexpr uint8_t reloc_lo16 = 6;

// r0 is the working register for addresses and results throughout; r1 and r2 are borrowed through
// a ScratchLoan where an operation needs them. A helper that leaves something in r0 relies on its
// caller to use it before the next step that writes r0.
const Operand r0 = reg(Reg::R0), r1 = reg(Reg::R1), r2 = reg(Reg::R2);
const Operand guest_at_r0 = guest(Reg::R0, window_offset(0));

template <typename F>
Operand function_address(F* f) {
    return imm(static_cast<int64_t>(reinterpret_cast<uintptr_t>(f)));
}

// Host conversions to a 32-bit integer. Out-of-range values and NaN give INT32_MIN, as the
// host's own conversion instructions do (C leaves them undefined).
template <typename T>
int32_t word_of(T rounded) {
    // Both bounds are powers of two and therefore exact in float and double. INT32_MAX is not
    // exact in float, so the upper test is "less than 2^31": 2147483648.0f fails it and gives
    // INT32_MIN. NaN fails both comparisons and takes the same path.
    const bool fits = rounded >= static_cast<T>(INT32_MIN) && rounded < -static_cast<T>(INT32_MIN);
    return fits ? static_cast<int32_t>(rounded) : INT32_MIN;
}
template <typename T>
int64_t doubleword_of(T rounded) {
    // The same test with 2^63, since INT64_MAX is exact in neither float nor double.
    const bool fits = rounded >= static_cast<T>(INT64_MIN) && rounded < -static_cast<T>(INT64_MIN);
    return fits ? static_cast<int64_t>(rounded) : INT64_MIN;
}

// nearbyint follows the current host rounding mode, unlike the fixed directions below. In the
// default mode 2.5 becomes 2, where word_round_f32 gives 3.
int32_t word_rint_f32(float v) { return word_of(std::nearbyint(v)); }
int32_t word_rint_f64(double v) { return word_of(std::nearbyint(v)); }
int64_t doubleword_rint_f32(float v) { return std::llrint(v); }
int64_t doubleword_rint_f64(double v) { return std::llrint(v); }
// Halfway cases away from zero.
int32_t word_round_f32(float v) { return word_of(std::round(v)); }
int32_t word_round_f64(double v) { return word_of(std::round(v)); }
int64_t doubleword_round_f32(float v) { return std::llround(v); }
int64_t doubleword_round_f64(double v) { return std::llround(v); }
int32_t word_ceil_f32(float v) { return word_of(std::ceil(v)); }
// Rounding comes before the range check because it can leave the range: 2147483647.5 is below
// 2^31, but its ceiling is 2^31 and gives INT32_MIN.
int32_t word_ceil_f64(double v) { return word_of(std::ceil(v)); }
int32_t word_floor_f32(float v) { return word_of(std::floor(v)); }
int32_t word_floor_f64(double v) { return word_of(std::floor(v)); }
int64_t doubleword_ceil_f32(float v) { return doubleword_of(std::ceil(v)); }
int64_t doubleword_ceil_f64(double v) { return doubleword_of(std::ceil(v)); }
int64_t doubleword_floor_f32(float v) { return doubleword_of(std::floor(v)); }
int64_t doubleword_floor_f64(double v) { return doubleword_of(std::floor(v)); }
// Plain functions with one signature each, because the overloaded std::sqrt has no single address
// to put in the table.
float square_root_f32(float v) { return std::sqrt(v); }
double square_root_f64(double v) { return std::sqrt(v); }

// Describes a function well enough to call it from generated code. The flags stand for its
// signature, so they must agree with it: a wrong one would pass the argument or fetch the result
// in the wrong form.
struct HostConversion {
    UnaryOpKind kind;
    const void* function;
    bool from_double;
    bool to_float;    // the result is a float (square roots), else an integer
    bool to_word;     // a 32-bit integer result, sign-extended into the output
};

// Truncations are missing here because unary_op() emits them inline. Adding a row is enough to
// turn a kind into a call, as the lookup comes before the other cases.
const HostConversion host_conversions[] = {
    {UnaryOpKind::SqrtF32, reinterpret_cast<const void*>(&square_root_f32), false, true, false},
    {UnaryOpKind::SqrtF64, reinterpret_cast<const void*>(&square_root_f64), true, true, false},
    {UnaryOpKind::ConvertWordFromF32, reinterpret_cast<const void*>(&word_rint_f32), false, false, true},
    {UnaryOpKind::ConvertWordFromF64, reinterpret_cast<const void*>(&word_rint_f64), true, false, true},
    {UnaryOpKind::ConvertF32ToDoubleword, reinterpret_cast<const void*>(&doubleword_rint_f32), false, false, false},
    {UnaryOpKind::ConvertF64ToDoubleword, reinterpret_cast<const void*>(&doubleword_rint_f64), true, false, false},
    {UnaryOpKind::RoundWordFromF32, reinterpret_cast<const void*>(&word_round_f32), false, false, true},
    {UnaryOpKind::RoundWordFromF64, reinterpret_cast<const void*>(&word_round_f64), true, false, true},
    {UnaryOpKind::RoundDoublewordFromF32, reinterpret_cast<const void*>(&doubleword_round_f32), false, false, false},
    {UnaryOpKind::RoundDoublewordFromF64, reinterpret_cast<const void*>(&doubleword_round_f64), true, false, false},
    {UnaryOpKind::CeilWordFromF32, reinterpret_cast<const void*>(&word_ceil_f32), false, false, true},
    {UnaryOpKind::CeilWordFromF64, reinterpret_cast<const void*>(&word_ceil_f64), true, false, true},
    {UnaryOpKind::FloorWordFromF32, reinterpret_cast<const void*>(&word_floor_f32), false, false, true},
    {UnaryOpKind::FloorWordFromF64, reinterpret_cast<const void*>(&word_floor_f64), true, false, true},
    {UnaryOpKind::CeilDoublewordFromF32, reinterpret_cast<const void*>(&doubleword_ceil_f32), false, false, false},
    {UnaryOpKind::CeilDoublewordFromF64, reinterpret_cast<const void*>(&doubleword_ceil_f64), true, false, false},
    {UnaryOpKind::FloorDoublewordFromF32, reinterpret_cast<const void*>(&doubleword_floor_f32), false, false, false},
    {UnaryOpKind::FloorDoublewordFromF64, reinterpret_cast<const void*>(&doubleword_floor_f64), true, false, false},
};

// Returns null for a kind without a row, which is how unary_op() chooses between a call and inline
// code.
const HostConversion* find_host_conversion(UnaryOpKind kind) {
    for (const HostConversion& conversion : host_conversions)
        if (conversion.kind == kind) return &conversion;
    return nullptr;
}

} // namespace

// Lets the rest of the generator learn that translating this kind emits a host call, with the
// register clobbering that brings.
bool live::is_host_conversion(UnaryOpKind kind) { return find_host_conversion(kind) != nullptr; }

// Gives the offset from the stack pointer, or not_on_stack. A relocated offset is not known here,
// so it never qualifies.
int32_t live::stack_doubleword_load(const BinaryOpDesc& op, const InstructionFields& f) {
    const bool on_stack = op.kind == BinaryOpKind::LoadDoubleword && op.output == OperandKind::FtDoubleword &&
                          op.inputs[0] == OperandKind::Rs && op.inputs[1] == OperandKind::ImmSignExtended &&
                          f.rs == stack_pointer && f.reloc_type == 0;
    // The offset is signed: 0xFFF8 stands for 8 bytes below the stack pointer.
    return on_stack ? static_cast<int16_t>(f.imm16) : not_on_stack;
}

// The counterpart for stores. It has no base or offset operand to test, because store_op()
// addresses memory through rs and the immediate in every case.
int32_t live::stack_doubleword_store(const StoreOpDesc& op, const InstructionFields& f) {
    const bool on_stack = op.kind == StoreOpKind::StoreDoublewordFromFpr && op.value == OperandKind::FtDoubleword &&
                          f.rs == stack_pointer && f.reloc_type == 0;
    return on_stack ? static_cast<int16_t>(f.imm16) : not_on_stack;
}

namespace {

// out := sext32(r0).
void write_sign_extended_r0(Compiler& c, Operand out) { c.mov_sign_extended(out, Reg::R0); }

// Tells whether an operand depends on a register, either as its value or as the base of its memory
// location.
bool names(const Operand& o, Reg r) {
    return (o.kind == Operand::Kind::Register || o.kind == Operand::Kind::Memory) && o.base == r;
}

// out := sext32(a op b), computed into out itself when out is a register. There the extension
// is left to the register's next full read when may_leave_unextended; true when it was left.
bool word_op(Compiler& c, Op2 op, Operand out, Operand a, Operand b, bool may_leave_unextended) {
    // With two constants the result is known now. The sum wraps in 32 bits and is then extended: 0
    // plus -1 gives 0xFFFFFFFF, stored as a 64-bit -1.
    if ((op == Op2::Add || op == Op2::Sub) && a.kind == Operand::Kind::Immediate && b.kind == Operand::Kind::Immediate) {
        // li and friends: addiu from register 0.
        const uint32_t sum = op == Op2::Add ? uint32_t(a.value) + uint32_t(b.value) : uint32_t(a.value) - uint32_t(b.value);
        c.mov(Move::W64, out, imm(static_cast<int32_t>(sum)));
        return false;
    }
    // Addition commutes, so an operand sharing out's register is moved to the front, giving the
    // form out = out + x.
    if (op == Op2::Add && names(b, out.base) && !names(a, out.base)) std::swap(a, b);
    if (out.kind == Operand::Kind::Register) {
        c.op2(op, Size::W32, out, a, b);
        // A logical right shift by a constant clears the sign bit: zero- and sign-extension agree.
        if (op == Op2::MLshr && b.kind == Operand::Kind::Immediate && (b.value & 31) != 0) return false;
        // A logical shift by 0 gets here as well: 0x80000000 keeps bit 31 and still needs its
        // extension.
        if (may_leave_unextended) return true;
        c.mov_sign_extended(out, out.base);
        return false;
    }
    // An output in memory is completed in r0 first, so what is stored there is already extended
    // and false is returned.
    c.op2(op, Size::W32, r0, a, b);
    write_sign_extended_r0(c, out);
    return false;
}

// Where in guest memory base + offset is, with a constant offset folded into the operand.
Operand guest_address(Compiler& c, const Operand& base, const Operand& offset) {
    // An offset that fits 32 bits is folded, which spares an addition. The result may be based on
    // r0, so the access has to be emitted before r0 is written again.
    if (offset.kind == Operand::Kind::Immediate && offset.value == static_cast<int32_t>(offset.value)) {
        const int32_t place = window_offset(static_cast<int32_t>(offset.value));
        if (base.kind == Operand::Kind::Register) return guest(base.base, place);
        c.mov(Move::W64, r0, base);
        return guest(Reg::R0, place);
    }
    // Also taken when the offset is a relocated low part already in r0; the sum then replaces it.
    c.op2(Op2::Add, Size::W64, r0, base, offset);
    return guest_at_r0;
}

// A loaded value goes straight into a register output.
Operand load_target(const Operand& out) { return out.kind == Operand::Kind::Register ? out : r0; }

// How a word goes into a float register's low word: overwriting the rest of its slot where
// that is free.
Move word_move(const RegisterTransfer& transfer, OperandKind output, const InstructionFields& f) {
    // An odd register gets the 32-bit move, which leaves the other half of the slot alone. An even
    // one may use the wider move, but just where the following transfer lists its upper half as
    // free.
    const uint32_t n = output == OperandKind::FdLowWord ? f.fd : output == OperandKind::FsLowWord ? f.fs : f.ft;
    return (n & 1) == 0 && transfer.free_upper_halves.has_fpr(n) ? Move::U32 : Move::W32;
}

// The operations, relocations and operand modifiers the generator translates.
bool binary_op_supported(const BinaryOpDesc& op, const InstructionFields& f) {
    // Low-word operands are accepted solely as the output of a word load; other binary operations
    // would need a form of access that is not emitted here.
    if (is_low_word(op.inputs[0]) || is_low_word(op.inputs[1])) return false;
    if (is_low_word(op.output) && op.kind != BinaryOpKind::LoadWord) return false;
    const bool relocated = f.reloc_type != 0;
    // A low-half relocation replaces the second operand, so that operand must be a constant, and
    // the operation an addition or a load, where base plus low part makes sense.
    if (relocated && (f.reloc_type != reloc_lo16 || !is_constant(op.inputs[1]) ||
                      !(op.kind == BinaryOpKind::AddWord || op.kind == BinaryOpKind::AddDoubleword || is_load(op.kind))))
        return false;
    const UnaryOpKind m0 = op.modifiers[0], m1 = op.modifiers[1];
    if (m0 != UnaryOpKind::Identity && m0 != UnaryOpKind::ToUnsigned32 && m0 != UnaryOpKind::ToSigned64 &&
        m0 != UnaryOpKind::ToUnsigned64)
        return false;
    if (m1 != UnaryOpKind::Identity && m1 != UnaryOpKind::ToSigned64 && m1 != UnaryOpKind::ToUnsigned64 &&
        m1 != UnaryOpKind::MaskShift5 && m1 != UnaryOpKind::MaskShift6)
        return false;
    // Relies on the order of the enumeration: a kind placed after the last unordered comparison is
    // refused until this bound is moved.
    if (op.kind == BinaryOpKind::Reserved45 || op.kind > BinaryOpKind::UnorderedOrLessEqualF64) return false;
    return true;
}

// sra and srav.
void shift_right_arithmetic_word(Compiler& c, const Operand& out, const Operand& a, const Operand& b) {
    // All 64 bits of a shift; the count is known at once for sra.
    const bool in_out = out.kind == Operand::Kind::Register && !names(b, out.base);
    const Operand t = in_out ? out : r0;
    if (b.kind == Operand::Kind::Immediate) {
        // Bits from the upper half move into the word: 0x180000000 shifted by 4 gives 0x18000000,
        // whereas a 32-bit shift of the low word would give 0xF8000000.
        c.op2(Op2::MAshr, Size::W64, t, a, imm(b.value & 31));
    } else {
        // A 64-bit shift honours six bits of the count, but the word form uses five, so a count of
        // 33 has to become 1 first.
        c.op2(Op2::And, Size::W64, r0, b, imm(31));
        c.op2(Op2::MAshr, Size::W64, t, a, r0);
    }
    // Cuts the 64-bit result down to its low word and extends that, as a word result requires.
    c.mov_sign_extended(out, t.base);
}

void unordered_compare(Compiler& c, BinaryOpKind kind, const Operand& out, const Operand& a, const Operand& b) {
    // Not the ordered relation that excludes them: unordered is not (a <= b or b < a), unordered
    // or equal not (a < b or b < a), unordered or less not b <= a, unordered or less-equal not b < a.
    const size_t i = static_cast<size_t>(kind) - static_cast<size_t>(BinaryOpKind::UnorderedF32);
    const bool is_double = i >= 4;
    const size_t relation = i % 4;
    if (relation < 2) {
        // The first relation waits in r0 while the second is computed into out, so out must not be
        // r0 here.
        c.fcmp(is_double, a, b);
        c.flags(relation == 0 ? Cond::FLessEqual : Cond::FLess, r0);
    }
    c.fcmp(is_double, b, a);
    c.flags(relation == 2 ? Cond::FLessEqual : Cond::FLess, out);
    if (relation < 2) c.op2(Op2::Or, Size::W64, out, out, r0);
    // Flips the 0 or 1. A NaN makes the ordered relations false, so the flip turns it into 1.
    c.op2(Op2::Xor, Size::W64, out, out, imm(1));
}

// Halfwords at address ^ 2, bytes at address ^ 3.
void subword_load(Compiler& c, BinaryOpKind kind, const Operand& out, const Operand& a, const Operand& b) {
    const bool half = kind == BinaryOpKind::LoadHalfword || kind == BinaryOpKind::LoadHalfwordUnsigned;
    const bool sign = kind == BinaryOpKind::LoadHalfword || kind == BinaryOpKind::LoadByte;
    // The exclusive-or applies to the full address, so the offset cannot be folded as it is for
    // words. A byte at 0x1001 is read from 0x1002, a halfword at 0x1002 from 0x1000.
    c.op2(Op2::Add, Size::W64, r0, a, b);
    c.op2(Op2::Xor, Size::W64, r0, r0, imm(half ? 2 : 3));
    const Operand target = load_target(out);
    c.mov(half ? (sign ? Move::S16 : Move::U16) : (sign ? Move::S8 : Move::U8), target, guest_at_r0);
    // The value was loaded straight into its register; a memory output still needs the copy from
    // r0.
    if (target.kind == out.kind && target.base == out.base) return;
    c.mov(Move::W64, out, r0);
}

// lwl, lwr, ldl and ldr: the aligned word or doubleword shifted and merged into the output.
void unaligned_load(Compiler& c, BinaryOpKind kind, const Operand& out, const Operand& a, const Operand& b) {
    // Take the word 0x11223344 in memory, 0xAABBCCDD in the register and an address ending in 1.
    // lwl shifts left by 8 and keeps the lowest old byte: 0x223344DD. lwr shifts right by 16 and
    // keeps the upper old half: 0xAABB1122.
    const bool doubleword = kind == BinaryOpKind::LoadDoublewordLeft || kind == BinaryOpKind::LoadDoublewordRight;
    const bool left = kind == BinaryOpKind::LoadWordLeft || kind == BinaryOpKind::LoadDoublewordLeft;
    const int64_t m = doubleword ? 7 : 3;
    c.op2(Op2::Add, Size::W64, r0, a, b);
    c.op2(Op2::And, Size::W64, r1, r0, imm(m));
    c.op2(Op2::And, Size::W64, r0, r0, imm(~m));  // the aligned address
    if (doubleword) {
        c.mov(Move::W64, r0, guest_at_r0);
        // The host load sees the two words in swapped order; exchanging them gives the real 64-bit
        // value, on which the shifts can work.
        c.mov_exchanged(r0, r0);
    } else {
        c.mov(Move::S32, r0, guest_at_r0);
    }
    // The right-hand forms count from the other end: an offset of 1 in a word means two bytes of
    // shift, an offset of 3 none.
    if (!left) c.op2(Op2::Sub, Size::W64, r1, imm(m), r1);
    c.op2(Op2::Shl, Size::W64, r1, r1, imm(3));  // a bit count
    if (doubleword) {
        c.op2(left ? Op2::MShl : Op2::MLshr, Size::W64, r2, imm(-1), r1);
    } else {
        c.op2(left ? Op2::MShl : Op2::MLshr, Size::W32, r2, imm(0xFFFFFFFF), r1);
        // Extending the mask decides the fate of the upper half. A mask with bit 31 set also
        // covers the upper 32 bits, so they take the loaded sign; lwr at offsets 0 to 2 has a mask
        // without it and keeps the old ones.
        c.mov(Move::S32, r2, r2);
    }
    c.op2(left ? Op2::MShl : Op2::MLshr, Size::W64, r0, r0, r1);
    // The 64-bit shift pushed bits above the word: 0x11223344 by 8 is 0x1122334400. Extending
    // again leaves 0x22334400.
    if (kind == BinaryOpKind::LoadWordLeft) c.mov(Move::S32, r0, r0);
    c.op2(Op2::And, Size::W64, r0, r0, r2);
    c.op2(Op2::Xor, Size::W64, r2, r2, imm(-1));
    // The output is an input too, so binary_op() resolves it with full access for these kinds. It
    // is read here, before the last line overwrites it.
    c.op2(Op2::And, Size::W64, r2, out, r2);
    c.op2(Op2::Or, Size::W64, out, r2, r0);
}

} // namespace

void LiveGenerator::binary_op(const BinaryOpDesc& op, const InstructionFields& f) {
    if (!compiler) return fail();
    // Register zero cannot be changed, so nothing at all is emitted, not even the memory access of
    // a load. Outputs that are not general registers do not give 0 and pass.
    if (const int field = gpr_field(op.output, f); field == 0) return;
    if (!binary_op_supported(op, f)) return fail();
    const bool relocated = f.reloc_type != 0;
    const UnaryOpKind m0 = op.modifiers[0];

    Compiler& c = *compiler;
    const bool word = is_word_operation(op.kind);
    const bool merging = merges(op.kind);
    // Merging loads work in r1 and r2, and an odd float word may need r1 for its operand. The loan
    // lives until the method returns, which covers the code emitted below.
    const ScratchLoan loan(c, state->regs, merging || odd_word(op.output, f), merging);
    // Comparisons of sign-extended words and copies of them read the low words; so does and
    // with a 16-bit mask, and a load its base (the place in guest memory is the low word of the
    // address).
    const bool compare = is_comparison(op.kind);
    const bool narrow = narrow_operands(next_transfer, op.inputs, f);
    // An or with register zero is a register move. When the narrow test allows it, the low word is
    // copied and extended instead of forcing a full read of the source.
    const bool copy = op.kind == BinaryOpKind::Or && narrow && !relocated &&
                      (gpr_field(op.inputs[0], f) == 0 || gpr_field(op.inputs[1], f) == 0);
    const bool mask = is_low_word_mask(op, f);
    // The inputs first: the output may be one of them.
    Operand out, a, b;
    // Asking for the low word alone spares extending a register whose upper half was left pending.
    // Operations that depend on all 64 bits have to ask for Full.
    const Access input_access = word || (compare && narrow) || copy ? Access::LowWord : Access::Full;
    if (!resolve_operand(c, state->regs, op.inputs[0], f, Reg::R1, a, mask || is_load(op.kind) ? Access::LowWord : input_access))
        return fail();
    if (!resolve_operand(c, state->regs, op.inputs[1], f, Reg::R1, b, input_access) ||
        !resolve_operand(c, state->regs, op.output, f, Reg::R1, out, merging ? Access::Full : Access::Write))
        return fail();
    if (copy) {
        // If the first input is register zero, the second is the value to copy.
        const bool second = gpr_field(op.inputs[0], f) == 0;
        if (out.kind == Operand::Kind::Register) return c.mov(Move::S32, out, second ? b : a);
        const int from = gpr_field(op.inputs[second ? 1 : 0], f);
        return c.mov(Move::W64, out, state->regs.extended_copy(c, uint32_t(from), Reg::R0));
    }
    // The relocated address arrives in r0, and its signed low 16 bits take the place of the
    // written immediate. Nothing may use r0 between here and the operation.
    if (relocated) {
        if (!emit_relocated_address(f)) return fail();
        c.mov(Move::S16, r0, r0);  // the low part
        b = r0;
    }
    const bool is_signed = m0 == UnaryOpKind::ToSigned64;
    // Keeps the register state in step with the code: true means a later full read must extend
    // this register first, false clears an older mark. Outputs that are not general registers have
    // nothing to record.
    auto left_unextended = [&](bool left) {
        if (const int n = gpr_field(op.output, f); n > 0) state->regs.set_unextended(static_cast<uint32_t>(n), left);
    };

    switch (op.kind) {
    case BinaryOpKind::AddWord:
    case BinaryOpKind::SubWord:
        return left_unextended(word_op(c, op.kind == BinaryOpKind::AddWord ? Op2::Add : Op2::Sub, out, a, b, true));
    case BinaryOpKind::AddDoubleword: return c.op2(Op2::Add, Size::W64, out, a, b);
    case BinaryOpKind::SubDoubleword: return c.op2(Op2::Sub, Size::W64, out, a, b);
    case BinaryOpKind::AddF32: return c.fop2(FOp2::AddF32, out, a, b);
    case BinaryOpKind::AddF64: return c.fop2(FOp2::AddF64, out, a, b);
    case BinaryOpKind::SubF32: return c.fop2(FOp2::SubF32, out, a, b);
    case BinaryOpKind::SubF64: return c.fop2(FOp2::SubF64, out, a, b);
    case BinaryOpKind::MulF32: return c.fop2(FOp2::MulF32, out, a, b);
    case BinaryOpKind::MulF64: return c.fop2(FOp2::MulF64, out, a, b);
    case BinaryOpKind::DivF32: return c.fop2(FOp2::DivF32, out, a, b);
    case BinaryOpKind::DivF64: return c.fop2(FOp2::DivF64, out, a, b);
    case BinaryOpKind::And: return c.op2(Op2::And, Size::W64, out, a, b);
    case BinaryOpKind::Or: return c.op2(Op2::Or, Size::W64, out, a, b);
    case BinaryOpKind::Xor: return c.op2(Op2::Xor, Size::W64, out, a, b);
    case BinaryOpKind::Nor:
        c.op2(Op2::Or, Size::W64, r0, a, b);
        return c.op2(Op2::Xor, Size::W64, out, r0, imm(-1));
    case BinaryOpKind::ShiftLeftWord:
    case BinaryOpKind::ShiftRightLogicalWord:
        return left_unextended(word_op(c, op.kind == BinaryOpKind::ShiftLeftWord ? Op2::MShl : Op2::MLshr, out, a, b, true));
    case BinaryOpKind::ShiftLeftDoubleword: return c.op2(Op2::MShl, Size::W64, out, a, b);
    case BinaryOpKind::ShiftRightLogicalDoubleword: return c.op2(Op2::MLshr, Size::W64, out, a, b);
    case BinaryOpKind::ShiftRightArithmeticDoubleword: return c.op2(Op2::MAshr, Size::W64, out, a, b);
    case BinaryOpKind::ShiftRightArithmeticWord: return shift_right_arithmetic_word(c, out, a, b);
    case BinaryOpKind::Equal: case BinaryOpKind::NotEqual: case BinaryOpKind::Less:
    case BinaryOpKind::LessEqual: case BinaryOpKind::Greater: case BinaryOpKind::GreaterEqual: {
        static constexpr Cond unsigned_conds[] = {Cond::Equal, Cond::NotEqual, Cond::Less, Cond::LessEqual, Cond::Greater, Cond::GreaterEqual};
        static constexpr Cond signed_conds[] = {Cond::Equal, Cond::NotEqual, Cond::SigLess, Cond::SigLessEqual, Cond::SigGreater, Cond::SigGreaterEqual};
        // Both condition tables follow the order of the enumeration from Equal on, so Less has
        // index 2 and selects Less or SigLess by the first modifier.
        const size_t i = static_cast<size_t>(op.kind) - static_cast<size_t>(BinaryOpKind::Equal);
        const Cond cond = is_signed ? signed_conds[i] : unsigned_conds[i];
        // The subtraction sets the flags and discards its result. Narrow operands are compared by
        // their low words, matching the access they were resolved with.
        c.op2u(Op2::Sub, narrow ? Size::W32 : Size::W64, a, b);
        c.flags(cond, out);
        // Remembers which register holds the outcome, of which condition, and the position in the
        // code just after it, so it must follow the flags() call.
        state->compared = LiveGeneratorState::Compared{static_cast<uint32_t>(gpr_field(op.output, f)), cond, c.mark()};
        return;
    }
    case BinaryOpKind::EqualF32: case BinaryOpKind::LessF32: case BinaryOpKind::LessEqualF32:
    case BinaryOpKind::EqualF64: case BinaryOpKind::LessF64: case BinaryOpKind::LessEqualF64: {
        static constexpr Cond conds[] = {Cond::FEqual, Cond::FLess, Cond::FLessEqual};
        // Float relations take indices 0 to 2 and double ones 3 to 5, so LessF64 is 4: double,
        // condition 4 % 3 = 1.
        const size_t i = static_cast<size_t>(op.kind) - static_cast<size_t>(BinaryOpKind::EqualF32);
        c.fcmp(i >= 3, a, b);
        return c.flags(conds[i % 3], out);
    }
    case BinaryOpKind::ConstantFalse: return c.mov(Move::W64, out, imm(0));
    case BinaryOpKind::UnorderedF32: case BinaryOpKind::UnorderedOrEqualF32:
    case BinaryOpKind::UnorderedOrLessF32: case BinaryOpKind::UnorderedOrLessEqualF32:
    case BinaryOpKind::UnorderedF64: case BinaryOpKind::UnorderedOrEqualF64:
    case BinaryOpKind::UnorderedOrLessF64: case BinaryOpKind::UnorderedOrLessEqualF64:
        return unordered_compare(c, op.kind, out, a, b);
    case BinaryOpKind::LoadDoubleword: {
        // Doublewords keep their upper word first: exchanging the halves converts either way.
        if (const int k = state->regs.stack_copy(stack_doubleword_load(op, f)); k >= 0) {
            // From the copy, which the load fills where it may not hold what memory holds.
            const Operand copy = slot_xmm(state->regs.stack_copies[size_t(k)].second);
            // Bit k of the mask says whether copy k is current. If it is clear, the copy is filled
            // from guest memory first, and the output is then taken from it either way.
            if ((next_transfer.stack_copies_valid >> k & 1) == 0) c.mov_exchanged(copy, guest_address(c, a, b));
            return c.mov(Move::W64, out, copy);
        }
        return c.mov_exchanged(out, guest_address(c, a, b));
    }
    case BinaryOpKind::LoadWord:
    case BinaryOpKind::LoadWordUnsigned: {
        const Operand at = guest_address(c, a, b);
        // A float register takes the raw 32 bits, with no sign extension.
        if (is_low_word(op.output)) return c.mov(word_move(next_transfer, op.output, f), out, at);
        const Operand target = load_target(out);
        if (op.kind == BinaryOpKind::LoadWord) {
            // A plain load, extended apart: the processor forwards a stored word to a plain load
            // of it at no cost (a spilled register's reload), to a sign-extending one not.
            if (out.kind != Operand::Kind::Register) {
                c.mov(Move::W32, r0, at);
                return write_sign_extended_r0(c, out);
            }
            // Extended where the upper word is read.
            c.mov(Move::W32, out, at);
            return left_unextended(true);
        }
        c.mov(Move::U32, target, at);
        if (target.kind == out.kind && target.base == out.base) return;
        return c.mov(Move::W64, out, r0);
    }
    case BinaryOpKind::LoadHalfword:
    case BinaryOpKind::LoadHalfwordUnsigned:
    case BinaryOpKind::LoadByte:
    case BinaryOpKind::LoadByteUnsigned: return subword_load(c, op.kind, out, a, b);
    case BinaryOpKind::LoadWordLeft: case BinaryOpKind::LoadWordRight:
    case BinaryOpKind::LoadDoublewordLeft: case BinaryOpKind::LoadDoublewordRight:
        return unaligned_load(c, op.kind, out, a, b);
    default: return fail();
    }
}

void LiveGenerator::unary_op(const UnaryOpDesc& op, const InstructionFields& f) {
    if (!compiler) return fail();
    // A result for register zero is dropped before anything is emitted, host calls included.
    if (gpr_field(op.output, f) == 0) return;
    if (is_low_word(op.output) && is_low_word(op.input)) return fail();
    Compiler& c = *compiler;
    const bool low_word_output = is_low_word(op.output);
    const HostConversion* host = find_host_conversion(op.kind);
    switch (op.kind) {
    case UnaryOpKind::ToUnsigned32: case UnaryOpKind::ToSigned64: case UnaryOpKind::ToUnsigned64:
    case UnaryOpKind::MaskShift5: case UnaryOpKind::MaskShift6: return fail();  // modifiers only
    case UnaryOpKind::LoadUpperImmediate:
        if (!is_constant(op.input)) return fail();
        break;
    default: break;
    }
    // The sole relocation accepted is the high half on a load of an upper immediate; the low half
    // belongs to additions, loads and stores.
    if (f.reloc_type != 0 && (op.kind != UnaryOpKind::LoadUpperImmediate || op.input != OperandKind::ImmZeroExtended ||
                              f.reloc_type != reloc_hi16))
        return fail();

    const ScratchLoan loan(c, state->regs, f.reloc_type != 0, odd_word(op.input, f) || odd_word(op.output, f));
    Operand in, out;
    if (!resolve_operand(c, state->regs, op.input, f, Reg::R2, in)) return fail();
    if (host != nullptr) {
        // The call clobbers the scratch registers: the output is located after it.
        c.fop1(host->from_double ? FOp1::MovF64 : FOp1::MovF32, fr0, in);
        const Arg arg = host->from_double ? Arg::F64 : Arg::F32;
        store_clobbered_kept(next_transfer.reload);
        c.icall({.result = host->to_float ? arg : (host->to_word ? Arg::Int32 : Arg::Word), .args = {arg}},
                imm(static_cast<int64_t>(reinterpret_cast<uintptr_t>(host->function))));
        load_clobbered_kept(next_transfer.reload);
        if (!resolve_operand(c, state->regs, op.output, f, Reg::R2, out, Access::Write)) return fail();
        if (host->to_float) return c.fop1(host->from_double ? FOp1::MovF64 : FOp1::MovF32, out, fr0);
        // A 32-bit return value says nothing about the upper half of r0, so it is extended before
        // a full-width store.
        if (host->to_word) c.mov(Move::S32, r0, r0);
        return c.mov(low_word_output ? Move::W32 : Move::W64, out, r0);
    }
    if (!resolve_operand(c, state->regs, op.output, f, Reg::R2, out, Access::Write)) return fail();
    // mfc1 writes its output's float copy, mtc1 reads its input's.
    const int copy_of = low_word_output ? gpr_field(op.input, f) : gpr_field(op.output, f);
    // A general register may have a twin in a float register. The twin is used when one is
    // assigned and the following transfer lists it as live.
    if (copy_of > 0 && state->regs.float_copy[copy_of] >= 0 && next_transfer.float_copies.has_gpr(uint32_t(copy_of))) {
        const Operand copy = slot_xmm(state->regs.float_copy[copy_of]);
        // Moving from the twin keeps the transfer between float registers, and the general
        // register is not touched.
        if (low_word_output && op.kind == UnaryOpKind::Identity) return c.mov(word_move(next_transfer, op.output, f), out, copy);
        // The twin receives the raw bits here; the general output is still written below, so both
        // hold the value afterwards.
        if (op.kind == UnaryOpKind::SignExtendWord && is_low_word(op.input))
            c.mov(in.kind == Operand::Kind::Xmm ? Move::W64 : Move::W32, copy, in);
    }

    if (f.reloc_type != 0) {
        if (!emit_relocated_address(f)) return fail();
        // Subtracting the signed low part leaves the high part that matches it. For 0x80128010 the
        // low part is -0x7FF0 and the result 0x80130000; adding the low part later gives the
        // address back, even though its bit 15 is set.
        c.mov(Move::S16, r1, r0);
        return c.op2(Op2::Sub, Size::W64, out, r0, r1);
    }
    switch (op.kind) {
    case UnaryOpKind::Identity: return c.mov(low_word_output ? word_move(next_transfer, op.output, f) : Move::W64, out, in);
    case UnaryOpKind::ToSigned32:
    case UnaryOpKind::SignExtendWord:
        if (out.kind == Operand::Kind::Register) return c.mov(Move::S32, out, in);
        c.mov(Move::S32, r0, in);
        return c.mov(low_word_output ? Move::W32 : Move::W64, out, r0);
    case UnaryOpKind::LoadUpperImmediate:
        // The shifted value is extended to 64 bits: 0x8000 gives 0xFFFFFFFF80000000.
        return c.mov(Move::W64, out, imm(static_cast<int32_t>(static_cast<uint32_t>(f.imm16) << 16)));
    case UnaryOpKind::NegateF32: return c.fop1(FOp1::NegF32, out, in);
    case UnaryOpKind::NegateF64: return c.fop1(FOp1::NegF64, out, in);
    case UnaryOpKind::AbsF32: return c.fop1(FOp1::AbsF32, out, in);
    case UnaryOpKind::AbsF64: return c.fop1(FOp1::AbsF64, out, in);
    case UnaryOpKind::ConvertF32FromWord: return c.fop1(FOp1::ConvF32FromS32, out, in);
    case UnaryOpKind::ConvertF64FromWord: return c.fop1(FOp1::ConvF64FromS32, out, in);
    case UnaryOpKind::ConvertF32FromDoubleword: return c.fop1(FOp1::ConvF32FromSW, out, in);
    case UnaryOpKind::ConvertF64FromDoubleword: return c.fop1(FOp1::ConvF64FromSW, out, in);
    case UnaryOpKind::ConvertF64FromF32: return c.fop1(FOp1::ConvF64FromF32, out, in);
    case UnaryOpKind::ConvertF32FromF64: return c.fop1(FOp1::ConvF32FromF64, out, in);
    case UnaryOpKind::TruncateWordFromF32: return c.fop1(FOp1::ConvS32FromF32, out, in);
    case UnaryOpKind::TruncateWordFromF64: return c.fop1(FOp1::ConvS32FromF64, out, in);
    case UnaryOpKind::TruncateDoublewordFromF32: return c.fop1(FOp1::ConvSWFromF32, out, in);
    case UnaryOpKind::TruncateDoublewordFromF64: return c.fop1(FOp1::ConvSWFromF64, out, in);
    default: return fail();
    }
}

void LiveGenerator::store_op(const StoreOpDesc& op, const InstructionFields& f) {
    if (!compiler) return fail();
    // A store can carry the low half of an address; any other relocation ends the translation as
    // failed.
    if (f.reloc_type != 0 && f.reloc_type != reloc_lo16) return fail();
    Compiler& c = *compiler;
    Operand v;
    const bool low_bytes = stores_low_bytes(op.kind);
    const bool partial = is_partial_store(op.kind);
    // Partial stores need r1 for the shift count and the mask and r2 for the old contents.
    const ScratchLoan loan(c, state->regs, partial || odd_word(op.value, f), partial);
    // Words and smaller values never look at the upper half, so an extension still pending on the
    // register can stay pending.
    if (!resolve_operand(c, state->regs, op.value, f, Reg::R1, v, low_bytes ? Access::LowWord : Access::Full)) return fail();
    const Operand base = state->regs.gpr(c, f.rs, Access::LowWord);
    // Whole words and doublewords are addressed with the offset folded in; the rest need the
    // address itself in r0.
    const bool folded = f.reloc_type != reloc_lo16 &&
                        (op.kind == StoreOpKind::StoreWord || op.kind == StoreOpKind::StoreWordFromFpr ||
                         op.kind == StoreOpKind::StoreDoubleword || op.kind == StoreOpKind::StoreDoublewordFromFpr);
    Operand address = guest_at_r0;
    if (f.reloc_type == reloc_lo16) {
        if (!emit_relocated_address(f)) return fail();
        c.mov(Move::S16, r0, r0);
        // The same low part as in a relocated load, added to the base. The offset is already in
        // r0, so guest_at_r0 is the address for each kind of store.
        c.op2(Op2::Add, Size::W64, r0, r0, base);
    } else if (folded) {
        address = guest_address(c, base, imm(static_cast<int16_t>(f.imm16)));
    } else {
        c.op2(Op2::Add, Size::W64, r0, base, imm(static_cast<int16_t>(f.imm16)));
    }
    switch (op.kind) {
    case StoreOpKind::StoreDoubleword:
    case StoreOpKind::StoreDoublewordFromFpr:
        c.mov_exchanged(address, v);
        // A copy of this stack slot must follow memory, or a later load served from the copy would
        // return the old value. The copy holds the real word order, memory the exchanged one.
        if (const int k = state->regs.stack_copy(stack_doubleword_store(op, f)); k >= 0)
            c.mov(Move::W64, slot_xmm(state->regs.stack_copies[size_t(k)].second), v);
        return;
    case StoreOpKind::StoreWord:
    case StoreOpKind::StoreWordFromFpr: return c.mov(Move::W32, address, v);
    case StoreOpKind::StoreHalfword:
        c.op2(Op2::Xor, Size::W64, r0, r0, imm(2));
        return c.mov(Move::U16, guest_at_r0, v);
    case StoreOpKind::StoreByte:
        c.op2(Op2::Xor, Size::W64, r0, r0, imm(3));
        return c.mov(Move::U8, guest_at_r0, v);
    case StoreOpKind::StoreWordLeft: case StoreOpKind::StoreWordRight:
    // With 0x11223344 in memory, 0xAABBCCDD in the register and an address ending in 1, swl writes
    // 0x11AABBCC and swr writes 0xCCDD3344. The aligned word is read, merged and written back
    // whole.
    case StoreOpKind::StoreDoublewordLeft: case StoreOpKind::StoreDoublewordRight: {
        const bool doubleword = op.kind == StoreOpKind::StoreDoublewordLeft || op.kind == StoreOpKind::StoreDoublewordRight;
        const bool left = op.kind == StoreOpKind::StoreWordLeft || op.kind == StoreOpKind::StoreDoublewordLeft;
        const int64_t m = doubleword ? 7 : 3;
        c.op2(Op2::And, Size::W64, r1, r0, imm(m));
        c.op2(Op2::And, Size::W64, r0, r0, imm(~m));
        if (doubleword) {
            c.mov(Move::W64, r2, guest_at_r0);
            c.mov_exchanged(r2, r2);
        } else {
            c.mov(Move::S32, r2, guest_at_r0);
        }
        c.mov(Move::W64, local(address_local), r0);  // the aligned address; r0 is needed meanwhile
        if (!left) c.op2(Op2::Sub, Size::W64, r1, imm(m), r1);
        c.op2(Op2::Shl, Size::W64, r1, r1, imm(3));
        // old ^ ((old ^ shifted value) & mask): the value's bytes under the mask, the old ones elsewhere.
        c.op2(left ? Op2::MLshr : Op2::MShl, Size::W64, r0, v, r1);
        c.op2(Op2::Xor, Size::W64, r0, r0, r2);
        // r1 changes from shift count to mask, so this has to come after the value was shifted.
        // The mask also removes bits of the register's upper half that the 64-bit shift brought
        // into the word.
        if (doubleword) c.op2(left ? Op2::MLshr : Op2::MShl, Size::W64, r1, imm(-1), r1);
        else c.op2(left ? Op2::MLshr : Op2::MShl, Size::W32, r1, imm(0xFFFFFFFF), r1);
        c.op2(Op2::And, Size::W64, r0, r0, r1);
        c.op2(Op2::Xor, Size::W64, r2, r2, r0);
        c.mov(Move::W64, r0, local(address_local));
        if (doubleword) {
            // Back to upper word first, the order in which memory keeps doublewords.
            c.mov_exchanged(r2, r2);
            return c.mov(Move::W64, guest_at_r0, r2);
        }
        return c.mov(Move::W32, guest_at_r0, r2);
    }
    }
    // Each handled kind returns from its case, so arriving here means an unknown kind of store.
    fail();
}

} // namespace N64Vesk
