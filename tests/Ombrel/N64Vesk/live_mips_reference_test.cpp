// The live generator's code against a MIPS CPU: each instruction runs on the same operand
// triples under qemu-mips (a small harness, see fixtures/arithmetic_harness.c) and natively.
// Left out: division by zero and overflow (undefined on the CPU, fixed rules here), round.w
// (halfway cases away from zero here, to even on the CPU), NaN and out-of-range conversions, and
// mov.s, which copies the whole 64-bit slot (in 32-bit FPU mode mov.s $f30,$f16 also copies $f17
// into $f31, which the CPU leaves alone).
#include "live_fixture.h"
#include "platform/process.h"

#include <bit>
#include <cfenv>
#include <fmt/format.h>
#include <random>
#include <sstream>

namespace N64Vesk::test {
namespace {

using I = InstrId;

// The form decides how operands are placed in registers or memory, which test operands are used
// and how the result is printed. A new form needs a branch in each of these places.
enum class Form { RType, MulDiv, Load, Store, ToWordS, ToWordD, ArithS, ArithD };

struct Op {
    // Passed to the harness as its instruction selector, and also used to choose the memory offset
    // step, so it must match the instruction in id.
    const char* name;
    I id;
    Form form;
};

using Triple = std::array<uint32_t, 3>;

// Puts all operand sets on one command line, so an instruction costs one emulator process rather
// than one per case. The harness is expected to print one line per set, in the same order. The
// template serves both the 32-bit triples and the 64-bit pairs.
template <typename Operands>
std::vector<std::string> run_on_mips(const char* qemu, const char* harness, const char* name, const std::vector<Operands>& operands) {
    std::vector<std::string> command = {qemu, harness, name};
    for (const Operands& t : operands)
        for (auto v : t) command.push_back(fmt::format("{:#x}", v));
    const platform::ProcessResult result = platform::run_process(command);
    // A failed process is reported but the lines are still returned, perhaps too few. Callers must
    // compare the count with their operands before indexing.
    EXPECT_TRUE(result.started && result.exit_code == 0) << name;
    std::vector<std::string> lines;
    std::istringstream stream(result.output);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

constexpr uint32_t kMemory = 0x80000100;

// Runs one integer instruction: r2 := x op y (shifts: x shifted by y); HI into r2 and LO into
// r3; or a load or store of r5 (holding x) at kMemory + y, in memory holding 81 92 a3 ... f0.
void run_integer(Guest& guest, I id, Form form, uint64_t x, uint64_t y) {
    uint8_t pattern[16];
    // The sum is cut to 8 bits: byte 0 is 0x81, byte 7 is 0xF8, byte 8 wraps to 0x09 and byte 15
    // is 0x80. The bytes all differ, so a wrong address shows, and both signs occur, so signed and
    // unsigned loads can be told apart.
    for (int i = 0; i < 16; ++i) pattern[i] = uint8_t(0x81 + 0x11 * i);
    vesk::copy_to_guest(guest.base(), kMemory, pattern, sizeof(pattern));
    CpuContext& ctx = guest.ctx;
    Body body;
    switch (form) {
    case Form::RType:
        ctx.gpr[4] = x;
        ctx.gpr[5] = y;
        body = [&](LiveGenerator& g) {
            // Variable shifts take the value from rt and the count from rs, the reverse of the
            // other rows. Swapping the two register numbers keeps x as the value and y as the
            // count for every instruction.
            const bool shift = binary_ops.at(id).inputs[0] == OperandKind::Rt;
            emit_row(g, id, shift ? r_fields(2, 5, 4) : r_fields(2, 4, 5));
        };
        break;
    case Form::MulDiv:
        ctx.gpr[4] = x;
        ctx.gpr[5] = y;
        body = [&](LiveGenerator& g) {
            g.muldiv(id, 4, 5);
            emit_row(g, I::Mfhi, r_fields(2, 0, 0));
            emit_row(g, I::Mflo, r_fields(3, 0, 0));
        };
        break;
    case Form::Load:
    case Form::Store:
        ctx.gpr[4] = vesk::sign_extend(kMemory);
        // Loads get x in r5 as well, because lwl, lwr, ldl and ldr replace part of the register
        // and keep the rest of its old value.
        ctx.gpr[5] = x;
        body = [&](LiveGenerator& g) { emit_row(g, id, i_fields(5, 4, uint16_t(y))); };
        break;
    // FAIL returns from this function, so run_one is not called with an empty body.
    default: FAIL() << "not an integer form";
    }
    EXPECT_TRUE(run_one(guest, body));
}

std::string run_translated(const Op& op, const Triple& t) {
    const auto [x, y, z] = t;
    Guest guest;
    CpuContext& ctx = guest.ctx;
    auto word = [](uint64_t v) {
        // The 32-bit harness can show only the low word, so the upper half of the register is
        // checked here before it is dropped.
        EXPECT_EQ(v, vesk::sign_extend(uint32_t(v))) << "a 32-bit result is kept sign-extended";
        return uint32_t(v);
    };
    const uint8_t* m = guest.base();
    switch (op.form) {
    case Form::RType:
    case Form::MulDiv:
    case Form::Load:
    case Form::Store:
        // For loads and stores y is a small offset that goes into the immediate field, so it is
        // passed as it is. In the other forms it is a register value and is sign-extended like x.
        run_integer(guest, op.id, op.form, vesk::sign_extend(x), op.form == Form::Load || op.form == Form::Store ? y : vesk::sign_extend(y));
        if (op.form == Form::RType) return fmt::format("{:08x}", word(ctx.gpr[2]));
        if (op.form == Form::MulDiv) return fmt::format("{:08x} {:08x}", word(ctx.gpr[2]), word(ctx.gpr[3]));
        if (op.form == Form::Load) return fmt::format("{:08x}", word(ctx.gpr[5]));
        // Prints all 16 bytes of the pattern, not just the stored ones, so a store that also
        // changes its neighbours is caught.
        return fmt::format("{:08x} {:08x} {:08x} {:08x}", vesk::load_u32(m, kMemory), vesk::load_u32(m, kMemory + 4),
                           vesk::load_u32(m, kMemory + 8), vesk::load_u32(m, kMemory + 12));
    default: break;
    }
    // Floating point, in rounding mode x.
    ctx.gpr[6] = x;
    if (op.form == Form::ToWordS) ctx.fpr[2].u32 = y;
    // Adding z gives the double its own value: 2.5 and 0.25 make 2.75. The harness has to build
    // its operand in the same way for the results to agree.
    if (op.form == Form::ToWordD) ctx.fpr[2].d = double(std::bit_cast<float>(y)) + double(std::bit_cast<float>(z));
    if (op.form == Form::ArithS) {
        ctx.fpr[2].u32 = y;
        ctx.fpr[4].u32 = z;
    }
    if (op.form == Form::ArithD) {
        // Dividing by 3.0 fills the low bits of the double, which a converted float would leave
        // zero, so the operations have something to round. This runs before the generated code
        // changes the rounding mode.
        ctx.fpr[2].d = double(std::bit_cast<float>(y)) / 3.0;
        ctx.fpr[4].d = double(std::bit_cast<float>(z));
    }
    const bool ok = run_one(guest, [&](LiveGenerator& g) {
        // The mode must be set inside the same generated function, ahead of the instruction under
        // test.
        g.cop1_cs_write(6);
        emit_row(g, op.id, f_fields(0, 2, 4));
    });
    // The code above ran in rounding mode x. Going back to nearest keeps the next case's operand
    // setup, such as the division by 3.0, independent of this one.
    std::fesetround(FE_TONEAREST);
    EXPECT_TRUE(ok);
    // The high word comes first, in the order of the harness output.
    if (op.form == Form::ArithD) return fmt::format("{:08x} {:08x}", uint32_t(ctx.fpr[0].u64 >> 32), uint32_t(ctx.fpr[0].u64));
    return fmt::format("{:08x}", ctx.fpr[0].u32);
}

std::vector<Triple> integer_pairs(bool nonzero_divisor) {
    // Every edge value is paired with every other and itself, 121 pairs, and 24 random ones
    // follow. 31 and 33 test shift counts: only the low five bits count, so 33 shifts by 1.
    const uint32_t edges[] = {0, 1, 2, 31, 33, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678, 0xFFFF8000, 0xFFFFFFF9};
    std::vector<Triple> triples;
    for (uint32_t a : edges)
        for (uint32_t b : edges) triples.push_back({a, b, 0});
    // A fixed seed gives the same operands on every run, so a failure can be repeated.
    std::mt19937 random(2026);
    for (int i = 0; i < 24; ++i) triples.push_back({uint32_t(random()), uint32_t(random()), 0});
    if (nonzero_divisor) std::erase_if(triples, [](const Triple& t) { return t[1] == 0; });
    return triples;
}

std::vector<Triple> memory_offsets(uint32_t step) {
    std::vector<Triple> triples;
    // The step is the access size for aligned instructions, which keeps each access aligned and
    // within the 16 bytes. Step 1 gives 16 offsets, so lwl and the like meet every position in a
    // word.
    for (uint32_t offset = 0; offset < 16; offset += step) triples.push_back({0x0123CDEF, offset, 0});
    return triples;
}

std::vector<Triple> rounding_cases(bool two_operands) {
    const float values[] = {2.5f, -2.5f, 1.5f, -1.5f, 0.5f, 3.7f, -3.7f, 1e9f, 123456.78f, -0.4f, 0.1f, 16777216.0f};
    const float seconds[] = {3.0f, 0.2f, -7.0f, 1e-3f, 1.0f};
    std::vector<Triple> triples;
    // Goes through the four rounding modes with 12 values each: 48 triples for a conversion, 240
    // with the five second operands. The positive and negative fractions make the modes give
    // different integers; 2.5 becomes 2 or 3.
    for (uint32_t mode = 0; mode < 4; ++mode)
        for (float v : values)
            for (float w : two_operands ? std::vector<float>(std::begin(seconds), std::end(seconds)) : std::vector<float>{0.25f})
                triples.push_back({mode, std::bit_cast<uint32_t>(v), std::bit_cast<uint32_t>(w)});
    return triples;
}

TEST(LiveMipsReference, InstructionsComputeWhatTheMipsCpuComputes) {
    const Op ops[] = {
        {"addu", I::Addu, Form::RType},       {"subu", I::Subu, Form::RType},     {"and", I::And, Form::RType},
        {"or", I::Or, Form::RType},           {"xor", I::Xor, Form::RType},       {"nor", I::Nor, Form::RType},
        {"slt", I::Slt, Form::RType},         {"sltu", I::Sltu, Form::RType},     {"sllv", I::Sllv, Form::RType},
        {"srlv", I::Srlv, Form::RType},      {"srav", I::Srav, Form::RType},    {"mult", I::Mult, Form::MulDiv},
        {"multu", I::Multu, Form::MulDiv},    {"div", I::Div, Form::MulDiv},      {"divu", I::Divu, Form::MulDiv},
        {"lb", I::Lb, Form::Load},            {"lbu", I::Lbu, Form::Load},        {"lh", I::Lh, Form::Load},
        {"lhu", I::Lhu, Form::Load},          {"lw", I::Lw, Form::Load},          {"lwl", I::Lwl, Form::Load},
        {"lwr", I::Lwr, Form::Load},          {"sb", I::Sb, Form::Store},         {"sh", I::Sh, Form::Store},
        {"sw", I::Sw, Form::Store},           {"swl", I::Swl, Form::Store},       {"swr", I::Swr, Form::Store},
        {"cvt.w.s", I::CvtWS, Form::ToWordS}, {"trunc.w.s", I::TruncWS, Form::ToWordS},
        {"ceil.w.s", I::CeilWS, Form::ToWordS}, {"floor.w.s", I::FloorWS, Form::ToWordS},
        {"cvt.w.d", I::CvtWD, Form::ToWordD}, {"trunc.w.d", I::TruncWD, Form::ToWordD},
        {"add.s", I::AddS, Form::ArithS},     {"sub.s", I::SubS, Form::ArithS},   {"mul.s", I::MulS, Form::ArithS},
        {"div.s", I::DivS, Form::ArithS},     {"add.d", I::AddD, Form::ArithD},   {"mul.d", I::MulD, Form::ArithD},
        {"div.d", I::DivD, Form::ArithD},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        std::vector<Triple> triples;
        switch (op.form) {
        case Form::RType: triples = integer_pairs(false); break;
        // Zero divisors are removed for the two divisions only; the multiplications keep zero as
        // an operand.
        case Form::MulDiv: triples = integer_pairs(op.id == I::Div || op.id == I::Divu); break;
        case Form::Load: case Form::Store: {
            const std::string name = op.name;
            // Halfword instructions step by 2 and whole words by 4. The byte and partial-word
            // instructions fall to 1, as they accept any address.
            triples = memory_offsets(name == "lh" || name == "lhu" || name == "sh" ? 2 : name == "lw" || name == "sw" ? 4 : 1);
            break;
        }
        case Form::ToWordS: case Form::ToWordD: triples = rounding_cases(false); break;
        case Form::ArithS: case Form::ArithD: triples = rounding_cases(true); break;
        }
        const std::vector<std::string> expected = run_on_mips(QEMU_MIPS, MIPS_ARITHMETIC_HARNESS, op.name, triples);
        // ASSERT stops here if the harness gave fewer or more lines, because the loop below
        // indexes both lists together.
        ASSERT_EQ(expected.size(), triples.size());
        for (size_t i = 0; i < triples.size(); ++i) {
            SCOPED_TRACE(testing::Message() << std::hex << triples[i][0] << " " << triples[i][1] << " " << triples[i][2]);
            EXPECT_EQ(run_translated(op, triples[i]), expected[i]);
        }
    }
}

// 64-bit instructions, and 32-bit ones on sign-extended registers, under qemu-mips64.
using Pair = std::array<uint64_t, 2>;

struct Op64 {
    const char* name;
    I id;
    Form form;
    // When set, operands are narrowed to 32 bits and sign-extended. MIPS64 leaves the result of
    // 32-bit instructions such as addu or srav undefined for other register values, so a
    // comparison would mean nothing there.
    bool word_inputs;  // operands are sign-extended 32-bit values
};

std::string run_translated64(const Op64& op, const Pair& p) {
    Guest guest;
    // Operands are passed at full width. The results are also printed at full width, so a wrong
    // upper half shows up as a difference and needs no separate check.
    run_integer(guest, op.id, op.form, p[0], p[1]);
    const CpuContext& ctx = guest.ctx;
    switch (op.form) {
    case Form::RType: return fmt::format("{:016x}", ctx.gpr[2]);
    case Form::MulDiv: return fmt::format("{:016x} {:016x}", ctx.gpr[2], ctx.gpr[3]);
    case Form::Load: return fmt::format("{:016x}", ctx.gpr[5]);
    // Stores end up here, and both doublewords of the pattern are printed to show changes outside
    // the stored bytes.
    default:
        return fmt::format("{:016x} {:016x}", vesk::load_u64(guest.base(), kMemory), vesk::load_u64(guest.base(), kMemory + 8));
    }
}

std::vector<Pair> pairs64(bool word_inputs, bool nonzero_divisor) {
    // 63 and 65 lie on either side of the 6-bit limit of doubleword shift counts: 65 shifts by 1.
    // 0x100000000 has a zero low word, which shows whether a 64-bit operation drops the upper
    // half.
    const uint64_t edges[] = {0, 1, 2, 31, 33, 63, 65, 0x7FFFFFFF, 0xFFFFFFFF80000000ull, 0x7FFFFFFFFFFFFFFFull,
                              0x8000000000000000ull, ~0ull, 0x123456789ABCDEF0ull, 0xFFFFFFFFFFFFFFF9ull, 0x100000000ull};
    std::vector<Pair> pairs;
    for (uint64_t a : edges)
        for (uint64_t b : edges) pairs.push_back({a, b});
    std::mt19937_64 random(64);
    for (int i = 0; i < 24; ++i) pairs.push_back({random(), random()});
    // Applied to the random pairs as well as the edges. Some edges then coincide, so the list may
    // hold duplicates, which only repeat a case.
    if (word_inputs)
        for (Pair& p : pairs) p = {vesk::sign_extend(uint32_t(p[0])), vesk::sign_extend(uint32_t(p[1]))};
    // Comes after the narrowing, which can itself make a divisor zero: 0x100000000 becomes 0.
    if (nonzero_divisor) std::erase_if(pairs, [](const Pair& p) { return p[1] == 0; });
    return pairs;
}

TEST(LiveMipsReference, DoublewordInstructionsComputeWhatTheMips64CpuComputes) {
    const Op64 ops[] = {
        {"daddu", I::Daddu, Form::RType, false},  {"dsubu", I::Dsubu, Form::RType, false},
        {"dsllv", I::Dsllv, Form::RType, false},  {"dsrlv", I::Dsrlv, Form::RType, false},
        {"dsrav", I::Dsrav, Form::RType, false},  {"slt", I::Slt, Form::RType, false},
        {"sltu", I::Sltu, Form::RType, false},    {"addu", I::Addu, Form::RType, true},
        {"sllv", I::Sllv, Form::RType, true},     {"srlv", I::Srlv, Form::RType, true},
        {"srav", I::Srav, Form::RType, true},     {"dmult", I::Dmult, Form::MulDiv, false},
        {"dmultu", I::Dmultu, Form::MulDiv, false}, {"mult", I::Mult, Form::MulDiv, true},
        {"multu", I::Multu, Form::MulDiv, true},  {"ddiv", I::Ddiv, Form::MulDiv, false},
        {"ddivu", I::Ddivu, Form::MulDiv, false}, {"ld", I::Ld, Form::Load, false},
        {"ldl", I::Ldl, Form::Load, false},       {"ldr", I::Ldr, Form::Load, false},
        {"lw", I::Lw, Form::Load, false},         {"lwu", I::Lwu, Form::Load, false},
        // 32-bit code keeps registers sign-extended; on such values both partial-word rules agree.
        {"lwl", I::Lwl, Form::Load, true},        {"lwr", I::Lwr, Form::Load, true},
        {"sd", I::Sd, Form::Store, false},        {"sdl", I::Sdl, Form::Store, false},
        {"sdr", I::Sdr, Form::Store, false},
    };
    for (const Op64& op : ops) {
        SCOPED_TRACE(op.name);
        std::vector<Pair> pairs;
        if (op.form == Form::Load || op.form == Form::Store) {
            const std::string name = op.name;
            // Doubleword accesses use offsets 0 and 8, word accesses 0, 4, 8 and 12, and the
            // partial ones all 16.
            const uint32_t step = name == "ld" || name == "sd" ? 8 : name == "lw" || name == "lwu" ? 4 : 1;
            // The top bit is clear in the first value and set in the second, while their low words
            // have the opposite signs. Narrowed to words they therefore still give one negative
            // and one positive value.
            for (uint64_t value : {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull})
                for (uint32_t offset = 0; offset < 16; offset += step)
                    pairs.push_back({op.word_inputs ? vesk::sign_extend(uint32_t(value)) : value, offset});
        } else {
            // Only the doubleword divisions are in this table, so they alone need zero divisors
            // removed.
            pairs = pairs64(op.word_inputs, op.id == I::Ddiv || op.id == I::Ddivu);
        }
        const std::vector<std::string> expected = run_on_mips(QEMU_MIPS64, MIPS_ARITHMETIC_HARNESS64, op.name, pairs);
        // As in the 32-bit test, the counts must match before the lines are paired with their
        // operands.
        ASSERT_EQ(expected.size(), pairs.size());
        for (size_t i = 0; i < pairs.size(); ++i) {
            SCOPED_TRACE(testing::Message() << std::hex << pairs[i][0] << " " << pairs[i][1]);
            EXPECT_EQ(run_translated64(op, pairs[i]), expected[i]);
        }
    }
}

} // namespace
} // namespace N64Vesk::test
