/*
 * Describes MIPS instructions as data: a row looked up by instruction id names the operation,
 * where its operands come from, where the result goes and which conversions or flags apply. Small
 * constexpr helpers build the binary, unary and branch rows, so the tables spell out just what
 * differs from the common case. The four maps are const and serve as lookups, where an id without
 * a row is a normal outcome. The register planner reads them too: it takes float operands from the
 * binary, unary and store rows, and the delay-slot rule from the branch rows. Changing a row can
 * therefore change which registers are kept.
 */
#include "N64Vesk/operations.h"

namespace N64Vesk {
namespace {

using I = InstrId;
using O = OperandKind;
using U = UnaryOpKind;
using B = BinaryOpKind;
using S = StoreOpKind;

// Used in two roles, since conversions and unary operations share one enum: as an operand
// conversion it leaves the value as read, and as the kind of a unary row such as Mthi or MovS it
// makes the row a plain copy.
constexpr U Id = U::Identity;
// Names a true flag argument at the call. The name is not checked: the flags are plain bools, so
// position alone decides which one is set.
constexpr bool Fr = true;
// Belongs in the last flag position, after Fr. Passed alone right after the conversions, it would
// set the fr flag instead and still compile.
constexpr bool NaN = true;

// Operands come before their conversions here, and mod0 applies to in0, mod1 to in1. The order
// matters for variable shifts, which pass rt, the value, first and rs, the count, second: with rs
// = 35, Sllv's 5-bit mask gives a shift of 3, while Dsllv's 6-bit mask keeps 35.
constexpr BinaryOpDesc binary(B kind, O output, O in0, O in1, U mod0 = Id, U mod1 = Id, bool fr = false,
                              bool nan = false) {
    // The descriptor takes both conversions before both inputs, the reverse of the parameter
    // order, so a change to the struct's field order must be matched here.
    return {kind, output, {mod0, mod1}, {in0, in1}, fr, nan};
}

// The result goes to the condition flag that the Bc1 branches read, not to a register. Operands
// pass unconverted, and the nan flag stays false. How a NaN compares is carried by the kind: with
// a NaN operand an UnorderedOrLess row holds and a Less row does not.
constexpr BinaryOpDesc float_compare(B kind, O fs, O ft) { return binary(kind, O::FpCondition, fs, ft, Id, Id, Fr); }

// The left and right loads (Ldl, Ldr, Lwl, Lwr) also merge into the old value of rt, which their
// rows show just as the output. Code that needs the full set of registers read must add it for
// them.
constexpr BinaryOpDesc load(B kind, O output = O::Rt, bool fr = false) {
    // The two inputs are the base register and the offset, not the loaded value. The offset is
    // signed: an immediate of 0xFFFC with rs = 0x1000 addresses 0x0FFC.
    return binary(kind, output, O::Rs, O::ImmSignExtended, Id, Id, fr);
}

// The kind itself does the conversion, so there is no separate operand conversion as in binary
// rows.
constexpr UnaryOpDesc unary(U kind, O output, O input, bool fr = false, bool nan = false) {
    // Moves and conversions from an integer source leave nan false; an integer input cannot be a
    // NaN.
    return {kind, output, input, fr, nan};
}

// Link comes before likely, and both are bools, so swapping them compiles and turns a likely
// branch into a linking one.
constexpr BranchConditionDesc branch(B comparison, O in0, O in1, U mod0, bool link, bool likely) {
    // The second operand is never converted: it is either Zero or the Rt of an equality test,
    // where signedness makes no difference.
    return {comparison, {mod0, Id}, {in0, in1}, link, likely};
}

} // namespace

// Filled at program start, so a static initializer in another source file must not rely on it. A
// repeated id would silently lose one of its rows. Add and Addu share a row, so overflow trapping
// is not recorded here. Negu is Subu with the zero register in rs, hence the same operands.
// Immediates differ by group: 0xFFFF is -1 for Addiu but 65535 for Ori. The Dsll32 family adds 32
// to the encoded amount, so 4 shifts by 36.
const std::unordered_map<InstrId, BinaryOpDesc> binary_ops{
    {I::Addu, binary(B::AddWord, O::Rd, O::Rs, O::Rt)},
    {I::Add, binary(B::AddWord, O::Rd, O::Rs, O::Rt)},
    {I::Negu, binary(B::SubWord, O::Rd, O::Rs, O::Rt)},
    {I::Subu, binary(B::SubWord, O::Rd, O::Rs, O::Rt)},
    {I::Sub, binary(B::SubWord, O::Rd, O::Rs, O::Rt)},
    {I::Daddu, binary(B::AddDoubleword, O::Rd, O::Rs, O::Rt)},
    {I::Dadd, binary(B::AddDoubleword, O::Rd, O::Rs, O::Rt)},
    {I::Dsubu, binary(B::SubDoubleword, O::Rd, O::Rs, O::Rt)},
    {I::Dsub, binary(B::SubDoubleword, O::Rd, O::Rs, O::Rt)},
    {I::Addi, binary(B::AddWord, O::Rt, O::Rs, O::ImmSignExtended)},
    {I::Addiu, binary(B::AddWord, O::Rt, O::Rs, O::ImmSignExtended)},
    {I::Daddi, binary(B::AddDoubleword, O::Rt, O::Rs, O::ImmSignExtended)},
    {I::Daddiu, binary(B::AddDoubleword, O::Rt, O::Rs, O::ImmSignExtended)},
    {I::And, binary(B::And, O::Rd, O::Rs, O::Rt)},
    {I::Or, binary(B::Or, O::Rd, O::Rs, O::Rt)},
    {I::Nor, binary(B::Nor, O::Rd, O::Rs, O::Rt)},
    {I::Xor, binary(B::Xor, O::Rd, O::Rs, O::Rt)},
    {I::Andi, binary(B::And, O::Rt, O::Rs, O::ImmZeroExtended)},
    {I::Ori, binary(B::Or, O::Rt, O::Rs, O::ImmZeroExtended)},
    {I::Xori, binary(B::Xor, O::Rt, O::Rs, O::ImmZeroExtended)},
    {I::Sllv, binary(B::ShiftLeftWord, O::Rd, O::Rt, O::Rs, Id, U::MaskShift5)},
    {I::Dsllv, binary(B::ShiftLeftDoubleword, O::Rd, O::Rt, O::Rs, Id, U::MaskShift6)},
    {I::Srlv, binary(B::ShiftRightLogicalWord, O::Rd, O::Rt, O::Rs, U::ToUnsigned32, U::MaskShift5)},
    {I::Dsrlv, binary(B::ShiftRightLogicalDoubleword, O::Rd, O::Rt, O::Rs, U::ToUnsigned64, U::MaskShift6)},
    {I::Srav, binary(B::ShiftRightArithmeticWord, O::Rd, O::Rt, O::Rs, U::ToSigned64, U::MaskShift5)},
    {I::Dsrav, binary(B::ShiftRightArithmeticDoubleword, O::Rd, O::Rt, O::Rs, U::ToSigned64, U::MaskShift6)},
    {I::Sll, binary(B::ShiftLeftWord, O::Rd, O::Rt, O::ShiftAmount)},
    {I::Dsll, binary(B::ShiftLeftDoubleword, O::Rd, O::Rt, O::ShiftAmount)},
    {I::Dsll32, binary(B::ShiftLeftDoubleword, O::Rd, O::Rt, O::ShiftAmountPlus32)},
    {I::Srl, binary(B::ShiftRightLogicalWord, O::Rd, O::Rt, O::ShiftAmount, U::ToUnsigned32)},
    {I::Dsrl, binary(B::ShiftRightLogicalDoubleword, O::Rd, O::Rt, O::ShiftAmount, U::ToUnsigned64)},
    {I::Dsrl32, binary(B::ShiftRightLogicalDoubleword, O::Rd, O::Rt, O::ShiftAmountPlus32, U::ToUnsigned64)},
    {I::Sra, binary(B::ShiftRightArithmeticWord, O::Rd, O::Rt, O::ShiftAmount, U::ToSigned64)},
    {I::Dsra, binary(B::ShiftRightArithmeticDoubleword, O::Rd, O::Rt, O::ShiftAmount, U::ToSigned64)},
    {I::Dsra32, binary(B::ShiftRightArithmeticDoubleword, O::Rd, O::Rt, O::ShiftAmountPlus32, U::ToSigned64)},
    {I::Slt, binary(B::Less, O::Rd, O::Rs, O::Rt, U::ToSigned64, U::ToSigned64)},
    {I::Sltu, binary(B::Less, O::Rd, O::Rs, O::Rt, U::ToUnsigned64, U::ToUnsigned64)},
    {I::Slti, binary(B::Less, O::Rt, O::Rs, O::ImmSignExtended, U::ToSigned64)},
    {I::Sltiu, binary(B::Less, O::Rt, O::Rs, O::ImmSignExtended, U::ToUnsigned64)},
    {I::AddS, binary(B::AddF32, O::FdF32, O::FsF32, O::FtF32, Id, Id, Fr, NaN)},
    {I::SubS, binary(B::SubF32, O::FdF32, O::FsF32, O::FtF32, Id, Id, Fr, NaN)},
    {I::MulS, binary(B::MulF32, O::FdF32, O::FsF32, O::FtF32, Id, Id, Fr, NaN)},
    {I::DivS, binary(B::DivF32, O::FdF32, O::FsF32, O::FtF32, Id, Id, Fr, NaN)},
    {I::AddD, binary(B::AddF64, O::FdF64, O::FsF64, O::FtF64, Id, Id, Fr, NaN)},
    {I::SubD, binary(B::SubF64, O::FdF64, O::FsF64, O::FtF64, Id, Id, Fr, NaN)},
    {I::MulD, binary(B::MulF64, O::FdF64, O::FsF64, O::FtF64, Id, Id, Fr, NaN)},
    {I::DivD, binary(B::DivF64, O::FdF64, O::FsF64, O::FtF64, Id, Id, Fr, NaN)},
    // The signalling compares share the quiet compare's row.
    {I::CFS, float_compare(B::ConstantFalse, O::FsF32, O::FtF32)},
    {I::CSfS, float_compare(B::ConstantFalse, O::FsF32, O::FtF32)},
    {I::CUnS, float_compare(B::UnorderedF32, O::FsF32, O::FtF32)},
    {I::CNgleS, float_compare(B::UnorderedF32, O::FsF32, O::FtF32)},
    {I::CEqS, float_compare(B::EqualF32, O::FsF32, O::FtF32)},
    {I::CSeqS, float_compare(B::EqualF32, O::FsF32, O::FtF32)},
    {I::CUeqS, float_compare(B::UnorderedOrEqualF32, O::FsF32, O::FtF32)},
    {I::CNglS, float_compare(B::UnorderedOrEqualF32, O::FsF32, O::FtF32)},
    {I::COltS, float_compare(B::LessF32, O::FsF32, O::FtF32)},
    {I::CLtS, float_compare(B::LessF32, O::FsF32, O::FtF32)},
    {I::CUltS, float_compare(B::UnorderedOrLessF32, O::FsF32, O::FtF32)},
    {I::CNgeS, float_compare(B::UnorderedOrLessF32, O::FsF32, O::FtF32)},
    {I::COleS, float_compare(B::LessEqualF32, O::FsF32, O::FtF32)},
    {I::CLeS, float_compare(B::LessEqualF32, O::FsF32, O::FtF32)},
    {I::CUleS, float_compare(B::UnorderedOrLessEqualF32, O::FsF32, O::FtF32)},
    {I::CNgtS, float_compare(B::UnorderedOrLessEqualF32, O::FsF32, O::FtF32)},
    {I::CFD, float_compare(B::ConstantFalse, O::FsF64, O::FtF64)},
    {I::CSfD, float_compare(B::ConstantFalse, O::FsF64, O::FtF64)},
    {I::CUnD, float_compare(B::UnorderedF64, O::FsF64, O::FtF64)},
    {I::CNgleD, float_compare(B::UnorderedF64, O::FsF64, O::FtF64)},
    {I::CEqD, float_compare(B::EqualF64, O::FsF64, O::FtF64)},
    {I::CSeqD, float_compare(B::EqualF64, O::FsF64, O::FtF64)},
    {I::CUeqD, float_compare(B::UnorderedOrEqualF64, O::FsF64, O::FtF64)},
    {I::CNglD, float_compare(B::UnorderedOrEqualF64, O::FsF64, O::FtF64)},
    {I::COltD, float_compare(B::LessF64, O::FsF64, O::FtF64)},
    {I::CLtD, float_compare(B::LessF64, O::FsF64, O::FtF64)},
    {I::CUltD, float_compare(B::UnorderedOrLessF64, O::FsF64, O::FtF64)},
    {I::CNgeD, float_compare(B::UnorderedOrLessF64, O::FsF64, O::FtF64)},
    {I::COleD, float_compare(B::LessEqualF64, O::FsF64, O::FtF64)},
    {I::CLeD, float_compare(B::LessEqualF64, O::FsF64, O::FtF64)},
    {I::CUleD, float_compare(B::UnorderedOrLessEqualF64, O::FsF64, O::FtF64)},
    {I::CNgtD, float_compare(B::UnorderedOrLessEqualF64, O::FsF64, O::FtF64)},
    {I::Ld, load(B::LoadDoubleword)},
    {I::Lw, load(B::LoadWord)},
    {I::Lwu, load(B::LoadWordUnsigned)},
    {I::Lh, load(B::LoadHalfword)},
    {I::Lhu, load(B::LoadHalfwordUnsigned)},
    {I::Lb, load(B::LoadByte)},
    {I::Lbu, load(B::LoadByteUnsigned)},
    {I::Ldl, load(B::LoadDoublewordLeft)},
    {I::Ldr, load(B::LoadDoublewordRight)},
    {I::Lwl, load(B::LoadWordLeft)},
    {I::Lwr, load(B::LoadWordRight)},
    {I::Lwc1, load(B::LoadWord, O::FtLowWord)},
    {I::Ldc1, load(B::LoadDoubleword, O::FtDoubleword, Fr)},
};

// Lui hands over the raw 16 bits and leaves the shift to the operation: 0x8012 becomes 0x80120000.
// Mfc1 needs the sign extension because a 32-bit word lands in a 64-bit register, while Dmfc1
// moves all 64 bits. The LowWord operands also matter to the register planner: Mtc1 to register 5
// bars both 5 and 4 from being kept, which an F32 operand would not do.
const std::unordered_map<InstrId, UnaryOpDesc> unary_ops{
    {I::Lui, unary(U::LoadUpperImmediate, O::Rt, O::ImmZeroExtended)},
    {I::Mthi, unary(Id, O::Hi, O::Rs)},
    {I::Mtlo, unary(Id, O::Lo, O::Rs)},
    {I::Mfhi, unary(Id, O::Rd, O::Hi)},
    {I::Mflo, unary(Id, O::Rd, O::Lo)},
    {I::Mtc1, unary(Id, O::FsLowWord, O::Rt)},
    {I::Mfc1, unary(U::SignExtendWord, O::Rt, O::FsLowWord)},
    {I::Dmtc1, unary(Id, O::FsDoubleword, O::Rt)},
    {I::Dmfc1, unary(Id, O::Rt, O::FsDoubleword)},
    {I::MovS, unary(Id, O::FdF32, O::FsF32, Fr)},
    {I::MovD, unary(Id, O::FdF64, O::FsF64, Fr)},
    {I::NegS, unary(U::NegateF32, O::FdF32, O::FsF32, Fr, NaN)},
    {I::NegD, unary(U::NegateF64, O::FdF64, O::FsF64, Fr, NaN)},
    {I::AbsS, unary(U::AbsF32, O::FdF32, O::FsF32, Fr, NaN)},
    {I::AbsD, unary(U::AbsF64, O::FdF64, O::FsF64, Fr, NaN)},
    {I::SqrtS, unary(U::SqrtF32, O::FdF32, O::FsF32, Fr, NaN)},
    {I::SqrtD, unary(U::SqrtF64, O::FdF64, O::FsF64, Fr, NaN)},
    {I::CvtSW, unary(U::ConvertF32FromWord, O::FdF32, O::FsLowWord, Fr)},
    {I::CvtDW, unary(U::ConvertF64FromWord, O::FdF64, O::FsLowWord, Fr)},
    {I::CvtWS, unary(U::ConvertWordFromF32, O::FdLowWord, O::FsF32, Fr)},
    {I::CvtWD, unary(U::ConvertWordFromF64, O::FdLowWord, O::FsF64, Fr)},
    {I::CvtDS, unary(U::ConvertF64FromF32, O::FdF64, O::FsF32, Fr, NaN)},
    {I::CvtSD, unary(U::ConvertF32FromF64, O::FdF32, O::FsF64, Fr, NaN)},
    {I::CvtDL, unary(U::ConvertF64FromDoubleword, O::FdF64, O::FsDoubleword, Fr)},
    {I::CvtSL, unary(U::ConvertF32FromDoubleword, O::FdF32, O::FsDoubleword, Fr)},
    {I::CvtLD, unary(U::ConvertF64ToDoubleword, O::FdDoubleword, O::FsF64, Fr, NaN)},
    {I::CvtLS, unary(U::ConvertF32ToDoubleword, O::FdDoubleword, O::FsF32, Fr, NaN)},
    {I::TruncWS, unary(U::TruncateWordFromF32, O::FdLowWord, O::FsF32, Fr)},
    {I::TruncWD, unary(U::TruncateWordFromF64, O::FdLowWord, O::FsF64, Fr)},
    {I::RoundWS, unary(U::RoundWordFromF32, O::FdLowWord, O::FsF32, Fr)},
    {I::RoundWD, unary(U::RoundWordFromF64, O::FdLowWord, O::FsF64, Fr)},
    {I::CeilWS, unary(U::CeilWordFromF32, O::FdLowWord, O::FsF32, Fr)},
    {I::CeilWD, unary(U::CeilWordFromF64, O::FdLowWord, O::FsF64, Fr)},
    {I::FloorWS, unary(U::FloorWordFromF32, O::FdLowWord, O::FsF32, Fr)},
    {I::FloorWD, unary(U::FloorWordFromF64, O::FdLowWord, O::FsF64, Fr)},
};

// Comparisons with zero need the signed conversion: read as unsigned, a register holding -1 would
// pass Bgez and fail Bltz. Bc1f branches when the condition equals zero, Bc1t when it does not.
// The likely flag shapes the planner's control flow: a Bnel at index 5 leads to its slot at 6 or
// straight to 7, and the slot leads just to the target. The planner recognises calls by its own id
// list, not by the link flag, so a new linking row needs an entry there too.
const std::unordered_map<InstrId, BranchConditionDesc> conditional_branch_ops{
    {I::Beq, branch(B::Equal, O::Rs, O::Rt, Id, false, false)},
    {I::Beql, branch(B::Equal, O::Rs, O::Rt, Id, false, true)},
    {I::Bne, branch(B::NotEqual, O::Rs, O::Rt, Id, false, false)},
    {I::Bnel, branch(B::NotEqual, O::Rs, O::Rt, Id, false, true)},
    {I::Bgez, branch(B::GreaterEqual, O::Rs, O::Zero, U::ToSigned64, false, false)},
    {I::Bgezl, branch(B::GreaterEqual, O::Rs, O::Zero, U::ToSigned64, false, true)},
    {I::Bgtz, branch(B::Greater, O::Rs, O::Zero, U::ToSigned64, false, false)},
    {I::Bgtzl, branch(B::Greater, O::Rs, O::Zero, U::ToSigned64, false, true)},
    {I::Blez, branch(B::LessEqual, O::Rs, O::Zero, U::ToSigned64, false, false)},
    {I::Blezl, branch(B::LessEqual, O::Rs, O::Zero, U::ToSigned64, false, true)},
    {I::Bltz, branch(B::Less, O::Rs, O::Zero, U::ToSigned64, false, false)},
    {I::Bltzl, branch(B::Less, O::Rs, O::Zero, U::ToSigned64, false, true)},
    {I::Bgezal, branch(B::GreaterEqual, O::Rs, O::Zero, U::ToSigned64, true, false)},
    {I::Bgezall, branch(B::GreaterEqual, O::Rs, O::Zero, U::ToSigned64, true, true)},
    {I::Bltzal, branch(B::Less, O::Rs, O::Zero, U::ToSigned64, true, false)},
    {I::Bltzall, branch(B::Less, O::Rs, O::Zero, U::ToSigned64, true, true)},
    {I::Bc1f, branch(B::Equal, O::FpCondition, O::Zero, Id, false, false)},
    {I::Bc1fl, branch(B::Equal, O::FpCondition, O::Zero, Id, false, true)},
    {I::Bc1t, branch(B::NotEqual, O::FpCondition, O::Zero, Id, false, false)},
    {I::Bc1tl, branch(B::NotEqual, O::FpCondition, O::Zero, Id, false, true)},
};

// Rows hold the value operand but, unlike loads, no base or offset, so the user of a row must take
// the address from the instruction's rs and immediate. Swc1 names the low word and not an F32
// operand: with an odd register such as 7, the planner then excludes 7 and 6 from being kept.
const std::unordered_map<InstrId, StoreOpDesc> store_ops{
    {I::Sd, {S::StoreDoubleword, O::Rt}},
    {I::Sdl, {S::StoreDoublewordLeft, O::Rt}},
    {I::Sdr, {S::StoreDoublewordRight, O::Rt}},
    {I::Sw, {S::StoreWord, O::Rt}},
    {I::Swl, {S::StoreWordLeft, O::Rt}},
    {I::Swr, {S::StoreWordRight, O::Rt}},
    {I::Sh, {S::StoreHalfword, O::Rt}},
    {I::Sb, {S::StoreByte, O::Rt}},
    {I::Sdc1, {S::StoreDoublewordFromFpr, O::FtDoubleword}},
    {I::Swc1, {S::StoreWordFromFpr, O::FtLowWord}},
};

} // namespace N64Vesk
