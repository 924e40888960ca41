/*
 * Keeps one table of MIPS instructions as a macro that takes another macro, X, and applies it to
 * each row, so every list built from the table has the same rows in the same order. Here the table
 * is expanded once, into the InstrId enumeration; code that includes this header can expand it
 * again with its own X to get mnemonics, operand layouts or register-write properties. A row's
 * position is its numeric identifier, so an array built from the same expansion can be indexed
 * directly by InstrId. Inside the table comments must be block comments, because a line comment
 * would swallow the continued rows after it.
 */
#pragma once
// Identifiers of the VR4300 (MIPS III) CPU, COP0, COP1 and COP2 instructions the decoder knows.
#include <cstdint>
#include <string_view>

namespace N64Vesk {

// X(identifier, mnemonic, operand layout, properties). The last two columns are read only by
// the decoder; properties: Rt writes rt, Rd writes rd, Br is a branch, 0 none.
#define N64VESK_INSTRUCTION_IDS(X)                                                                 \
    X(Invalid, "INVALID", None, 0)                                                                 \
    /* pseudo forms */                                                                             \
    X(Nop, "nop", None, 0)                                                                         \
    X(B, "b", Branch, Br)                                                                          \
    X(Negu, "negu", RdRt, Rd)                                                                      \
    X(Beqz, "beqz", RsBranch, Br)                                                                  \
    X(Bnez, "bnez", RsBranch, Br)                                                                  \
    X(Move, "move", RdRs, Rd)                                                                      \
    X(Not, "not", RdRs, Rd)                                                                        \
    X(Bal, "bal", Branch, Br)                                                                      \
    /* primary opcodes */                                                                          \
    X(J, "j", Jump, 0)                                                                             \
    X(Jal, "jal", Jump, 0)                                                                         \
    X(Beq, "beq", RsRtBranch, Br)                                                                  \
    X(Bne, "bne", RsRtBranch, Br)                                                                  \
    X(Blez, "blez", RsBranch, Br)                                                                  \
    X(Bgtz, "bgtz", RsBranch, Br)                                                                  \
    X(Addi, "addi", RtRsSigned, Rt)                                                                \
    X(Addiu, "addiu", RtRsSigned, Rt)                                                              \
    X(Slti, "slti", RtRsSigned, Rt)                                                                \
    X(Sltiu, "sltiu", RtRsSigned, Rt)                                                              \
    X(Andi, "andi", RtRsUnsigned, Rt)                                                              \
    X(Ori, "ori", RtRsUnsigned, Rt)                                                                \
    X(Xori, "xori", RtRsUnsigned, Rt)                                                              \
    X(Lui, "lui", RtUpper, Rt)                                                                     \
    X(Beql, "beql", RsRtBranch, Br)                                                                \
    X(Bnel, "bnel", RsRtBranch, Br)                                                                \
    X(Blezl, "blezl", RsBranch, Br)                                                                \
    X(Bgtzl, "bgtzl", RsBranch, Br)                                                                \
    X(Daddi, "daddi", RtRsSigned, Rt)                                                              \
    X(Daddiu, "daddiu", RtRsSigned, Rt)                                                            \
    X(Ldl, "ldl", GprMemory, Rt)                                                                   \
    X(Ldr, "ldr", GprMemory, Rt)                                                                   \
    X(Lb, "lb", GprMemory, Rt)                                                                     \
    X(Lh, "lh", GprMemory, Rt)                                                                     \
    X(Lwl, "lwl", GprMemory, Rt)                                                                   \
    X(Lw, "lw", GprMemory, Rt)                                                                     \
    X(Lbu, "lbu", GprMemory, Rt)                                                                   \
    X(Lhu, "lhu", GprMemory, Rt)                                                                   \
    X(Lwr, "lwr", GprMemory, Rt)                                                                   \
    X(Lwu, "lwu", GprMemory, Rt)                                                                   \
    X(Sb, "sb", GprMemory, 0)                                                                      \
    X(Sh, "sh", GprMemory, 0)                                                                      \
    X(Swl, "swl", GprMemory, 0)                                                                    \
    X(Sw, "sw", GprMemory, 0)                                                                      \
    X(Sdl, "sdl", GprMemory, 0)                                                                    \
    X(Sdr, "sdr", GprMemory, 0)                                                                    \
    X(Swr, "swr", GprMemory, 0)                                                                    \
    X(Cache, "cache", CacheMemory, 0)                                                              \
    X(Ll, "ll", GprMemory, Rt)                                                                     \
    X(Lwc1, "lwc1", FprMemory, 0)                                                                  \
    X(Lwc2, "lwc2", CopMemory, 0)                                                                  \
    X(Lld, "lld", GprMemory, Rt)                                                                   \
    X(Ldc1, "ldc1", FprMemory, 0)                                                                  \
    X(Ldc2, "ldc2", CopMemory, 0)                                                                  \
    X(Ld, "ld", GprMemory, Rt)                                                                     \
    X(Sc, "sc", GprMemory, Rt)                                                                     \
    X(Swc1, "swc1", FprMemory, 0)                                                                  \
    X(Swc2, "swc2", CopMemory, 0)                                                                  \
    X(Scd, "scd", GprMemory, Rt)                                                                   \
    X(Sdc1, "sdc1", FprMemory, 0)                                                                  \
    X(Sdc2, "sdc2", CopMemory, 0)                                                                  \
    X(Sd, "sd", GprMemory, 0)                                                                      \
    /* SPECIAL */                                                                                  \
    X(Sll, "sll", RdRtSa, Rd)                                                                      \
    X(Srl, "srl", RdRtSa, Rd)                                                                      \
    X(Sra, "sra", RdRtSa, Rd)                                                                      \
    X(Sllv, "sllv", RdRtRs, Rd)                                                                    \
    X(Srlv, "srlv", RdRtRs, Rd)                                                                    \
    X(Srav, "srav", RdRtRs, Rd)                                                                    \
    X(Jr, "jr", Rs, 0)                                                                             \
    X(Jalr, "jalr", JumpRegister, Rd)                                                              \
    X(Syscall, "syscall", SystemCode, 0)                                                           \
    X(Break, "break", BreakCode, 0)                                                                \
    X(Sync, "sync", None, 0)                                                                       \
    X(Mfhi, "mfhi", Rd, Rd)                                                                        \
    X(Mthi, "mthi", Rs, 0)                                                                         \
    X(Mflo, "mflo", Rd, Rd)                                                                        \
    X(Mtlo, "mtlo", Rs, 0)                                                                         \
    X(Dsllv, "dsllv", RdRtRs, Rd)                                                                  \
    X(Dsrlv, "dsrlv", RdRtRs, Rd)                                                                  \
    X(Dsrav, "dsrav", RdRtRs, Rd)                                                                  \
    X(Mult, "mult", RsRt, 0)                                                                       \
    X(Multu, "multu", RsRt, 0)                                                                     \
    X(Div, "div", Divide, 0)                                                                       \
    X(Divu, "divu", Divide, 0)                                                                     \
    X(Dmult, "dmult", RsRt, 0)                                                                     \
    X(Dmultu, "dmultu", RsRt, 0)                                                                   \
    X(Ddiv, "ddiv", Divide, 0)                                                                     \
    X(Ddivu, "ddivu", Divide, 0)                                                                   \
    X(Add, "add", RdRsRt, Rd)                                                                      \
    X(Addu, "addu", RdRsRt, Rd)                                                                    \
    X(Sub, "sub", RdRsRt, Rd)                                                                      \
    X(Subu, "subu", RdRsRt, Rd)                                                                    \
    X(And, "and", RdRsRt, Rd)                                                                      \
    X(Or, "or", RdRsRt, Rd)                                                                        \
    X(Xor, "xor", RdRsRt, Rd)                                                                      \
    X(Nor, "nor", RdRsRt, Rd)                                                                      \
    X(Slt, "slt", RdRsRt, Rd)                                                                      \
    X(Sltu, "sltu", RdRsRt, Rd)                                                                    \
    X(Dadd, "dadd", RdRsRt, Rd)                                                                    \
    X(Daddu, "daddu", RdRsRt, Rd)                                                                  \
    X(Dsub, "dsub", RdRsRt, Rd)                                                                    \
    X(Dsubu, "dsubu", RdRsRt, Rd)                                                                  \
    X(Tge, "tge", TrapRsRt, 0)                                                                     \
    X(Tgeu, "tgeu", TrapRsRt, 0)                                                                   \
    X(Tlt, "tlt", TrapRsRt, 0)                                                                     \
    X(Tltu, "tltu", TrapRsRt, 0)                                                                   \
    X(Teq, "teq", TrapRsRt, 0)                                                                     \
    X(Tne, "tne", TrapRsRt, 0)                                                                     \
    X(Dsll, "dsll", RdRtSa, Rd)                                                                    \
    X(Dsrl, "dsrl", RdRtSa, Rd)                                                                    \
    X(Dsra, "dsra", RdRtSa, Rd)                                                                    \
    X(Dsll32, "dsll32", RdRtSa, Rd)                                                                \
    X(Dsrl32, "dsrl32", RdRtSa, Rd)                                                                \
    X(Dsra32, "dsra32", RdRtSa, Rd)                                                                \
    /* REGIMM */                                                                                   \
    X(Bltz, "bltz", RsBranch, Br)                                                                  \
    X(Bgez, "bgez", RsBranch, Br)                                                                  \
    X(Bltzl, "bltzl", RsBranch, Br)                                                                \
    X(Bgezl, "bgezl", RsBranch, Br)                                                                \
    X(Tgei, "tgei", TrapRsImmediate, 0)                                                            \
    X(Tgeiu, "tgeiu", TrapRsImmediate, 0)                                                          \
    X(Tlti, "tlti", TrapRsImmediate, 0)                                                            \
    X(Tltiu, "tltiu", TrapRsImmediate, 0)                                                          \
    X(Teqi, "teqi", TrapRsImmediate, 0)                                                            \
    X(Tnei, "tnei", TrapRsImmediate, 0)                                                            \
    X(Bltzal, "bltzal", RsBranch, Br)                                                              \
    X(Bgezal, "bgezal", RsBranch, Br)                                                              \
    X(Bltzall, "bltzall", RsBranch, Br)                                                            \
    X(Bgezall, "bgezall", RsBranch, Br)                                                            \
    /* COP0 */                                                                                     \
    X(Mfc0, "mfc0", Cop0Move, Rt)                                                                  \
    X(Dmfc0, "dmfc0", Cop0Move, Rt)                                                                \
    X(Cfc0, "cfc0", Cop0Move, Rt)                                                                  \
    X(Mtc0, "mtc0", Cop0Move, 0)                                                                   \
    X(Dmtc0, "dmtc0", Cop0Move, 0)                                                                 \
    X(Ctc0, "ctc0", Cop0Move, 0)                                                                   \
    X(Bc0f, "bc0f", CopBranch, Br)                                                                 \
    X(Bc0t, "bc0t", CopBranch, Br)                                                                 \
    X(Bc0fl, "bc0fl", CopBranch, Br)                                                               \
    X(Bc0tl, "bc0tl", CopBranch, Br)                                                               \
    X(Tlbr, "tlbr", None, 0)                                                                       \
    X(Tlbwi, "tlbwi", None, 0)                                                                     \
    X(Tlbwr, "tlbwr", None, 0)                                                                     \
    X(Tlbp, "tlbp", None, 0)                                                                       \
    X(Eret, "eret", None, 0)                                                                       \
    /* COP1 moves and branches */                                                                  \
    X(Mfc1, "mfc1", FprMove, Rt)                                                                   \
    X(Dmfc1, "dmfc1", FprMove, Rt)                                                                 \
    X(Cfc1, "cfc1", Cop1ControlMove, Rt)                                                           \
    X(Mtc1, "mtc1", FprMove, 0)                                                                    \
    X(Dmtc1, "dmtc1", FprMove, 0)                                                                  \
    X(Ctc1, "ctc1", Cop1ControlMove, 0)                                                            \
    X(Bc1f, "bc1f", CopBranch, Br)                                                                 \
    X(Bc1t, "bc1t", CopBranch, Br)                                                                 \
    X(Bc1fl, "bc1fl", CopBranch, Br)                                                               \
    X(Bc1tl, "bc1tl", CopBranch, Br)                                                               \
    /* COP1 single */                                                                              \
    X(AddS, "add.s", FdFsFt, 0)                                                                    \
    X(SubS, "sub.s", FdFsFt, 0)                                                                    \
    X(MulS, "mul.s", FdFsFt, 0)                                                                    \
    X(DivS, "div.s", FdFsFt, 0)                                                                    \
    X(SqrtS, "sqrt.s", FdFs, 0)                                                                    \
    X(AbsS, "abs.s", FdFs, 0)                                                                      \
    X(MovS, "mov.s", FdFs, 0)                                                                      \
    X(NegS, "neg.s", FdFs, 0)                                                                      \
    X(RoundLS, "round.l.s", FdFs, 0)                                                               \
    X(TruncLS, "trunc.l.s", FdFs, 0)                                                               \
    X(CeilLS, "ceil.l.s", FdFs, 0)                                                                 \
    X(FloorLS, "floor.l.s", FdFs, 0)                                                               \
    X(RoundWS, "round.w.s", FdFs, 0)                                                               \
    X(TruncWS, "trunc.w.s", FdFs, 0)                                                               \
    X(CeilWS, "ceil.w.s", FdFs, 0)                                                                 \
    X(FloorWS, "floor.w.s", FdFs, 0)                                                               \
    X(CvtDS, "cvt.d.s", FdFs, 0)                                                                   \
    X(CvtWS, "cvt.w.s", FdFs, 0)                                                                   \
    X(CvtLS, "cvt.l.s", FdFs, 0)                                                                   \
    X(CFS, "c.f.s", FsFt, 0)                                                                       \
    X(CUnS, "c.un.s", FsFt, 0)                                                                     \
    X(CEqS, "c.eq.s", FsFt, 0)                                                                     \
    X(CUeqS, "c.ueq.s", FsFt, 0)                                                                   \
    X(COltS, "c.olt.s", FsFt, 0)                                                                   \
    X(CUltS, "c.ult.s", FsFt, 0)                                                                   \
    X(COleS, "c.ole.s", FsFt, 0)                                                                   \
    X(CUleS, "c.ule.s", FsFt, 0)                                                                   \
    X(CSfS, "c.sf.s", FsFt, 0)                                                                     \
    X(CNgleS, "c.ngle.s", FsFt, 0)                                                                 \
    X(CSeqS, "c.seq.s", FsFt, 0)                                                                   \
    X(CNglS, "c.ngl.s", FsFt, 0)                                                                   \
    X(CLtS, "c.lt.s", FsFt, 0)                                                                     \
    X(CNgeS, "c.nge.s", FsFt, 0)                                                                   \
    X(CLeS, "c.le.s", FsFt, 0)                                                                     \
    X(CNgtS, "c.ngt.s", FsFt, 0)                                                                   \
    /* COP1 double */                                                                              \
    X(AddD, "add.d", FdFsFt, 0)                                                                    \
    X(SubD, "sub.d", FdFsFt, 0)                                                                    \
    X(MulD, "mul.d", FdFsFt, 0)                                                                    \
    X(DivD, "div.d", FdFsFt, 0)                                                                    \
    X(SqrtD, "sqrt.d", FdFs, 0)                                                                    \
    X(AbsD, "abs.d", FdFs, 0)                                                                      \
    X(MovD, "mov.d", FdFs, 0)                                                                      \
    X(NegD, "neg.d", FdFs, 0)                                                                      \
    X(RoundLD, "round.l.d", FdFs, 0)                                                               \
    X(TruncLD, "trunc.l.d", FdFs, 0)                                                               \
    X(CeilLD, "ceil.l.d", FdFs, 0)                                                                 \
    X(FloorLD, "floor.l.d", FdFs, 0)                                                               \
    X(RoundWD, "round.w.d", FdFs, 0)                                                               \
    X(TruncWD, "trunc.w.d", FdFs, 0)                                                               \
    X(CeilWD, "ceil.w.d", FdFs, 0)                                                                 \
    X(FloorWD, "floor.w.d", FdFs, 0)                                                               \
    X(CvtSD, "cvt.s.d", FdFs, 0)                                                                   \
    X(CvtWD, "cvt.w.d", FdFs, 0)                                                                   \
    X(CvtLD, "cvt.l.d", FdFs, 0)                                                                   \
    X(CFD, "c.f.d", FsFt, 0)                                                                       \
    X(CUnD, "c.un.d", FsFt, 0)                                                                     \
    X(CEqD, "c.eq.d", FsFt, 0)                                                                     \
    X(CUeqD, "c.ueq.d", FsFt, 0)                                                                   \
    X(COltD, "c.olt.d", FsFt, 0)                                                                   \
    X(CUltD, "c.ult.d", FsFt, 0)                                                                   \
    X(COleD, "c.ole.d", FsFt, 0)                                                                   \
    X(CUleD, "c.ule.d", FsFt, 0)                                                                   \
    X(CSfD, "c.sf.d", FsFt, 0)                                                                     \
    X(CNgleD, "c.ngle.d", FsFt, 0)                                                                 \
    X(CSeqD, "c.seq.d", FsFt, 0)                                                                   \
    X(CNglD, "c.ngl.d", FsFt, 0)                                                                   \
    X(CLtD, "c.lt.d", FsFt, 0)                                                                     \
    X(CNgeD, "c.nge.d", FsFt, 0)                                                                   \
    X(CLeD, "c.le.d", FsFt, 0)                                                                     \
    X(CNgtD, "c.ngt.d", FsFt, 0)                                                                   \
    /* COP1 word and doubleword conversions */                                                     \
    X(CvtSW, "cvt.s.w", FdFs, 0)                                                                   \
    X(CvtDW, "cvt.d.w", FdFs, 0)                                                                   \
    X(CvtSL, "cvt.s.l", FdFs, 0)                                                                   \
    X(CvtDL, "cvt.d.l", FdFs, 0)                                                                   \
    /* COP2 moves and branches */                                                                  \
    X(Mfc2, "mfc2", Cop2Move, Rt)                                                                  \
    X(Dmfc2, "dmfc2", Cop2Move, Rt)                                                                \
    X(Cfc2, "cfc2", Cop2Move, Rt)                                                                  \
    X(Mtc2, "mtc2", Cop2Move, 0)                                                                   \
    X(Dmtc2, "dmtc2", Cop2Move, 0)                                                                 \
    X(Ctc2, "ctc2", Cop2Move, 0)                                                                   \
    X(Bc2f, "bc2f", CopBranch, Br)                                                                 \
    X(Bc2t, "bc2t", CopBranch, Br)                                                                 \
    X(Bc2fl, "bc2fl", CopBranch, Br)                                                               \
    X(Bc2tl, "bc2tl", CopBranch, Br)

// One identifier per mnemonic; the tables of the translator are keyed by it.
enum class InstrId : uint16_t {
// Keeps only the identifier column. The mnemonic, layout and properties arguments are dropped
// unexpanded, so words such as RsBranch, Br or Rt need no declaration here; an expansion that uses
// those columns has to supply them. The comma after the name separates the rows and also lets
// Count follow the last one. The helper is undefined right after its use, since a macro ignores
// namespaces and would otherwise reach every file that includes this header.
#define N64VESK_ID_ENUM(name, mnemonic, layout, properties) name,
    // No row sets a value, so numbering starts at 0 and follows the table: Invalid is 0, Nop 1, B
    // 2, Negu 3, Beqz 4. A value-initialized InstrId is therefore Invalid, as long as that row
    // stays first. Count comes after the last row and so equals the number of identifiers, which
    // makes it the size for an array indexed by InstrId and not an instruction itself. Adding a
    // row in the middle shifts every later value, so code should use the names and never stored
    // numbers.
    N64VESK_INSTRUCTION_IDS(N64VESK_ID_ENUM)
#undef N64VESK_ID_ENUM
    Count
};

// The mnemonic text of an identifier ("INVALID" for a word that is no instruction).
std::string_view mnemonic(InstrId id);

} // namespace N64Vesk
