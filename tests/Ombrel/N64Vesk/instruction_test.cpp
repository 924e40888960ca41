#include "N64Vesk/instruction.h"

#include <platform/process.h>
#include <test_support/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <vector>

namespace N64Vesk {
namespace {

constexpr uint32_t kSweepBase = 0x80000000;

// Words covering every primary opcode, every SPECIAL, REGIMM, COP0 and COP1 function and the
// coprocessor moves and branches, with random operands. Each operand field is zeroed half of
// the time so that the forms which require zero fields are met as often as the invalid ones.
std::vector<uint32_t> sweep_words() {
    struct Template {
        uint32_t fixed;
        uint32_t free;
    };
    std::vector<Template> templates;
    for (uint32_t op = 0; op < 64; ++op)
        templates.push_back({op << 26, 0x03FFFFFF});
    for (uint32_t f = 0; f < 64; ++f)
        templates.push_back({f, 0x03FFFFC0});
    for (uint32_t rt = 0; rt < 32; ++rt)
        templates.push_back({(1u << 26) | (rt << 16), 0x03E0FFFF});
    for (uint32_t op = 16; op <= 18; ++op) {
        for (uint32_t rs = 0; rs < 32; ++rs)
            templates.push_back({(op << 26) | (rs << 21), 0x001FFFFF});
        for (uint32_t rt = 0; rt < 32; ++rt)
            templates.push_back({(op << 26) | (8u << 21) | (rt << 16), 0x0000FFFF});
    }
    for (uint32_t f = 0; f < 64; ++f)
        templates.push_back({(16u << 26) | (1u << 25) | f, 0x01FFFFC0});
    for (uint32_t fmt : {16u, 17u, 20u, 21u})
        for (uint32_t f = 0; f < 64; ++f)
            templates.push_back({(17u << 26) | (fmt << 21) | f, 0x001FFFC0});

    std::mt19937 random(0x4300);
    std::vector<uint32_t> words;
    for (const Template& t : templates) {
        for (int i = 0; i < 24; ++i) {
            uint32_t operands = random() & t.free;
            for (int shift : {6, 11, 16, 21})
                if (random() & 1)
                    operands &= ~(31u << shift);
            if (random() % 4 == 0)
                operands &= ~0xFFFFu;
            words.push_back(t.fixed | operands);
        }
    }
    return words;
}

// The reference's text for each word, in its plain-instruction form.
std::vector<std::string> reference_texts(const std::vector<uint32_t>& words) {
    test_support::TempDir dir;
    const std::filesystem::path file = dir / "words.bin";
    {
        std::ofstream out(file, std::ios::binary);
        for (uint32_t w : words) {
            const char bytes[4] = {char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
            out.write(bytes, 4);
        }
    }
    const platform::ProcessResult result = platform::run_process(
        {MIPS_OBJDUMP, "-D", "-z", "-b", "binary", "-m", "mips:4300", "-EB", "-M", "no-aliases",
         "--adjust-vma=0x80000000", file.string()});
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 0);
    std::vector<std::string> texts(words.size());
    const std::regex line(R"(^\s*([0-9a-f]+):\t[0-9a-f]{8} \t(.*)$)");
    std::istringstream stream(result.output);
    std::string text;
    while (std::getline(stream, text)) {
        std::smatch match;
        if (!std::regex_match(text, match, line))
            continue;
        const size_t index = (std::stoul(match[1].str(), nullptr, 16) - kSweepBase) / 4;
        if (index < texts.size())
            texts[index] = match[2].str();
    }
    return texts;
}

// Inserts "zero" as the second operand: "dneg\tt4,a1" -> "dsub\tt4,zero,a1".
std::string with_zero_source(const std::string& plain, const std::string& reference) {
    const std::string operands = reference.substr(reference.find('\t') + 1);
    const size_t comma = operands.find(',');
    return plain + "\t" + operands.substr(0, comma) + ",zero" + operands.substr(comma);
}

// objdump's text rewritten to what the decoder reports. Undefined words, generic coprocessor
// operations and what the VR4300 lacks (jalx, wait) are no instruction; the zero word is nop
// and beq zero,zero is b. objdump keeps a few aliases even without aliases: of these only
// negu is a form the decoder reports, so dnegu, neg, dneg and dli become their instructions.
std::string expected_text(uint32_t word, const std::string& reference) {
    const std::string mnemonic = reference.substr(0, reference.find('\t'));
    if (mnemonic == ".word" || mnemonic == "c0" || mnemonic == "c1" || mnemonic == "c2" || mnemonic == "jalx" ||
        mnemonic == "wait")
        return "INVALID";
    if (word == 0)
        return "nop";
    if (reference.rfind("beq\tzero,zero,", 0) == 0)
        return "b\t" + reference.substr(14);
    if (mnemonic == "dnegu")
        return with_zero_source("dsubu", reference);
    if (mnemonic == "neg")
        return with_zero_source("sub", reference);
    if (mnemonic == "dneg")
        return with_zero_source("dsub", reference);
    if (mnemonic == "dli")
        return with_zero_source("ori", reference);
    return reference;
}

TEST(InstructionDecoder, AgreesWithObjdumpOverTheSweep) {
    disable_pseudo_instructions();
    const std::vector<uint32_t> words = sweep_words();
    const std::vector<std::string> reference = reference_texts(words);
    std::map<std::string, int> seen;
    int mismatches = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        ASSERT_FALSE(reference[i].empty()) << "no reference line for word " << i;
        const Instruction instruction(words[i], kSweepBase + 4 * uint32_t(i));
        const std::string expected = expected_text(words[i], reference[i]);
        const std::string actual = instruction.id() == InstrId::Invalid ? "INVALID" : instruction.disassemble();
        ++seen[std::string(mnemonic(instruction.id()))];
        if (actual != expected && ++mismatches <= 40)
            ADD_FAILURE() << std::hex << "word 0x" << words[i] << ": decoder \"" << actual << "\", objdump \""
                          << reference[i] << "\"";
    }
    EXPECT_EQ(mismatches, 0);
    // Every identifier other than the pseudo forms that were switched off was met.
    for (size_t id = 0; id < size_t(InstrId::Count); ++id) {
        const InstrId instr = InstrId(id);
        if (instr == InstrId::Beqz || instr == InstrId::Bnez || instr == InstrId::Move || instr == InstrId::Not ||
            instr == InstrId::Bal)
            continue;
        EXPECT_TRUE(seen.count(std::string(mnemonic(instr)))) << mnemonic(instr) << " never decoded";
    }
}

TEST(InstructionDecoder, PseudoFormsAfterSwitchingThemOff) {
    disable_pseudo_instructions();
    const struct {
        uint32_t word;
        InstrId id;
    } cases[] = {
        {0x00000000, InstrId::Nop},    {0x10000004, InstrId::B},      {0x00051023, InstrId::Negu},
        {0x10800004, InstrId::Beq},    {0x14800004, InstrId::Bne},    {0x00a01025, InstrId::Or},
        {0x00a01021, InstrId::Addu},   {0x00a0102d, InstrId::Daddu},  {0x00a01027, InstrId::Nor},
        {0x04110004, InstrId::Bgezal}, {0x0005102f, InstrId::Dsubu},  {0x00000040, InstrId::Sll},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Instruction(c.word, 0x80000000).id(), c.id) << std::hex << c.word;
}

TEST(InstructionDecoder, Targets) {
    const struct {
        uint32_t word;
        uint32_t vram;
        uint32_t target;
    } cases[] = {
        {0x0c000400, 0x80001230, 0x80001000},  // jal in the 0x8 region
        {0x08000001, 0x00000000, 0x80000004},  // j at vram 0 uses the 0x80000000 region
        {0x08000001, 0x8FFFFFFC, 0x90000004},  // region of the delay slot, not of the jump
        {0x08000001, 0x00400000, 0x00000004},
        {0x1000ffff, 0x80000100, 0x80000100},  // b to itself
        {0x1485fffe, 0x80000100, 0x800000fc},  // backward bne
        {0x45010004, 0x80000100, 0x80000114},  // bc1t
        {0x04118000, 0x80020000, 0x80000004},  // bgezal with the most negative offset
        {0x03e00008, 0x80000100, 0},           // jr has none
    };
    for (const auto& c : cases)
        EXPECT_EQ(Instruction(c.word, c.vram).target(), c.target) << std::hex << c.word;
    EXPECT_EQ(Instruction(0x10000004, 0x80000100).disassemble("L_80000114"), "b\tL_80000114");
    EXPECT_EQ(Instruction(0x0c000400, 0x80000100).disassemble("0x80001000"), "jal\t0x80001000");
}

TEST(InstructionDecoder, BranchAndWrittenRegisterProperties) {
    disable_pseudo_instructions();
    enum : int { None = 0, Rt = 1, Rd = 2, Branch = 4 };
    const struct {
        uint32_t word;
        int properties;
    } cases[] = {
        {0x8fa20010, Rt},      // lw
        {0x80a20001, Rt},      // lb
        {0xdfa20010, Rt},      // ld
        {0xc3a20010, Rt},      // ll
        {0xe3a20010, Rt},      // sc reports success in rt
        {0xafa20010, None},    // sw
        {0xc7a20010, None},    // lwc1 writes an FPR
        {0x2402ffff, Rt},      // addiu
        {0x3042ffff, Rt},      // andi
        {0x3c028000, Rt},      // lui
        {0x00851021, Rd},      // addu
        {0x00021080, Rd},      // sll
        {0x0085102a, Rd},      // slt
        {0x00001010, Rd},      // mfhi
        {0x00051023, Rd},      // negu
        {0x0080f809, Rd},      // jalr
        {0x00850018, None},    // mult
        {0x00800011, None},    // mthi
        {0x40026000, Rt},      // mfc0
        {0x40826000, None},    // mtc0
        {0x44020800, Rt},      // mfc1
        {0x4442f800, Rt},      // cfc1
        {0x44820800, None},    // mtc1
        {0x48020800, Rt},      // mfc2
        {0x46020800, None},    // add.s
        {0x10850004, Branch},  // beq
        {0x10000004, Branch},  // b
        {0x50850004, Branch},  // beql
        {0x04110004, Branch},  // bgezal
        {0x04130004, Branch},  // bgezall
        {0x41000004, Branch},  // bc0f
        {0x45030004, Branch},  // bc1tl
        {0x08000400, None},    // j
        {0x0c000400, None},    // jal
        {0x03e00008, None},    // jr
    };
    for (const auto& c : cases) {
        const Instruction instruction(c.word, 0x80000000);
        ASSERT_NE(instruction.id(), InstrId::Invalid) << std::hex << c.word;
        EXPECT_EQ(instruction.writes_rt(), (c.properties & Rt) != 0) << instruction.disassemble();
        EXPECT_EQ(instruction.writes_rd(), (c.properties & Rd) != 0) << instruction.disassemble();
        EXPECT_EQ(instruction.is_branch(), (c.properties & Branch) != 0) << instruction.disassemble();
    }
}

TEST(InstructionDecoder, FieldsAreTheRawBits) {
    const Instruction lw(0x8fa2fff0, 0x80000010);  // lw v0,-16(sp)
    EXPECT_EQ(lw.rs(), 29u);
    EXPECT_EQ(lw.rt(), 2u);
    EXPECT_EQ(lw.immediate(), 0xfff0);
    EXPECT_EQ(lw.vram(), 0x80000010u);
    const Instruction add_s(0x46041880, 0);  // add.s $f2,$f3,$f4
    EXPECT_EQ(add_s.fd(), 2u);
    EXPECT_EQ(add_s.fs(), 3u);
    EXPECT_EQ(add_s.ft(), 4u);
    EXPECT_EQ(Instruction(0x4442f800, 0).cop_register(), 31u);  // cfc1 v0,$31
    EXPECT_EQ(Instruction(0x000210c0, 0).sa(), 3u);             // sll v0,v0,3
}

} // namespace
} // namespace N64Vesk
