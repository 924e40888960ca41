#pragma once
// The operation tables: most instructions are translated by handing one row of these tables,
// unchanged, to the code generator. Jumps, calls, system calls, multiply and divide and the
// coprocessor control moves have no row.
#include "N64Vesk/instruction_id.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace N64Vesk {

// FPR operands name the floating-point register in the fd, fs or ft field.
enum class OperandKind : uint32_t {
    Rd, Rs, Rt,
    FdF32, FsF32, FtF32,
    FdF64, FsF64, FtF64,
    FdLowWord, FsLowWord, FtLowWord,  // in 32-bit FPU mode an odd register is its even partner's upper half
    FdReserved, FsReserved, FtReserved,
    FdDoubleword, FsDoubleword, FtDoubleword,
    ImmZeroExtended, ImmSignExtended,
    ShiftAmount, ShiftAmountPlus32,
    FpCondition,
    Hi, Lo,
    Zero,
};

// A unary operation, and the modifier applied to an input of a binary or branch row.
enum class UnaryOpKind : uint32_t {
    Identity,
    ToSigned32,
    ToUnsigned32,
    ToSigned64, ToUnsigned64,  // signedness of a comparison or right shift
    LoadUpperImmediate,
    MaskShift5, MaskShift6,
    SignExtendWord,
    NegateF32, NegateF64, AbsF32, AbsF64, SqrtF32, SqrtF64,
    ConvertF32FromWord, ConvertWordFromF32, ConvertF64FromWord, ConvertWordFromF64, ConvertF64FromF32,
    ConvertF32FromF64, ConvertF64FromDoubleword, ConvertF64ToDoubleword, ConvertF32FromDoubleword,
    ConvertF32ToDoubleword,
    TruncateWordFromF32, TruncateWordFromF64, TruncateDoublewordFromF32, TruncateDoublewordFromF64,
    RoundWordFromF32, RoundWordFromF64, RoundDoublewordFromF32, RoundDoublewordFromF64,
    CeilWordFromF32, CeilWordFromF64, CeilDoublewordFromF32, CeilDoublewordFromF64,
    FloorWordFromF32, FloorWordFromF64, FloorDoublewordFromF32, FloorDoublewordFromF64,
};

enum class BinaryOpKind : uint32_t {
    AddWord, SubWord,  // 32-bit, result sign-extended
    AddDoubleword, SubDoubleword,
    AddF32, AddF64, SubF32, SubF64, MulF32, MulF64, DivF32, DivF64,
    And, Or, Nor, Xor,
    ShiftLeftWord, ShiftLeftDoubleword, ShiftRightLogicalWord, ShiftRightLogicalDoubleword,
    ShiftRightArithmeticWord, ShiftRightArithmeticDoubleword,
    Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual,  // 0 or 1; signedness from the modifiers
    EqualF32, LessF32, LessEqualF32,
    EqualF64, LessF64, LessEqualF64,
    // Loads: input 0 the base, input 1 the offset.
    LoadDoubleword, LoadWord, LoadWordUnsigned, LoadHalfword, LoadHalfwordUnsigned, LoadByte, LoadByteUnsigned,
    LoadDoublewordLeft, LoadDoublewordRight, LoadWordLeft, LoadWordRight,
    Reserved45,
    ConstantFalse,
    // Float relations that also hold when either operand is NaN.
    UnorderedF32, UnorderedOrEqualF32, UnorderedOrLessF32, UnorderedOrLessEqualF32,
    UnorderedF64, UnorderedOrEqualF64, UnorderedOrLessF64, UnorderedOrLessEqualF64,
};

enum class StoreOpKind : uint32_t {
    StoreDoubleword, StoreDoublewordLeft, StoreDoublewordRight,
    StoreWord, StoreWordLeft, StoreWordRight,
    StoreHalfword, StoreByte,
    StoreDoublewordFromFpr, StoreWordFromFpr,
};

struct BinaryOpDesc {
    BinaryOpKind kind;
    OperandKind output;
    std::array<UnaryOpKind, 2> modifiers;
    std::array<OperandKind, 2> inputs;
    bool check_fr = false;   // FPU-mode check of each FPR named
    bool check_nan = false;  // NaN check of each single or double input
    bool operator==(const BinaryOpDesc&) const = default;
};

struct UnaryOpDesc {
    UnaryOpKind kind;
    OperandKind output;
    OperandKind input;
    bool check_fr = false;
    bool check_nan = false;
    bool operator==(const UnaryOpDesc&) const = default;
};

struct BranchConditionDesc {
    BinaryOpKind comparison;  // Equal to GreaterEqual
    std::array<UnaryOpKind, 2> modifiers;
    std::array<OperandKind, 2> inputs;
    bool link = false;
    bool likely = false;
    bool operator==(const BranchConditionDesc&) const = default;
};

// The address is always rs plus the sign-extended immediate.
struct StoreOpDesc {
    StoreOpKind kind;
    OperandKind value;
    bool operator==(const StoreOpDesc&) const = default;
};

// Built before main and never changed; an identifier is in at most one table.
extern const std::unordered_map<InstrId, BinaryOpDesc> binary_ops;
extern const std::unordered_map<InstrId, UnaryOpDesc> unary_ops;
extern const std::unordered_map<InstrId, BranchConditionDesc> conditional_branch_ops;
extern const std::unordered_map<InstrId, StoreOpDesc> store_ops;

} // namespace N64Vesk
