/*
 * Checks the four operation tables by going from assembly text to machine word, to decoded
 * instruction, to the table row found under its identifier. One list pairs each instruction with
 * the full row it must find, and another holds instructions that must decode but find nothing. A
 * last test skips the assembler and sweeps the identifiers themselves for rows in more than one
 * table. The two tests that decode switch the pseudo instructions off first, because the
 * identifiers they expect depend on that.
 */
#include "N64Vesk/operations.h"

#include "N64Vesk/instruction.h"
#include "mips_assembler.h"

#include <gtest/gtest.h>

#include <variant>

namespace N64Vesk {
namespace {

using O = OperandKind;
using U = UnaryOpKind;
using B = BinaryOpKind;
using S = StoreOpKind;
using Row = std::variant<BinaryOpDesc, UnaryOpDesc, BranchConditionDesc, StoreOpDesc>;

// The alternative held by the row states which table must contain the instruction, and its value
// states what that table must say. An entry built with un() therefore fails if the instruction
// sits in the binary table, even when the operands look alike.
struct Case {
    // Registers and immediates are only samples, since rows name operand fields and not register
    // numbers: "bgezal $4,." and "bgezal $0,." expect the same row. A dot as branch target is the
    // address of the branch itself, so no label is needed.
    const char* assembly;
    Row row;
};

// Takes each operand next to its own modifier, while the descriptor stores both modifiers first
// and then both operands. For srav the call gives Rt with ToSigned64 and Rs with MaskShift5,
// stored as {ToSigned64, MaskShift5} and {Rt, Rs}. The order of a and b matters for shifts: the
// first is the value and the second the amount, which is why Rt comes before Rs there.
BinaryOpDesc bin(B kind, O out, O a, U ma, O b, U mb, bool fr = false, bool nan = false) {
    return BinaryOpDesc{kind, out, {ma, mb}, {a, b}, fr, nan};
}
// For operands used unchanged. The type of the fourth argument, operand or modifier, selects
// between the two overloads. Thus addu becomes {Rs, Rt} with two Identity modifiers and both flags
// false, while add.s passes true for both flags.
BinaryOpDesc bin(B kind, O out, O a, O b, bool fr = false, bool nan = false) {
    return bin(kind, out, a, U::Identity, b, U::Identity, fr, nan);
}
// The result goes to FpCondition, the same operand that the bc1f and bc1t rows compare with Zero.
// A signalling comparison shares its row with the quiet one, as c.seq.s does with c.eq.s, so the
// tables do not tell them apart. Only the first flag is set, unlike in the arithmetic rows.
BinaryOpDesc fcmp(B kind, O a, O b) { return bin(kind, O::FpCondition, a, b, true, false); }
// Describes a load, whose two inputs are the base register and the signed offset, so -8($29) must
// reach 8 bytes below $29. Integer loads keep Rt as output. The two floating-point loads differ in
// more than width: lwc1 writes FtLowWord with the flag clear, ldc1 writes FtDoubleword with it
// set.
BinaryOpDesc mem(B kind, O out = O::Rt, bool fr = false) { return bin(kind, out, O::Rs, O::ImmSignExtended, fr); }
// Covers moves, conversions and one-input arithmetic. The flags vary separately: mtc1 sets
// neither, mov.s only the first, and neg.s both. Moves need not be symmetric either, as mfc1
// expects SignExtendWord where mtc1 expects Identity.
UnaryOpDesc un(U kind, O out, O in, bool fr = false, bool nan = false) { return UnaryOpDesc{kind, out, in, fr, nan}; }
// Only the first operand can carry a modifier; the second is compared as it is, being Rt or Zero
// in the rows here. The comparison is the condition for taking the branch, so bc1f is FpCondition
// Equal Zero and bc1t is NotEqual. For bltzall the call gives Less, Rs as ToSigned64, Zero, and
// true for both link and likely.
BranchConditionDesc br(B cmp, O a, U ma, O b, bool link, bool likely) {
    return BranchConditionDesc{cmp, {ma, U::Identity}, {a, b}, link, likely};
}
// A store row holds just the kind and the source of the value, with no address operands, unlike
// the rows made by mem(). The two floating-point stores replace the default Rt: sdc1 by
// FtDoubleword and swc1 by FtLowWord.
StoreOpDesc st(S kind, O value = O::Rt) { return StoreOpDesc{kind, value}; }

// Every row, keyed by real assembled instructions rather than by identifier.
const Case kCases[] = {
    {"addu $2,$4,$5", bin(B::AddWord, O::Rd, O::Rs, O::Rt)},
    {"add $2,$4,$5", bin(B::AddWord, O::Rd, O::Rs, O::Rt)},
    {"negu $2,$5", bin(B::SubWord, O::Rd, O::Rs, O::Rt)},
    {"subu $2,$4,$5", bin(B::SubWord, O::Rd, O::Rs, O::Rt)},
    {"sub $2,$4,$5", bin(B::SubWord, O::Rd, O::Rs, O::Rt)},
    {"daddu $2,$4,$5", bin(B::AddDoubleword, O::Rd, O::Rs, O::Rt)},
    {"dadd $2,$4,$5", bin(B::AddDoubleword, O::Rd, O::Rs, O::Rt)},
    {"dsubu $2,$4,$5", bin(B::SubDoubleword, O::Rd, O::Rs, O::Rt)},
    {"dsubu $2,$0,$5", bin(B::SubDoubleword, O::Rd, O::Rs, O::Rt)},
    {"dsub $2,$4,$5", bin(B::SubDoubleword, O::Rd, O::Rs, O::Rt)},
    {"addi $2,$4,-3", bin(B::AddWord, O::Rt, O::Rs, O::ImmSignExtended)},
    {"addiu $2,$4,-3", bin(B::AddWord, O::Rt, O::Rs, O::ImmSignExtended)},
    {"daddi $2,$4,-3", bin(B::AddDoubleword, O::Rt, O::Rs, O::ImmSignExtended)},
    {"daddiu $2,$4,-3", bin(B::AddDoubleword, O::Rt, O::Rs, O::ImmSignExtended)},
    {"and $2,$4,$5", bin(B::And, O::Rd, O::Rs, O::Rt)},
    {"or $2,$4,$5", bin(B::Or, O::Rd, O::Rs, O::Rt)},
    {"or $2,$4,$0", bin(B::Or, O::Rd, O::Rs, O::Rt)},  // no move once the pseudo forms are off
    {"nor $2,$4,$5", bin(B::Nor, O::Rd, O::Rs, O::Rt)},
    {"nor $2,$4,$0", bin(B::Nor, O::Rd, O::Rs, O::Rt)},
    {"xor $2,$4,$5", bin(B::Xor, O::Rd, O::Rs, O::Rt)},
    {"andi $2,$4,0x8001", bin(B::And, O::Rt, O::Rs, O::ImmZeroExtended)},
    {"ori $2,$4,0x8001", bin(B::Or, O::Rt, O::Rs, O::ImmZeroExtended)},
    {"xori $2,$4,0x8001", bin(B::Xor, O::Rt, O::Rs, O::ImmZeroExtended)},
    {"sllv $2,$5,$4", bin(B::ShiftLeftWord, O::Rd, O::Rt, U::Identity, O::Rs, U::MaskShift5)},
    {"dsllv $2,$5,$4", bin(B::ShiftLeftDoubleword, O::Rd, O::Rt, U::Identity, O::Rs, U::MaskShift6)},
    {"srlv $2,$5,$4", bin(B::ShiftRightLogicalWord, O::Rd, O::Rt, U::ToUnsigned32, O::Rs, U::MaskShift5)},
    {"dsrlv $2,$5,$4", bin(B::ShiftRightLogicalDoubleword, O::Rd, O::Rt, U::ToUnsigned64, O::Rs, U::MaskShift6)},
    {"srav $2,$5,$4", bin(B::ShiftRightArithmeticWord, O::Rd, O::Rt, U::ToSigned64, O::Rs, U::MaskShift5)},
    {"dsrav $2,$5,$4", bin(B::ShiftRightArithmeticDoubleword, O::Rd, O::Rt, U::ToSigned64, O::Rs, U::MaskShift6)},
    {"sll $2,$5,7", bin(B::ShiftLeftWord, O::Rd, O::Rt, O::ShiftAmount)},
    {"dsll $2,$5,7", bin(B::ShiftLeftDoubleword, O::Rd, O::Rt, O::ShiftAmount)},
    {"dsll32 $2,$5,7", bin(B::ShiftLeftDoubleword, O::Rd, O::Rt, O::ShiftAmountPlus32)},
    {"srl $2,$5,7", bin(B::ShiftRightLogicalWord, O::Rd, O::Rt, U::ToUnsigned32, O::ShiftAmount, U::Identity)},
    {"dsrl $2,$5,7", bin(B::ShiftRightLogicalDoubleword, O::Rd, O::Rt, U::ToUnsigned64, O::ShiftAmount, U::Identity)},
    {"dsrl32 $2,$5,7",
     bin(B::ShiftRightLogicalDoubleword, O::Rd, O::Rt, U::ToUnsigned64, O::ShiftAmountPlus32, U::Identity)},
    {"sra $2,$5,7", bin(B::ShiftRightArithmeticWord, O::Rd, O::Rt, U::ToSigned64, O::ShiftAmount, U::Identity)},
    {"dsra $2,$5,7",
     bin(B::ShiftRightArithmeticDoubleword, O::Rd, O::Rt, U::ToSigned64, O::ShiftAmount, U::Identity)},
    {"dsra32 $2,$5,7",
     bin(B::ShiftRightArithmeticDoubleword, O::Rd, O::Rt, U::ToSigned64, O::ShiftAmountPlus32, U::Identity)},
    {"slt $2,$4,$5", bin(B::Less, O::Rd, O::Rs, U::ToSigned64, O::Rt, U::ToSigned64)},
    {"sltu $2,$4,$5", bin(B::Less, O::Rd, O::Rs, U::ToUnsigned64, O::Rt, U::ToUnsigned64)},
    {"slti $2,$4,-3", bin(B::Less, O::Rt, O::Rs, U::ToSigned64, O::ImmSignExtended, U::Identity)},
    {"sltiu $2,$4,-3", bin(B::Less, O::Rt, O::Rs, U::ToUnsigned64, O::ImmSignExtended, U::Identity)},
    {"add.s $f0,$f2,$f4", bin(B::AddF32, O::FdF32, O::FsF32, O::FtF32, true, true)},
    {"sub.s $f0,$f2,$f4", bin(B::SubF32, O::FdF32, O::FsF32, O::FtF32, true, true)},
    {"mul.s $f0,$f2,$f4", bin(B::MulF32, O::FdF32, O::FsF32, O::FtF32, true, true)},
    {"div.s $f0,$f2,$f4", bin(B::DivF32, O::FdF32, O::FsF32, O::FtF32, true, true)},
    {"add.d $f0,$f2,$f4", bin(B::AddF64, O::FdF64, O::FsF64, O::FtF64, true, true)},
    {"sub.d $f0,$f2,$f4", bin(B::SubF64, O::FdF64, O::FsF64, O::FtF64, true, true)},
    {"mul.d $f0,$f2,$f4", bin(B::MulF64, O::FdF64, O::FsF64, O::FtF64, true, true)},
    {"div.d $f0,$f2,$f4", bin(B::DivF64, O::FdF64, O::FsF64, O::FtF64, true, true)},
    {"c.f.s $f2,$f4", fcmp(B::ConstantFalse, O::FsF32, O::FtF32)},
    {"c.sf.s $f2,$f4", fcmp(B::ConstantFalse, O::FsF32, O::FtF32)},
    {"c.un.s $f2,$f4", fcmp(B::UnorderedF32, O::FsF32, O::FtF32)},
    {"c.ngle.s $f2,$f4", fcmp(B::UnorderedF32, O::FsF32, O::FtF32)},
    {"c.eq.s $f2,$f4", fcmp(B::EqualF32, O::FsF32, O::FtF32)},
    {"c.seq.s $f2,$f4", fcmp(B::EqualF32, O::FsF32, O::FtF32)},
    {"c.ueq.s $f2,$f4", fcmp(B::UnorderedOrEqualF32, O::FsF32, O::FtF32)},
    {"c.ngl.s $f2,$f4", fcmp(B::UnorderedOrEqualF32, O::FsF32, O::FtF32)},
    {"c.olt.s $f2,$f4", fcmp(B::LessF32, O::FsF32, O::FtF32)},
    {"c.lt.s $f2,$f4", fcmp(B::LessF32, O::FsF32, O::FtF32)},
    {"c.ult.s $f2,$f4", fcmp(B::UnorderedOrLessF32, O::FsF32, O::FtF32)},
    {"c.nge.s $f2,$f4", fcmp(B::UnorderedOrLessF32, O::FsF32, O::FtF32)},
    {"c.ole.s $f2,$f4", fcmp(B::LessEqualF32, O::FsF32, O::FtF32)},
    {"c.le.s $f2,$f4", fcmp(B::LessEqualF32, O::FsF32, O::FtF32)},
    {"c.ule.s $f2,$f4", fcmp(B::UnorderedOrLessEqualF32, O::FsF32, O::FtF32)},
    {"c.ngt.s $f2,$f4", fcmp(B::UnorderedOrLessEqualF32, O::FsF32, O::FtF32)},
    {"c.f.d $f2,$f4", fcmp(B::ConstantFalse, O::FsF64, O::FtF64)},
    {"c.sf.d $f2,$f4", fcmp(B::ConstantFalse, O::FsF64, O::FtF64)},
    {"c.un.d $f2,$f4", fcmp(B::UnorderedF64, O::FsF64, O::FtF64)},
    {"c.ngle.d $f2,$f4", fcmp(B::UnorderedF64, O::FsF64, O::FtF64)},
    {"c.eq.d $f2,$f4", fcmp(B::EqualF64, O::FsF64, O::FtF64)},
    {"c.seq.d $f2,$f4", fcmp(B::EqualF64, O::FsF64, O::FtF64)},
    {"c.ueq.d $f2,$f4", fcmp(B::UnorderedOrEqualF64, O::FsF64, O::FtF64)},
    {"c.ngl.d $f2,$f4", fcmp(B::UnorderedOrEqualF64, O::FsF64, O::FtF64)},
    {"c.olt.d $f2,$f4", fcmp(B::LessF64, O::FsF64, O::FtF64)},
    {"c.lt.d $f2,$f4", fcmp(B::LessF64, O::FsF64, O::FtF64)},
    {"c.ult.d $f2,$f4", fcmp(B::UnorderedOrLessF64, O::FsF64, O::FtF64)},
    {"c.nge.d $f2,$f4", fcmp(B::UnorderedOrLessF64, O::FsF64, O::FtF64)},
    {"c.ole.d $f2,$f4", fcmp(B::LessEqualF64, O::FsF64, O::FtF64)},
    {"c.le.d $f2,$f4", fcmp(B::LessEqualF64, O::FsF64, O::FtF64)},
    {"c.ule.d $f2,$f4", fcmp(B::UnorderedOrLessEqualF64, O::FsF64, O::FtF64)},
    {"c.ngt.d $f2,$f4", fcmp(B::UnorderedOrLessEqualF64, O::FsF64, O::FtF64)},
    {"ld $2,-8($29)", mem(B::LoadDoubleword)},
    {"lw $2,-8($29)", mem(B::LoadWord)},
    {"lwu $2,-8($29)", mem(B::LoadWordUnsigned)},
    {"lh $2,-8($29)", mem(B::LoadHalfword)},
    {"lhu $2,-8($29)", mem(B::LoadHalfwordUnsigned)},
    {"lb $2,-8($29)", mem(B::LoadByte)},
    {"lbu $2,-8($29)", mem(B::LoadByteUnsigned)},
    {"ldl $2,-8($29)", mem(B::LoadDoublewordLeft)},
    {"ldr $2,-8($29)", mem(B::LoadDoublewordRight)},
    {"lwl $2,-8($29)", mem(B::LoadWordLeft)},
    {"lwr $2,-8($29)", mem(B::LoadWordRight)},
    {"lwc1 $f3,-8($29)", mem(B::LoadWord, O::FtLowWord)},
    {"ldc1 $f2,-8($29)", mem(B::LoadDoubleword, O::FtDoubleword, true)},

    {"lui $2,0x8001", un(U::LoadUpperImmediate, O::Rt, O::ImmZeroExtended)},
    {"mthi $4", un(U::Identity, O::Hi, O::Rs)},
    {"mtlo $4", un(U::Identity, O::Lo, O::Rs)},
    {"mfhi $2", un(U::Identity, O::Rd, O::Hi)},
    {"mflo $2", un(U::Identity, O::Rd, O::Lo)},
    {"mtc1 $4,$f3", un(U::Identity, O::FsLowWord, O::Rt)},
    {"mfc1 $4,$f3", un(U::SignExtendWord, O::Rt, O::FsLowWord)},
    {"dmtc1 $4,$f2", un(U::Identity, O::FsDoubleword, O::Rt)},
    {"dmfc1 $4,$f2", un(U::Identity, O::Rt, O::FsDoubleword)},
    {"mov.s $f0,$f2", un(U::Identity, O::FdF32, O::FsF32, true)},
    {"mov.d $f0,$f2", un(U::Identity, O::FdF64, O::FsF64, true)},
    {"neg.s $f0,$f2", un(U::NegateF32, O::FdF32, O::FsF32, true, true)},
    {"neg.d $f0,$f2", un(U::NegateF64, O::FdF64, O::FsF64, true, true)},
    {"abs.s $f0,$f2", un(U::AbsF32, O::FdF32, O::FsF32, true, true)},
    {"abs.d $f0,$f2", un(U::AbsF64, O::FdF64, O::FsF64, true, true)},
    {"sqrt.s $f0,$f2", un(U::SqrtF32, O::FdF32, O::FsF32, true, true)},
    {"sqrt.d $f0,$f2", un(U::SqrtF64, O::FdF64, O::FsF64, true, true)},
    {"cvt.s.w $f0,$f2", un(U::ConvertF32FromWord, O::FdF32, O::FsLowWord, true)},
    {"cvt.d.w $f0,$f2", un(U::ConvertF64FromWord, O::FdF64, O::FsLowWord, true)},
    {"cvt.w.s $f0,$f2", un(U::ConvertWordFromF32, O::FdLowWord, O::FsF32, true)},
    {"cvt.w.d $f0,$f2", un(U::ConvertWordFromF64, O::FdLowWord, O::FsF64, true)},
    {"cvt.d.s $f0,$f2", un(U::ConvertF64FromF32, O::FdF64, O::FsF32, true, true)},
    {"cvt.s.d $f0,$f2", un(U::ConvertF32FromF64, O::FdF32, O::FsF64, true, true)},
    {"cvt.d.l $f0,$f2", un(U::ConvertF64FromDoubleword, O::FdF64, O::FsDoubleword, true)},
    {"cvt.s.l $f0,$f2", un(U::ConvertF32FromDoubleword, O::FdF32, O::FsDoubleword, true)},
    {"cvt.l.d $f0,$f2", un(U::ConvertF64ToDoubleword, O::FdDoubleword, O::FsF64, true, true)},
    {"cvt.l.s $f0,$f2", un(U::ConvertF32ToDoubleword, O::FdDoubleword, O::FsF32, true, true)},
    {"trunc.w.s $f0,$f2", un(U::TruncateWordFromF32, O::FdLowWord, O::FsF32, true)},
    {"trunc.w.d $f0,$f2", un(U::TruncateWordFromF64, O::FdLowWord, O::FsF64, true)},
    {"round.w.s $f0,$f2", un(U::RoundWordFromF32, O::FdLowWord, O::FsF32, true)},
    {"round.w.d $f0,$f2", un(U::RoundWordFromF64, O::FdLowWord, O::FsF64, true)},
    {"ceil.w.s $f0,$f2", un(U::CeilWordFromF32, O::FdLowWord, O::FsF32, true)},
    {"ceil.w.d $f0,$f2", un(U::CeilWordFromF64, O::FdLowWord, O::FsF64, true)},
    {"floor.w.s $f0,$f2", un(U::FloorWordFromF32, O::FdLowWord, O::FsF32, true)},
    {"floor.w.d $f0,$f2", un(U::FloorWordFromF64, O::FdLowWord, O::FsF64, true)},

    {"beq $4,$5,.", br(B::Equal, O::Rs, U::Identity, O::Rt, false, false)},
    {"beq $4,$0,.", br(B::Equal, O::Rs, U::Identity, O::Rt, false, false)},  // no beqz
    {"beql $4,$5,.", br(B::Equal, O::Rs, U::Identity, O::Rt, false, true)},
    {"bne $4,$5,.", br(B::NotEqual, O::Rs, U::Identity, O::Rt, false, false)},
    {"bnel $4,$5,.", br(B::NotEqual, O::Rs, U::Identity, O::Rt, false, true)},
    {"bgez $4,.", br(B::GreaterEqual, O::Rs, U::ToSigned64, O::Zero, false, false)},
    {"bgezl $4,.", br(B::GreaterEqual, O::Rs, U::ToSigned64, O::Zero, false, true)},
    {"bgtz $4,.", br(B::Greater, O::Rs, U::ToSigned64, O::Zero, false, false)},
    {"bgtzl $4,.", br(B::Greater, O::Rs, U::ToSigned64, O::Zero, false, true)},
    {"blez $4,.", br(B::LessEqual, O::Rs, U::ToSigned64, O::Zero, false, false)},
    {"blezl $4,.", br(B::LessEqual, O::Rs, U::ToSigned64, O::Zero, false, true)},
    {"bltz $4,.", br(B::Less, O::Rs, U::ToSigned64, O::Zero, false, false)},
    {"bltzl $4,.", br(B::Less, O::Rs, U::ToSigned64, O::Zero, false, true)},
    {"bgezal $4,.", br(B::GreaterEqual, O::Rs, U::ToSigned64, O::Zero, true, false)},
    {"bgezal $0,.", br(B::GreaterEqual, O::Rs, U::ToSigned64, O::Zero, true, false)},  // no bal
    {"bgezall $4,.", br(B::GreaterEqual, O::Rs, U::ToSigned64, O::Zero, true, true)},
    {"bltzal $4,.", br(B::Less, O::Rs, U::ToSigned64, O::Zero, true, false)},
    {"bltzall $4,.", br(B::Less, O::Rs, U::ToSigned64, O::Zero, true, true)},
    {"bc1f .", br(B::Equal, O::FpCondition, U::Identity, O::Zero, false, false)},
    {"bc1fl .", br(B::Equal, O::FpCondition, U::Identity, O::Zero, false, true)},
    {"bc1t .", br(B::NotEqual, O::FpCondition, U::Identity, O::Zero, false, false)},
    {"bc1tl .", br(B::NotEqual, O::FpCondition, U::Identity, O::Zero, false, true)},

    {"sd $2,-8($29)", st(S::StoreDoubleword)},
    {"sdl $2,-8($29)", st(S::StoreDoublewordLeft)},
    {"sdr $2,-8($29)", st(S::StoreDoublewordRight)},
    {"sw $2,-8($29)", st(S::StoreWord)},
    {"swl $2,-8($29)", st(S::StoreWordLeft)},
    {"swr $2,-8($29)", st(S::StoreWordRight)},
    {"sh $2,-8($29)", st(S::StoreHalfword)},
    {"sb $2,-8($29)", st(S::StoreByte)},
    {"sdc1 $f2,-8($29)", st(S::StoreDoublewordFromFpr, O::FtDoubleword)},
    {"swc1 $f3,-8($29)", st(S::StoreWordFromFpr, O::FtLowWord)},
};

// Translated by special cases, or not at all: no row.
const char* const kWithoutRow[] = {
    "j 0",         "jal 0",       "jr $4",       "jalr $4",       "mult $4,$5", "multu $4,$5",
    "dmult $4,$5", "dmultu $4,$5", "div $0,$4,$5", "divu $0,$4,$5", "ddiv $0,$4,$5", "ddivu $0,$4,$5",
    "syscall",     "break",       "nop",         "b .",          "mfc0 $2,$12", "mtc0 $2,$12",
    "cfc1 $2,$31", "ctc1 $2,$31", "trunc.l.s $f0,$f2", "round.l.d $f0,$f2", "ceil.l.s $f0,$f2",
    "floor.l.d $f0,$f2", "sync",  "cache 0,0($4)", "ll $2,0($4)", "sc $2,0($4)", "teq $4,$5",
};

// The result of asking all four tables about one identifier, with null where a table has no row.
// Keeping all answers, instead of stopping at the first hit, is what lets the tests notice an
// identifier present in two tables. The pointers refer to the tables' own elements.
struct Found {
    const BinaryOpDesc* binary = nullptr;
    const UnaryOpDesc* unary = nullptr;
    const BranchConditionDesc* branch = nullptr;
    const StoreOpDesc* store = nullptr;
    // Gives 0 for an instruction without a row, 1 for a proper one, and more when tables overlap.
    int tables() const { return int(binary != nullptr) + int(unary != nullptr) + int(branch != nullptr) + int(store != nullptr); }
};

// The return type is a pointer to the mapped type of whichever table is passed. The begin() call
// inside decltype is never evaluated, so an empty map is fine.
template <typename Map>
auto find_row(const Map& map, InstrId id) -> decltype(&map.begin()->second) {
    // Uses find() since the map is const and a missing key must be reported, not inserted.
    const auto found = map.find(id);
    // The pointer leads into the map, so the map has to outlive it; a temporary must not be
    // passed.
    return found == map.end() ? nullptr : &found->second;
}

// The initialisers follow the field order of Found. As each table yields a different pointer type,
// swapping two of them would not compile.
Found look_up(InstrId id) {
    return {find_row(binary_ops, id), find_row(unary_ops, id), find_row(conditional_branch_ops, id),
            find_row(store_ops, id)};
}

TEST(OperationTables, EachAssembledInstructionFindsItsRow) {
    // Has to run before the first Instruction is built. Each decoding test calls it itself, so
    // either can be run alone.
    disable_pseudo_instructions();
    std::vector<std::string> lines;
    for (const Case& c : kCases)
        lines.push_back(c.assembly);
    // All lines are assembled in one batch, and from here on word i is taken to belong to case i.
    const std::vector<uint32_t> words = test::assemble(lines);
    // If one line gave two words, each later word would be checked against its neighbour's row,
    // and the loop would run past the end of kCases. The test therefore stops here on a mismatch.
    ASSERT_EQ(words.size(), std::size(kCases));
    for (size_t i = 0; i < words.size(); ++i) {
        // The address advances by four for each word, as it would in a real listing: case 2 sits
        // at 0x80000008. The lookup itself uses only the identifier.
        const Instruction instruction(words[i], 0x80000000 + 4 * uint32_t(i));
        // Adds the assembly text to any failure in this round of the loop, as the assertions below
        // don't name the case.
        SCOPED_TRACE(kCases[i].assembly);
        const Found found = look_up(instruction.id());
        // Catches both a missing row and a doubled one. The mnemonic in the message shows what the
        // word was decoded to, which helps when the decoder and not the table is at fault. Being
        // an ASSERT, it ends the test, so later cases stay unchecked until this one passes.
        ASSERT_EQ(found.tables(), 1) << mnemonic(instruction.id());
        const Row& row = kCases[i].row;
        // The expected alternative, not the table that answered, chooses the branch.
        if (const auto* expected = std::get_if<BinaryOpDesc>(&row)) {
            // One table is known to have answered, so a null here means the row lives in a
            // different table from the expected one. The check must come before the dereference.
            ASSERT_NE(found.binary, nullptr);
            // Compares the whole descriptor, flags and modifiers included. As an EXPECT, it lets
            // the loop go on and report further wrong rows.
            EXPECT_EQ(*found.binary, *expected);
        } else if (const auto* expected = std::get_if<UnaryOpDesc>(&row)) {
            ASSERT_NE(found.unary, nullptr);
            EXPECT_EQ(*found.unary, *expected);
        } else if (const auto* expected = std::get_if<BranchConditionDesc>(&row)) {
            ASSERT_NE(found.branch, nullptr);
            EXPECT_EQ(*found.branch, *expected);
        } else {
            // Only StoreOpDesc is left of the four alternatives, so the std::get below cannot
            // throw.
            ASSERT_NE(found.store, nullptr);
            EXPECT_EQ(*found.store, std::get<StoreOpDesc>(row));
        }
    }
}

TEST(OperationTables, SpecialCasesHaveNoRow) {
    disable_pseudo_instructions();
    // The two array pointers form a range from which the list of strings is built; they are not
    // two lines of assembly.
    const std::vector<uint32_t> words = test::assemble({std::begin(kWithoutRow), std::end(kWithoutRow)});
    // Keeps word i matched to text i, as the messages below index kWithoutRow.
    ASSERT_EQ(words.size(), std::size(kWithoutRow));
    for (size_t i = 0; i < words.size(); ++i) {
        // One address serves for all words, because only the identifier is looked at.
        const Instruction instruction(words[i], 0x80000000);
        // Without this check the next one could pass for the wrong reason: a word that fails to
        // decode would be expected to have no row as well.
        EXPECT_NE(instruction.id(), InstrId::Invalid) << kWithoutRow[i];
        // A nop is encoded as a sll of $0 by 0, and sll does have a row, so this also requires
        // that nop keeps an identifier of its own with the pseudo forms off. Instructions such as
        // mult leave results in both Hi and Lo, while a binary row names a single output.
        EXPECT_EQ(look_up(instruction.id()).tables(), 0) << kWithoutRow[i];
    }
}

// Reaches identifiers that neither list above produces. Nothing is decoded, so the pseudo
// instruction setting plays no part.
TEST(OperationTables, NoIdentifierHasRowsInTwoTables) {
    // Relies on identifiers being numbered from 0 with Count after the last. Zero tables is
    // accepted here, since many identifiers rightly have no row; whether a row is required is left
    // to the two tests above.
    for (size_t id = 0; id < size_t(InstrId::Count); ++id)
        EXPECT_LE(look_up(InstrId(id)).tables(), 1) << mnemonic(InstrId(id));
}

} // namespace
} // namespace N64Vesk
