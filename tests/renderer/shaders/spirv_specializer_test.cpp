// The SPIR-V specializer over small modules assembled by spirv-as. Every module written keeps
// its numeric ids, so an expected result is itself written as assembly and compared word for
// word; every specialised module must also pass spirv-val.

#include "tolvo/spirv_specializer.h"
#include "tolvo_spirv_specializer_tests_shaders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Tolvo::SpirvSpecializationConstant;
using Tolvo::SpirvSpecializer;

// The process id keeps test processes running side by side from overwriting each other's files.
// Within one process a suffix always gives the same path, so each helper reads or checks its file
// before the next call reuses it.
std::string scratchPath(const char *suffix) {
    return testing::TempDir() + "spirv_specializer_" + std::to_string(getpid()) + suffix;
}

// Goes through files because the assembler is a separate program.
std::vector<uint32_t> assemble(const std::string &text) {
    const std::string source = scratchPath(".spvasm");
    const std::string binary = scratchPath(".spv");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the assembler opens it.
    std::ofstream(source) << text;
    // Preserving numeric ids makes %10 in the text become id 10 in the binary. Otherwise the
    // assembler could number the ids afresh, and input and expected modules would no longer match
    // word for word.
    const std::string command = std::string(SPIRV_AS) + " --preserve-numeric-ids --target-env spv1.0 -o " + binary +
                                " " + source;
    EXPECT_EQ(std::system(command.c_str()), 0) << text;
    std::ifstream in(binary, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// The instructions as text, ids as numbers, for comparisons that read well when they fail.
std::string disassemble(const std::vector<uint32_t> &words) {
    const std::string binary = scratchPath("_dis.spv");
    const std::string text = scratchPath("_dis.spvasm");
    std::ofstream(binary, std::ios::binary).write(reinterpret_cast<const char *>(words.data()),
                                                  std::streamsize(words.size() * 4));
    // Raw ids print as numbers instead of friendly names, and the header is left out because the
    // test compares it separately.
    const std::string command =
        std::string(SPIRV_DIS) + " --no-header --raw-id --no-color -o " + text + " " + binary;
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(text);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool validates(const std::vector<uint32_t> &words) {
    const std::string binary = scratchPath("_out.spv");
    std::ofstream(binary, std::ios::binary).write(reinterpret_cast<const char *>(words.data()),
                                                  std::streamsize(words.size() * 4));
    // Validates against the Vulkan rules, which are stricter than those of plain SPIR-V. The
    // validator exits with 0 only for a valid module.
    const std::string command = std::string(SPIRV_VAL) + " --target-env vulkan1.2 " + binary;
    return std::system(command.c_str()) == 0;
}

// The Int64 capability is there for the cases with a 64-bit constant; the other cases carry it
// unused.
const std::string prelude = R"(
OpCapability Shader
OpCapability Int64
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main"
OpExecutionMode %1 OriginUpperLeft
)";

// %10 is SpecId 0; %11 the first integer OpConstant (7); %21 a function variable.
const std::string types = R"(
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%4 = OpTypeInt 32 0
%5 = OpTypeBool
%6 = OpTypeInt 64 0
%12 = OpTypePointer Function %4
)";

// %20 labels the entry block, so a body starts inside that block and must end it with a terminator
// of its own. A phi that names %20 as predecessor means a branch straight from here.
const std::string functionStart = R"(
%1 = OpFunction %2 None %3
%20 = OpLabel
%21 = OpVariable %12 Function
)";

// The order of the parts is the section order SPIR-V demands: decorations before types and
// constants, and those before functions. A body brings its own blocks but not OpFunctionEnd, which
// is added here.
std::string module(const std::string &decorations, const std::string &constants, const std::string &body) {
    return prelude + decorations + types + constants + functionStart + body + "OpFunctionEnd\n";
}

// Expected modules leave this decoration out: once the constant is patched, its SpecId has to go
// too, as it may only decorate a specialization constant.
const std::string specId0 = "OpDecorate %10 SpecId 0\n";
const std::string specConstant = "%10 = OpSpecConstant %4 0\n%11 = OpConstant %4 7\n";
// What specConstant becomes after patching: the same id and type, but an ordinary OpConstant with
// the new value. patched(5) gives %10 the value 5 and leaves %11 at 7.
std::string patched(uint32_t value) {
    return "%10 = OpConstant %4 " + std::to_string(value) + "\n%11 = OpConstant %4 7\n";
}

// True leaves through its own return; false joins the merge block.
const std::string ifElse = R"(
%22 = OpIEqual %5 %10 %11
OpSelectionMerge %24 None
OpBranchConditional %22 %23 %25
%23 = OpLabel
OpStore %21 %11
OpReturn
%25 = OpLabel
%26 = OpIAdd %4 %10 %11
OpStore %21 %26
OpBranch %24
%24 = OpLabel
OpReturn
)";

// %24 is reached straight from %20 with the value %11, or through %23 with %26. Giving %10 the
// value 5 makes the comparison with 7 false, so %23 is deleted and the phi must lose its second
// pair.
const std::string phiJoin = R"(
%22 = OpIEqual %5 %10 %11
OpSelectionMerge %24 None
OpBranchConditional %22 %23 %24
%23 = OpLabel
%26 = OpIAdd %4 %10 %11
OpBranch %24
%24 = OpLabel
%27 = OpPhi %4 %11 %20 %26 %23
OpStore %21 %27
OpReturn
)";

// Value 1 goes to %31, value 2 to %32 and anything else to the default %30. Only %30 and %31 store
// to %21, so choosing %32 leaves that variable without a store.
const std::string switchBody = R"(
OpSelectionMerge %24 None
OpSwitch %10 %30 1 %31 2 %32
%30 = OpLabel
OpStore %21 %11
OpBranch %24
%31 = OpLabel
OpStore %21 %10
OpBranch %24
%32 = OpLabel
OpBranch %24
%24 = OpLabel
OpReturn
)";

// Describes one run: the module, the values to patch in and whether to optimise. An empty expected
// text means that failure is wanted, and message must match even on success, where it is empty.
struct Case {
    const char *name;
    std::string input;
    std::vector<SpirvSpecializationConstant> constants;
    bool optimize;
    std::string expected; // assembly of the result, or empty when the call fails
    std::string message;  // exact text on standard error
};

// Giving SpecId 0 twice fails because the first value already turned the constant into an
// OpConstant, opcode 43, which can't be patched again. A 64-bit constant takes its low word first:
// {1, 2} is 2 * 4294967296 + 1 = 8589934593. The loop case fails because %41 needs %43 and %43
// needs %41, so no order puts each instruction after its operands.
std::vector<Case> cases() {
    // Debug instructions that optimisation must drop and plain patching must keep; two cases use
    // the same input to show both.
    const std::string named = "OpSource HLSL 600\nOpName %1 \"main\"\n";
    // With 7 the first case compares 7 with 7, so only %23 is reachable; it returns by itself, and
    // both %25 and the merge block %24 disappear. A decided switch keeps its instruction but
    // selects on the constant %11 with the surviving block as its default, so it goes there
    // whatever the value is.
    return {
        {"TrueBranchDropsFalseAndMergeBlocks", module(specId0, specConstant, ifElse), {{0, {7}}}, true,
         module("", patched(7), "OpBranch %23\n%23 = OpLabel\nOpStore %21 %11\nOpReturn\n"), ""},
        {"FalseBranchKeepsMergeBlock", module(specId0, specConstant, ifElse), {{0, {5}}}, true,
         module("", patched(5),
                "OpBranch %25\n%25 = OpLabel\n%26 = OpIAdd %4 %10 %11\nOpStore %21 %26\nOpBranch %24\n"
                "%24 = OpLabel\nOpReturn\n"),
         ""},
        {"SpecIdMissingFromModuleIgnored", module(specId0, specConstant, ifElse), {{5, {1}}, {0, {7}}}, true,
         module("", patched(7), "OpBranch %23\n%23 = OpLabel\nOpStore %21 %11\nOpReturn\n"), ""},
        {"SpecIdTwiceFails", module(specId0, specConstant, ifElse), {{0, {7}}, {0, {7}}}, true, "",
         "Optimization error. Can't patch opCode 43.\n"},
        {"PhiLosesDeletedPredecessor", module(specId0, specConstant, phiJoin), {{0, {5}}}, true,
         module("", patched(5), "OpBranch %24\n%24 = OpLabel\n%27 = OpPhi %4 %11 %20\nOpStore %21 %27\nOpReturn\n"),
         ""},
        {"PhiKeepsBothWhenBranchStays", module("", "%10 = OpUndef %4\n%11 = OpConstant %4 7\n", phiJoin), {}, true,
         module("", "%10 = OpUndef %4\n%11 = OpConstant %4 7\n", phiJoin), ""},
        {"SwitchWithoutMatchGoesToDefault", module(specId0, specConstant, switchBody), {{0, {9}}}, true,
         module("", patched(9),
                "OpSelectionMerge %24 None\nOpSwitch %11 %30\n%30 = OpLabel\nOpStore %21 %11\nOpBranch %24\n"
                "%24 = OpLabel\nOpReturn\n"),
         ""},
        {"SwitchMatchingCaseDropsDefault", module(specId0, specConstant, switchBody), {{0, {2}}}, true,
         // The variable's last store went with the default block, and the variable with it.
         prelude + types + patched(2) +
             "%1 = OpFunction %2 None %3\n%20 = OpLabel\nOpSelectionMerge %24 None\nOpSwitch %11 %32\n"
             "%32 = OpLabel\nOpBranch %24\n%24 = OpLabel\nOpReturn\nOpFunctionEnd\n",
         ""},
        {"WithoutOptimizationOnlyConstantsPatched", module(named + specId0, specConstant, ifElse), {{0, {7}}}, false,
         module(named, patched(7), ifElse), ""},
        {"OptimizationDropsNames", module(named + specId0, specConstant, ifElse), {{0, {7}}}, true,
         module("", patched(7), "OpBranch %23\n%23 = OpLabel\nOpStore %21 %11\nOpReturn\n"), ""},
        {"SixtyFourBitConstantTakesTwoValues",
         module("OpDecorate %40 SpecId 3\n", "%40 = OpSpecConstant %6 0\n%11 = OpConstant %4 7\n",
                "OpReturn\n"),
         {{3, {1, 2}}}, false,
         module("", "%40 = OpConstant %6 8589934593\n%11 = OpConstant %4 7\n", "OpReturn\n"),
         ""},
        {"SixtyFourBitConstantWithOneValueFails",
         module("OpDecorate %40 SpecId 3\n", "%40 = OpSpecConstant %6 0\n", "OpReturn\n"), {{3, {1}}}, false, "",
         "Optimization error. Value count for specialization constant 3 differs from the expected size.\n"},
        // 0x10000 squared wraps to 0; 7 shifted by 33 shifts by 1.
        {"MultiplicationAndShiftsWrap",
         module(specId0, specConstant + "%13 = OpConstant %4 0\n%14 = OpConstant %4 33\n%15 = OpConstant %4 14\n",
                R"(%50 = OpIMul %4 %10 %10
%51 = OpIEqual %5 %50 %13
%52 = OpShiftLeftLogical %4 %11 %14
%53 = OpIEqual %5 %52 %15
%22 = OpLogicalAnd %5 %51 %53
OpSelectionMerge %24 None
OpBranchConditional %22 %23 %24
%23 = OpLabel
OpStore %21 %11
OpBranch %24
%24 = OpLabel
OpReturn
)"),
         {{0, {0x10000}}}, true,
         // The constants only the folded condition used go with it.
         module("", patched(0x10000),
                "OpBranch %23\n%23 = OpLabel\nOpStore %21 %11\nOpBranch %24\n%24 = OpLabel\nOpReturn\n"),
         ""},
        {"DivisionByConstantZeroStaysVariable",
         module(specId0, specConstant, R"(%50 = OpUDiv %4 %11 %10
%22 = OpIEqual %5 %50 %11
OpSelectionMerge %24 None
OpBranchConditional %22 %23 %24
%23 = OpLabel
OpStore %21 %50
OpBranch %24
%24 = OpLabel
OpReturn
)"),
         {{0, {0}}}, true,
         module("", patched(0), R"(%50 = OpUDiv %4 %11 %10
%22 = OpIEqual %5 %50 %11
OpSelectionMerge %24 None
OpBranchConditional %22 %23 %24
%23 = OpLabel
OpStore %21 %50
OpBranch %24
%24 = OpLabel
OpReturn
)"),
         ""},
        {"LoopPhiFailsToSort", module("", "%11 = OpConstant %4 7\n", R"(OpBranch %40
%40 = OpLabel
%41 = OpPhi %4 %11 %20 %43 %42
OpLoopMerge %44 %42 None
OpBranch %42
%42 = OpLabel
%43 = OpIAdd %4 %41 %11
%45 = OpULessThan %5 %43 %11
OpBranchConditional %45 %40 %44
%44 = OpLabel
OpReturn
)"),
         {}, true, "",
         "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly from loop "
         "operations).\n"},
        {"BooleanSpecConstantUnsupported", module("OpDecorate %10 SpecId 0\n", "%10 = OpSpecConstantTrue %5\n", "OpReturn\n"),
         {}, true, "", "OpSpecConstantTrue is not supported yet.\n"},
    };
}

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// a raw dump of the structure.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class SpecializerCase : public testing::TestWithParam<Case> {};

TEST_P(SpecializerCase, ProducesExpectedModuleOrMessage) {
    const Case &c = GetParam();
    const std::vector<uint32_t> input = assemble(c.input);
    // More than the five header words means that the assembler produced at least one instruction.
    ASSERT_GT(input.size(), 5U);

    // Covers both parse and specialize, since a case may expect its message from either.
    testing::internal::CaptureStderr();
    SpirvSpecializer specializer;
    std::vector<uint32_t> output;
    // The size is passed in bytes, while the vector counts words.
    bool ok = specializer.parse(input.data(), input.size() * 4);
    // After a failed parse, specialize is skipped, because it would add a message of its own to
    // the one expected.
    if (ok)
        ok = SpirvSpecializer::specialize(specializer, c.constants.data(), uint32_t(c.constants.size()), output,
                                          c.optimize);
    // Fetched before the assertions, so an early return can't leave the capture running into the
    // next test.
    const std::string message = testing::internal::GetCapturedStderr();

    EXPECT_EQ(message, c.message);
    if (c.expected.empty()) {
        EXPECT_FALSE(ok);
        return;
    }
    ASSERT_TRUE(ok);
    // Assembled after the specializer has run, which keeps the assembler's own error output out of
    // the captured text.
    const std::vector<uint32_t> expected = assemble(c.expected);
    ASSERT_GE(output.size(), 5U);
    // The header, id bound included, is the input's.
    EXPECT_EQ(std::vector<uint32_t>(output.begin(), output.begin() + 5),
              std::vector<uint32_t>(input.begin(), input.begin() + 5));
    // Shows a readable difference when something is wrong; the word comparison after it is the
    // exact check.
    EXPECT_EQ(disassemble(output), disassemble(expected));
    EXPECT_EQ(std::vector<uint32_t>(output.begin() + 5, output.end()),
              std::vector<uint32_t>(expected.begin() + 5, expected.end()));
    EXPECT_TRUE(validates(output));
}

// Builds test names from the case names, which must therefore be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Modules, SpecializerCase, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A case that parse must refuse; message holds only what parse writes.
struct RawCase {
    const char *name;
    std::vector<uint32_t> words;
    std::string message;
};

void PrintTo(const RawCase &c, std::ostream *os) { *os << c.name; }

class SpecializerRawInput : public testing::TestWithParam<RawCase> {};

// Hand-built word lists for what spirv-as never writes.
TEST_P(SpecializerRawInput, RejectedWithMessage) {
    const RawCase &c = GetParam();
    testing::internal::CaptureStderr();
    SpirvSpecializer specializer;
    const bool parsed = specializer.parse(c.words.data(), c.words.size() * 4);
    std::vector<uint32_t> output;
    // Called on purpose after the failed parse: it must refuse to work and write its own line,
    // which the expected text below appends to each case's message.
    const bool specialized = SpirvSpecializer::specialize(specializer, nullptr, 0, output, true);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(parsed);
    EXPECT_FALSE(specialized);
    EXPECT_EQ(message, c.message + "SPIR-V specializer has no parsed module.\n");
}

// An instruction's first word has its length in the high 16 bits and its opcode in the low 16.
// PastTheEnd claims 4 words where only 2 are left, and ResultIdOutsideBound defines id 9 under a
// bound of 4. BadMagic is the magic number with its bytes reversed, so modules of the other byte
// order are refused, and TooShort is one word short of a header.
INSTANTIATE_TEST_SUITE_P(
    Words, SpecializerRawInput,
    testing::Values(RawCase{"TooShort", {0x07230203, 0x10000, 0, 1}, "Not enough words in SPIR-V.\n"},
                    RawCase{"BadMagic", {0x03022307, 0x10000, 0, 1, 0}, "Invalid SPIR-V Magic Number on header.\n"},
                    RawCase{"VersionTooNew", {0x07230203, 0x10601, 0, 1, 0},
                            "SPIR-V Version is too new for the library. Max version for the library is 0x10600.\n"},
                    RawCase{"ZeroWordCount", {0x07230203, 0x10000, 0, 4, 0, 0x00000000},
                            "SPIR-V Parsing error. Invalid word count 0 at word 5.\n"},
                    RawCase{"PastTheEnd", {0x07230203, 0x10000, 0, 4, 0, (4U << 16) | 17U, 1},
                            "SPIR-V Parsing error. Invalid word count 4 at word 5.\n"},
                    RawCase{"ResultIdOutsideBound", {0x07230203, 0x10000, 0, 4, 0, (2U << 16) | 19U, 9},
                            "SPIR-V Parsing error. Invalid Result ID: 9.\n"}),
    [](const testing::TestParamInfo<RawCase> &info) { return std::string(info.param.name); });

TEST(SpirvSpecializer, HeaderOnlyModuleGivesTwentyBytes) {
    const std::vector<uint32_t> header = {0x07230203, 0x10000, 0, 1, 0};
    SpirvSpecializer specializer;
    ASSERT_TRUE(specializer.parse(header.data(), header.size() * 4));
    // Filled with 64 junk words, so the comparison below shows that the call shrinks the vector to
    // five words and overwrites what was there.
    std::vector<uint32_t> output(64, 0xAB);
    ASSERT_TRUE(SpirvSpecializer::specialize(specializer, nullptr, 0, output, true));
    EXPECT_EQ(output, header);
}

// One parsed module must serve several calls: patching for the first state may not leak into the
// second, and parsing again may not add to the old lists.
TEST(SpirvSpecializer, ReusedAcrossCallsAndReparsed) {
    const std::vector<uint32_t> input = assemble(module(specId0, specConstant, ifElse));
    SpirvSpecializer specializer;
    ASSERT_TRUE(specializer.parse(input.data(), input.size() * 4));
    const SpirvSpecializationConstant takeTrue{0, {7}};
    const SpirvSpecializationConstant takeFalse{0, {5}};
    std::vector<uint32_t> first, second, again;
    ASSERT_TRUE(SpirvSpecializer::specialize(specializer, &takeTrue, 1, first, true));
    ASSERT_TRUE(SpirvSpecializer::specialize(specializer, &takeFalse, 1, second, true));
    // Guards the final comparison: if the constant had no effect, first and again would match for
    // the wrong reason.
    EXPECT_NE(first, second);
    // Parsing again starts from empty lists.
    ASSERT_TRUE(specializer.parse(input.data(), input.size() * 4));
    ASSERT_TRUE(SpirvSpecializer::specialize(specializer, &takeTrue, 1, again, true));
    EXPECT_EQ(first, again);
}

} // namespace

namespace {

// Walks from instruction to instruction by the length in each high half, starting after the five
// header words. It stops at a length of 0, which would otherwise keep it on the same word forever.
size_t countOpcode(const std::vector<uint32_t> &words, uint32_t opcode) {
    size_t count = 0;
    for (size_t i = 5; i < words.size() && (words[i] >> 16) != 0; i += words[i] >> 16)
        count += (words[i] & 0xFFFF) == opcode;
    return count;
}

// Output of the HLSL compiler, written the way the raster templates are.
TEST(SpirvSpecializerCompiledShader, EveryDrawStateGivesAValidSmallerModule) {
    // The size constant counts bytes, so dividing by 4 gives the end of the word array.
    const std::vector<uint32_t> input(tolvo_test_shaders::SpecializationConstantsPS,
                                      tolvo_test_shaders::SpecializationConstantsPS +
                                          tolvo_test_shaders::SpecializationConstantsPSSize / 4);
    SpirvSpecializer specializer;
    ASSERT_TRUE(specializer.parse(input.data(), input.size() * 4));
    constexpr uint32_t OpSwitch = 251, OpSpecConstant = 50, OpKill = 252;
    // The first five fields are the values for SpecIds 0 to 4; kills is the number of OpKill
    // instructions expected to survive them.
    struct State {
        uint32_t otherModeL, otherModeH, combinerL, combinerH, flags;
        size_t kills;
    };
    const State states[] = {
        {0, 0, 0x10, 0, 0, 0},           // one cycle
        {0x10, 1u << 20, 0x30, 2, 8, 1}, // two cycles; the depth bit keeps the discard
        {0, 1u << 20, 0x70, 6, 0, 0},    // default cases
    };
    for (const State &s : states) {
        // Each value is paired with its SpecId by hand, and the literal 5 passed below has to
        // match the length of this list.
        const std::vector<SpirvSpecializationConstant> constants = {
            {0, {s.otherModeL}}, {1, {s.otherModeH}}, {2, {s.combinerL}}, {3, {s.combinerH}}, {4, {s.flags}}};
        std::vector<uint32_t> output;
        ASSERT_TRUE(SpirvSpecializer::specialize(specializer, constants.data(), 5, output, true));
        EXPECT_TRUE(validates(output));
        // Removing dead branches has to shorten the module; patching alone would keep the
        // constants and all the code.
        EXPECT_LT(output.size(), input.size());
        // All five values are supplied, so a specialization constant left over would mean that one
        // was missed.
        EXPECT_EQ(countOpcode(output, OpSpecConstant), 0U);
        // Every switch left selects on the integer constant: none chooses at run time.
        for (size_t i = 5; i < output.size(); i += output[i] >> 16)
            if ((output[i] & 0xFFFF) == OpSwitch) {
                // Three words are the opcode, the selector and the default label; each remaining
                // case would add a literal and a label.
                EXPECT_EQ(output[i] >> 16, 3U) << "a switch kept its cases";
            }
        // Shows that discards in dead branches go and reachable ones stay: only the second state
        // keeps one.
        EXPECT_EQ(countOpcode(output, OpKill), s.kills);
    }
}

} // namespace

namespace {

// Compile threads share one parsed specializer; each call's working data is its thread's own.
TEST(SpirvSpecializerCompiledShader, ThreadsSpecialiseFromOneSpecializer) {
    SpirvSpecializer specializer;
    ASSERT_TRUE(specializer.parse(tolvo_test_shaders::SpecializationConstantsPS,
                                  tolvo_test_shaders::SpecializationConstantsPSSize));
    // Derives all five values from one number, so a thread can rebuild the input for a state
    // without sharing it. State 5 has bits 1 and 4 set and gives 0x10, 0, 5 << 4 = 0x50, 5 % 5 = 0
    // and 8.
    auto constantsFor = [](uint32_t state) {
        return std::vector<SpirvSpecializationConstant>{{0, {(state & 1) ? 0x10U : 0U}},
                                                        {1, {(state & 2) ? 1U << 20 : 0U}},
                                                        {2, {(state % 8) << 4}},
                                                        {3, {state % 5}},
                                                        {4, {(state & 4) ? 8U : 0U}}};
    };
    constexpr uint32_t stateCount = 16;
    // Filled on the main thread before any other starts and only read afterwards, so the threads
    // need no lock for it.
    std::vector<std::vector<uint32_t>> expected(stateCount);
    for (uint32_t state = 0; state < stateCount; ++state) {
        const auto constants = constantsFor(state);
        ASSERT_TRUE(SpirvSpecializer::specialize(specializer, constants.data(), 5, expected[state], true));
    }
    std::vector<std::thread> threads;
    // Atomic because all the threads may add to it; the total is checked once, on the main thread.
    std::atomic<int> mismatches{0};
    for (uint32_t t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives them, as they are joined before the function ends.
        threads.emplace_back([&, t] {
            // Reused for every round of the thread, so a call must also replace a longer or
            // shorter result from the one before.
            std::vector<uint32_t> output;
            for (uint32_t round = 0; round < 8; ++round) {
                for (uint32_t i = 0; i < stateCount; ++i) {
                    // Threads start at states 0, 5, 10 and 15, so different states tend to be
                    // worked on at once. Each round still covers all 16, and the four threads make
                    // 4 * 8 * 16 = 512 calls in total.
                    const uint32_t state = (i + t * 5) % stateCount;
                    const auto constants = constantsFor(state);
                    // A failed call counts as a mismatch without its output being compared.
                    if (!SpirvSpecializer::specialize(specializer, constants.data(), 5, output, true) ||
                        output != expected[state])
                        ++mismatches;
                }
            }
        });
    }
    // The joins must come before the counter is read: until then a thread may still add to it or
    // use the captured locals.
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
