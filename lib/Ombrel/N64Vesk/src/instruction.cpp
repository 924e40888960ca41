/*
 * Decodes a guest instruction word into an InstrId and answers questions about it from a table of
 * per-id facts. The Instruction constructor runs the whole path: decode_plain picks a table by
 * opcode, the decoders for each group pick the entry and refuse words with stray bits, and
 * pseudo_form may then swap the result for a simpler alias. The id is fixed at construction, and
 * target and the property queries depend on it. The one piece of mutable shared state is the
 * switch for the optional aliases.
 */
#include "N64Vesk/instruction.h"

#include "instruction_info.h"

#include <array>
#include <atomic>

namespace N64Vesk {
namespace detail {
namespace {

constexpr uint8_t Rt = WritesRt;
constexpr uint8_t Rd = WritesRd;
constexpr uint8_t Br = IsBranch;

// Rows must stand in the order of InstrId, because info uses the id's value as the index, without
// a range check.
constexpr std::array<InstrInfo, static_cast<size_t>(InstrId::Count)> kInfo{{
#define N64VESK_ID_INFO(name, text, layout, properties) {text, Layout::layout, properties},
    N64VESK_INSTRUCTION_IDS(N64VESK_ID_INFO)
#undef N64VESK_ID_INFO
}};

} // namespace

const InstrInfo& info(InstrId id) { return kInfo[static_cast<size_t>(id)]; }

} // namespace detail

namespace {

using enum InstrId;

// Read at each decode, so instructions built before it is cleared keep the alias they were given.
std::atomic<bool> g_pseudo_forms{true};

// Field masks; a field that an instruction does not use must be zero.
constexpr uint32_t kRs = 0x03E00000;
constexpr uint32_t kRt = 0x001F0000;
constexpr uint32_t kRd = 0x0000F800;
constexpr uint32_t kSa = 0x000007C0;
constexpr uint32_t kFd = kSa;
constexpr uint32_t kFt = kRt;
constexpr uint32_t kLow11 = 0x000007FF;   // coprocessor moves
constexpr uint32_t kCcBits = 0x001C0000;  // condition-code field of a coprocessor branch
constexpr uint32_t kCoBody = 0x01FFFFC0;  // COP0 operations carry nothing but their function

// For example, 0x00221080 has the shift function 0 but a 1 in rs; checked against kRs it gives
// Invalid rather than Sll.
InstrId checked(uint32_t word, uint32_t zero_mask, InstrId id) {
    return (word & zero_mask) == 0 ? id : Invalid;
}

// Indexed by the top six bits. Slots 0, 1 and 16 to 18 are Invalid here because decode_plain sends
// those opcodes to other tables before it looks at this one.
constexpr std::array<InstrId, 64> kPrimary{
    Invalid, Invalid, J,    Jal,   Beq,   Bne,     Blez,  Bgtz,
    Addi,    Addiu,   Slti, Sltiu, Andi,  Ori,     Xori,  Lui,
    Invalid, Invalid, Invalid, Invalid, Beql, Bnel, Blezl, Bgtzl,
    Daddi,   Daddiu,  Ldl,  Ldr,   Invalid, Invalid, Invalid, Invalid,
    Lb,      Lh,      Lwl,  Lw,    Lbu,   Lhu,     Lwr,   Lwu,
    Sb,      Sh,      Swl,  Sw,    Sdl,   Sdr,     Swr,   Cache,
    Ll,      Lwc1,    Lwc2, Invalid, Lld, Ldc1,    Ldc2,  Ld,
    Sc,      Swc1,    Swc2, Invalid, Scd, Sdc1,    Sdc2,  Sd,
};

constexpr std::array<InstrId, 64> kSpecial{
    Sll,  Invalid, Srl,   Sra,    Sllv,    Invalid, Srlv,    Srav,
    Jr,   Jalr,    Invalid, Invalid, Syscall, Break, Invalid, Sync,
    Mfhi, Mthi,    Mflo,  Mtlo,   Dsllv,   Invalid, Dsrlv,   Dsrav,
    Mult, Multu,   Div,   Divu,   Dmult,   Dmultu,  Ddiv,    Ddivu,
    Add,  Addu,    Sub,   Subu,   And,     Or,      Xor,     Nor,
    Invalid, Invalid, Slt, Sltu,  Dadd,    Daddu,   Dsub,    Dsubu,
    Tge,  Tgeu,    Tlt,   Tltu,   Teq,     Invalid, Tne,     Invalid,
    Dsll, Invalid, Dsrl,  Dsra,   Dsll32,  Invalid, Dsrl32,  Dsra32,
};

constexpr std::array<InstrId, 32> kRegimm{
    Bltz,   Bgez,   Bltzl,   Bgezl,   Invalid, Invalid, Invalid, Invalid,
    Tgei,   Tgeiu,  Tlti,    Tltiu,   Teqi,    Invalid, Tnei,    Invalid,
    Bltzal, Bgezal, Bltzall, Bgezall, Invalid, Invalid, Invalid, Invalid,
    Invalid, Invalid, Invalid, Invalid, Invalid, Invalid, Invalid, Invalid,
};

// Moves by rs 0-6 and the four branches by rt, for COP0, COP1 and COP2 in turn.
constexpr std::array<std::array<InstrId, 7>, 3> kCopMoves{{
    {Mfc0, Dmfc0, Cfc0, Invalid, Mtc0, Dmtc0, Ctc0},
    {Mfc1, Dmfc1, Cfc1, Invalid, Mtc1, Dmtc1, Ctc1},
    {Mfc2, Dmfc2, Cfc2, Invalid, Mtc2, Dmtc2, Ctc2},
}};
// Indexed by bits 16 and 17 of the word: the lower one chooses branch on true over branch on
// false, the upper one the likely form.
constexpr std::array<std::array<InstrId, 4>, 3> kCopBranches{{
    {Bc0f, Bc0t, Bc0fl, Bc0tl},
    {Bc1f, Bc1t, Bc1fl, Bc1tl},
    {Bc2f, Bc2t, Bc2fl, Bc2tl},
}};

// COP1 arithmetic by function, single and double; cvt to its own format is no instruction.
constexpr std::array<InstrId, 64> kFpuSingle{
    AddS,    SubS,    MulS,    DivS,    SqrtS,   AbsS,    MovS,    NegS,
    RoundLS, TruncLS, CeilLS,  FloorLS, RoundWS, TruncWS, CeilWS,  FloorWS,
    Invalid, Invalid, Invalid, Invalid, Invalid, Invalid, Invalid, Invalid,
    Invalid, Invalid, Invalid, Invalid, Invalid, Invalid, Invalid, Invalid,
    Invalid, CvtDS,   Invalid, Invalid, CvtWS,   CvtLS,   Invalid, Invalid,
    Invalid, Invalid, Invalid, Invalid, Invalid, Invalid, Invalid, Invalid,
    CFS,     CUnS,    CEqS,    CUeqS,   COltS,   CUltS,   COleS,   CUleS,
    CSfS,    CNgleS,  CSeqS,   CNglS,   CLtS,    CNgeS,   CLeS,    CNgtS,
};
constexpr std::array<InstrId, 64> kFpuDouble{
    AddD,    SubD,    MulD,    DivD,    SqrtD,   AbsD,    MovD,    NegD,
    RoundLD, TruncLD, CeilLD,  FloorLD, RoundWD, TruncWD, CeilWD,  FloorWD,
    Invalid, Invalid, Invalid, Invalid, Invalid, Invalid, Invalid, Invalid,
    Invalid, Invalid, Invalid, Invalid, Invalid, Invalid, Invalid, Invalid,
    CvtSD,   Invalid, Invalid, Invalid, CvtWD,   CvtLD,   Invalid, Invalid,
    Invalid, Invalid, Invalid, Invalid, Invalid, Invalid, Invalid, Invalid,
    CFD,     CUnD,    CEqD,    CUeqD,   COltD,   CUltD,   COleD,   CUleD,
    CSfD,    CNgleD,  CSeqD,   CNglD,   CLtD,    CNgeD,   CLeD,    CNgtD,
};

InstrId decode_special(uint32_t word) {
    InstrId id = kSpecial[word & 63];
    // The layout names the fields an instruction uses, and those left over must be zero. An
    // unassigned function stays Invalid whichever case it takes, since checked returns either the
    // id it was given or Invalid.
    switch (detail::info(id).layout) {
    case detail::Layout::RdRtSa: return checked(word, kRs, id);
    case detail::Layout::RdRtRs:
    case detail::Layout::RdRsRt: return checked(word, kSa, id);
    case detail::Layout::Rs: return checked(word, kRt | kRd | kSa, id);
    case detail::Layout::Rd: return checked(word, kRs | kRt | kSa, id);
    case detail::Layout::JumpRegister: return checked(word, kRt | kSa, id);
    case detail::Layout::RsRt:
    case detail::Layout::Divide: return checked(word, kRd | kSa, id);
    case detail::Layout::None: return checked(word, kRs | kRt | kRd | kSa, id);  // sync
    default: return id;  // syscall, break and traps carry a code
    }
}

InstrId decode_fpu(uint32_t word) {
    InstrId id = Invalid;
    const uint32_t function = word & 63;
    // The format field says what the source holds: 16 single, 17 double, 20 a 32-bit integer, 21 a
    // 64-bit integer. From the integers only the conversions to single (32) and double (33) exist.
    switch ((word >> 21) & 31) {
    case 16: id = kFpuSingle[function]; break;
    case 17: id = kFpuDouble[function]; break;
    case 20: id = function == 32 ? CvtSW : function == 33 ? CvtDW : Invalid; break;
    case 21: id = function == 32 ? CvtSL : function == 33 ? CvtDL : Invalid; break;
    default: return Invalid;
    }
    switch (detail::info(id).layout) {
    case detail::Layout::FdFs: return checked(word, kFt, id);
    // The condition code of a compare lies within the fd bits, so a compare that names any code
    // but 0 is refused.
    case detail::Layout::FsFt: return checked(word, kFd, id);
    default: return id;
    }
}

// The unit must be 0, 1 or 2, as it indexes the tables directly. For example, 0x45010003 has
// opcode 17, so unit 1, with 8 in rs and 1 in the low bits of rt, which gives Bc1t.
InstrId decode_coprocessor(uint32_t word, int unit) {
    const uint32_t rs = (word >> 21) & 31;
    if (rs < 7)
        return checked(word, kLow11, kCopMoves[unit][rs]);
    if (rs == 8)
        return checked(word, kCcBits, kCopBranches[unit][(word >> 16) & 3]);
    if (unit == 1)
        return decode_fpu(word);
    // The mask also covers the low four bits of rs, so of the values 16 to 31 only 16 gets
    // through. 0x42000018 passes and has function 24, which is Eret.
    if (unit == 0 && rs >= 16 && (word & kCoBody) == 0) {
        switch (word & 63) {
        case 1: return Tlbr;
        case 2: return Tlbwi;
        case 6: return Tlbwr;
        case 8: return Tlbp;
        case 24: return Eret;
        default: return Invalid;
        }
    }
    return Invalid;
}

InstrId decode_plain(uint32_t word) {
    const uint32_t opcode = word >> 26;
    switch (opcode) {
    case 0: return decode_special(word);
    case 1: return kRegimm[(word >> 16) & 31];
    case 16: return decode_coprocessor(word, 0);
    case 17: return decode_coprocessor(word, 1);
    case 18: return decode_coprocessor(word, 2);
    // These branches compare one register with zero, so their rt field must be empty; lui below
    // likewise has no use for rs.
    case 6: case 7: case 22: case 23: return checked(word, kRt, kPrimary[opcode]);
    case 15: return checked(word, kRs, kPrimary[opcode]);
    default: return kPrimary[opcode];
    }
}

// The pseudo forms that the decoder reports in place of the plain instruction.
InstrId pseudo_form(uint32_t word, InstrId id) {
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t rt = (word >> 16) & 31;
    // This and the next two aliases come before the switch is read, so they are reported even when
    // it is off. B must also be tested before Beqz, whose condition it meets as well.
    if (word == 0)
        return Nop;
    if (id == Beq && rs == 0 && rt == 0)
        return B;
    if (id == Subu && rs == 0)
        return Negu;
    if (!g_pseudo_forms.load(std::memory_order_relaxed))
        return id;
    // Only a zero rt counts for the two-register forms: 0x03A0F021, addu of register 29 and
    // register 0 into 30, becomes Move, but with the operands swapped it stays Addu. Bgezal on
    // register 0 is taken every time, hence Bal.
    switch (id) {
    case Beq: return rt == 0 ? Beqz : id;
    case Bne: return rt == 0 ? Bnez : id;
    case Or:
    case Addu:
    case Daddu: return rt == 0 ? Move : id;
    case Nor: return rt == 0 ? Not : id;
    case Bgezal: return rs == 0 ? Bal : id;
    default: return id;
    }
}

} // namespace

// Nothing here turns the aliases back on, so this should run before the first instruction that
// needs its plain id is built.
void disable_pseudo_instructions() { g_pseudo_forms.store(false, std::memory_order_relaxed); }

std::string_view mnemonic(InstrId id) { return detail::info(id).mnemonic; }

// The id is worked out from the parameter, not from word_, so it does not depend on the order in
// which the members are declared.
Instruction::Instruction(uint32_t word, uint32_t vram)
    : word_(word), vram_(vram), id_(pseudo_form(word, decode_plain(word))) {}

// Gives 0 for instructions without an encoded target, register jumps among them.
uint32_t Instruction::target() const {
    switch (detail::info(id_).layout) {
    case detail::Layout::Jump: {
        // A jump keeps the top four address bits of its delay slot, not its own: at 0x8FFFFFFC the
        // region is 0x90000000. An address of 0 is taken as unknown and the region as 0x80000000.
        const uint32_t region = vram_ == 0 ? 0x80000000u : (vram_ + 4) & 0xF0000000u;
        return region + ((word_ & 0x03FFFFFFu) << 2);
    }
    case detail::Layout::Branch:
    case detail::Layout::RsBranch:
    case detail::Layout::RsRtBranch:
    case detail::Layout::CopBranch:
        // The offset counts words from the delay slot. With 0xFFFF at 0x80000400 it is -1, so the
        // sum is 0x80000404 - 4, the branch itself. Shifting and adding as unsigned lets negative
        // offsets wrap correctly.
        return vram_ + 4 + (static_cast<uint32_t>(static_cast<int16_t>(immediate())) << 2);
    default: return 0;
    }
}

// These three look up the reported id, so an alias such as Move or B answers from its own row, not
// from that of the plain instruction it replaced.
bool Instruction::is_branch() const { return detail::info(id_).properties & detail::IsBranch; }
bool Instruction::writes_rt() const { return detail::info(id_).properties & detail::WritesRt; }
bool Instruction::writes_rd() const { return detail::info(id_).properties & detail::WritesRd; }

} // namespace N64Vesk
