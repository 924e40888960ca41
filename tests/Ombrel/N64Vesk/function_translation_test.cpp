// The translator's call sequences, checked on a generator that records them.
#include "N64Vesk/function_translation.h"
#include "N64Vesk/instruction.h"
#include "N64Vesk/operations.h"
#include "N64Vesk/translation_context.h"
#include "mips_assembler.h"
#include "recording_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace N64Vesk::test {
namespace {

// Small MIPS listings are assembled into an in-memory context, one function is translated by its
// index, and the recorded calls are compared as strings. context_of fixes the addresses: the first
// word sits at kBase and each later word 4 bytes on, so targets and labels in the tests follow
// from word positions. translate then returns the calls together with whatever went to stderr.
// Tests that need the ignored or lookup flag or reference sections set them on the context between
// those two steps. A nop records no call, so nop delay slots leave gaps in the expected lists.
constexpr uint32_t kBase = 0x80010000;

struct FunctionSource {
    std::string name;
    // Every other entry must assemble to exactly one word, because context_of takes one word per
    // line when it splits the code into functions.
    std::vector<std::string> lines;  // labels end with ':' and take no word
};

// One non-relocatable section at kBase holding the functions back to back.
TranslationContext context_of(const std::vector<FunctionSource>& sources, std::vector<Relocation> relocs = {}) {
    std::vector<std::string> all;
    // All functions are assembled as one listing, so a branch in one can name a label in another,
    // as the bgezal tests do with g.
    for (const FunctionSource& source : sources)
        all.insert(all.end(), source.lines.begin(), source.lines.end());
    const std::vector<uint32_t> words = assemble(all);
    // The image is stored most significant byte first: the word 0x24020001 gives the bytes 24 02
    // 00 01. It starts at rom 0, so a function's rom offset is its word index times 4.
    TranslationContext context;
    for (uint32_t word : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            context.code_bytes.push_back(uint8_t(word >> shift));
    context.sections.push_back({.rom = 0, .vram = kBase, .size = uint32_t(4 * words.size()), .relocs = relocs});
    // Index 0 here must describe the same section as index 0 in sections.
    context.section_functions.emplace_back();
    uint32_t at = 0;
    for (const FunctionSource& source : sources) {
        FunctionRecord function{.vram = kBase + 4 * at, .rom = 4 * at, .name = source.name};
        for (const std::string& line : source.lines) {
            if (line.ends_with(':'))
                continue;
            // The position runs on across functions and labels do not advance it: after an 8-word
            // function the next one starts at word 8, address 0x80010020. Asking for more words
            // than were assembled throws instead of reading past the end.
            const uint32_t host = words.at(at++);
            // A function keeps its words byte-swapped, unlike the value the assembler returns:
            // 0x24020001 is stored as 0x01000224.
            function.words.push_back(__builtin_bswap32(host));
        }
        // The index is read before the function is appended, so size() is still the position it is
        // about to take. Both index lists must be filled before the push_back below.
        context.functions_by_vram[function.vram].push_back(context.functions.size());
        context.section_functions[0].push_back(context.functions.size());
        context.functions.push_back(function);
    }
    return context;
}

struct Translated {
    bool ok = false;
    RecordingGenerator generator;
    // Holds warnings as well as errors, so it can be non-empty while ok is true.
    std::string errors;
};

Translated translate(const TranslationContext& context, size_t index = 0,
                     std::span<std::vector<uint32_t>> static_functions = {}) {
    // Has to precede decoding: the expected calls and disassembly are written for plain
    // instructions, not for forms such as move or beqz.
    disable_pseudo_instructions();
    Translated result;
    std::ostringstream text;
    // Only one stderr capture can be open at a time, so nothing between here and GetCapturedStderr
    // may leave the function early.
    testing::internal::CaptureStderr();
    result.ok = translate_function(result.generator, context, index, text, static_functions, true);
    result.errors = testing::internal::GetCapturedStderr();
    return result;
}

using Calls = std::vector<std::string>;

TEST(FunctionTranslation, IgnoredFunctionOnlyReturns) {
    TranslationContext context = context_of({{"f", {"addiu $2,$0,1", "jr $31", "nop"}}});
    context.functions[0].ignored = true;
    const Translated t = translate(context);
    EXPECT_TRUE(t.ok);
    // Neither the addiu nor the jr reaches the generator. The number after function_start and
    // function_return is the function's index in the context.
    EXPECT_EQ(t.generator.calls, (Calls{"function_start f 0", "function_return 0", "function_end"}));
}

TEST(FunctionTranslation, BranchLikelyDelaySlotIsSkippedOnTheFallThroughPath) {
    // A loop back to the first instruction: its label comes before the first instruction.
    const Translated t = translate(context_of({{"loop", {"top:", "addiu $4,$4,-1", "beql $4,$0,top",
                                                         "addiu $5,$5,1", "jr $31", "nop"}}}));
    ASSERT_TRUE(t.ok) << t.errors;
    // The delay slot is emitted twice: inside the taken branch ahead of the goto, and again at its
    // own place. For a likely branch the second copy is jumped over, since the slot must not
    // execute when the branch is not taken.
    EXPECT_EQ(t.generator.calls, (Calls{
        "function_start loop 0",
        "label L_80010000",
        "binary_op rs=4 rt=4",
        "branch_condition rs=4 rt=0",
        "binary_op rs=5 rt=5",  // delay slot on the taken path
        "goto_label L_80010000",
        "branch_close",
        "goto_label skip_0",
        "binary_op rs=5 rt=5",  // the fall-through copy never runs
        "label skip_0",
        "function_return 0",
        "function_end"}));
    EXPECT_EQ(t.generator.comments.front(), "0x80010000: addiu\ta0,a0,-1");
    // A branch target is shown as its label, whereas a jal shows the plain address.
    EXPECT_EQ(t.generator.comments[1], "0x80010004: beql\ta0,zero,L_80010000");
}

// The disassembly is made for a generator that takes comments and for a text stream that has a
// buffer, whichever of them there is; the calls are the same either way.
TEST(FunctionTranslation, DisassemblyGoesToWhicheverOfGeneratorAndTextTakesIt) {
    disable_pseudo_instructions();
    const TranslationContext context = context_of({{"f", {"addiu $2,$0,1", "jr $31", "nop"}}});
    struct Output {
        Calls calls, comments;
        std::string text;
    };
    const auto translated = [&](bool comments_taken, bool text_taken) {
        RecordingGenerator generator;
        generator.comments_taken = comments_taken;
        std::ostringstream buffered;
        // A stream built on a null pointer has no buffer, which is how a caller says that it wants
        // no text.
        std::ostream no_text(nullptr);
        EXPECT_TRUE(translate_function(generator, context, 0, text_taken ? buffered : no_text, {}, true));
        return Output{generator.calls, generator.comments, buffered.str()};
    };
    // Both take it: every instruction's comment (the delay slot's twice), the text without nops.
    const Output both = translated(true, true);
    // The slot after jr is translated once ahead of the return and once at its own place, so its
    // comment appears twice even though a nop makes no call.
    EXPECT_EQ(both.comments, (Calls{"0x80010000: addiu\tv0,zero,1", "0x80010004: jr\tra", "0x80010008: nop",
                                    "0x80010008: nop"}));
    EXPECT_NE(both.text.find("    0x80010000: addiu\tv0,zero,1\n    0x80010004: jr\tra\n"), std::string::npos)
        << both.text;
    for (const bool comments_taken : {true, false}) {
        for (const bool text_taken : {true, false}) {
            SCOPED_TRACE(testing::Message() << "comments " << comments_taken << ", text " << text_taken);
            const Output output = translated(comments_taken, text_taken);
            EXPECT_EQ(output.calls, both.calls);
            EXPECT_EQ(output.comments, comments_taken ? both.comments : Calls{});
            EXPECT_EQ(output.text, text_taken ? both.text : "");
        }
    }
}

TEST(FunctionTranslation, LinkingCallsReturnPastTheSecondCopyOfTheirDelaySlot) {
    // The two trailing nops pad caller to 8 words, which puts callee at 0x80010000 + 4 * 8 =
    // 0x80010020, the address both jal lines use.
    const Translated t = translate(context_of({
        {"caller", {"jal 0x80010020", "addiu $4,$0,1", "jal 0x80010020", "addiu $4,$0,2", "jr $31", "nop",
                    "nop", "nop"}},
        {"callee", {"jr $31", "nop"}}}));
    ASSERT_TRUE(t.ok) << t.errors;
    // The slot runs before the call, and the goto then passes its second copy so that it does not
    // run twice. Each call takes the next after_ number, which keeps the labels distinct.
    EXPECT_EQ(t.generator.calls, (Calls{
        "function_start caller 0",
        "binary_op rs=0 rt=4", "call_function 1", "goto_label after_0",
        "binary_op rs=0 rt=4", "label after_0",
        "binary_op rs=0 rt=4", "call_function 1", "goto_label after_1",
        "binary_op rs=0 rt=4", "label after_1",
        "function_return 0",
        "function_end"}));
    EXPECT_EQ(t.generator.comments.front(), "0x80010000: jal\t0x80010020");
}

TEST(FunctionTranslation, JumpToItselfOnlyPauses) {
    const Translated t = translate(context_of({{"idle", {"j 0x80010000", "addiu $4,$0,7"}}}));
    ASSERT_TRUE(t.ok) << t.errors;
    // No goto is recorded, and the delay slot follows the pause instead of preceding it. With no
    // jr in the listing there is no function_return either.
    EXPECT_EQ(t.generator.calls, (Calls{"function_start idle 0", "label L_80010000", "pause_self",
                                        "binary_op rs=0 rt=4", "function_end"}));
}

TEST(FunctionTranslation, JumpsAndBranchesLeavingTheFunction) {
    // The label back stands on the second word, 0x80010004, so it lies inside callee but is not
    // its start. The function under test, f, begins at 0x80010008 and has index 1.
    const Translated t = translate(context_of({
        {"callee", {"jr $31", "back:", "nop"}},
        // A branch below the function where no function starts still gets its goto; the j
        // to a function is a tail call.
        {"f", {"bgez $4,back", "nop", "j 0x80010000", "addiu $4,$0,3"}}}), 1);
    ASSERT_TRUE(t.ok) << t.errors;
    EXPECT_NE(t.errors.find("[Warn] Function f is branching outside of the function (to 0x80010004)"),
              std::string::npos);
    // The rt=1 is the raw field that selects bgez, not a register operand. The tail call is the
    // delay slot, before_call, the call and then a return from f itself, index 1; the slot's
    // second copy comes after that return.
    EXPECT_EQ(t.generator.calls, (Calls{
        "function_start f 1",
        "branch_condition rs=4 rt=1", "goto_label L_80010004", "branch_close",
        "binary_op rs=0 rt=4", "before_call", "call_function 0", "function_return 1",
        "binary_op rs=0 rt=4",
        "function_end"}));
}

TEST(FunctionTranslation, LinkingBranchesCallAndLikelyOnesSkip) {
    const Translated t = translate(context_of({
        {"f", {"bgezal $4,g", "addiu $5,$0,1", "bgezall $4,g", "addiu $5,$0,2", "jr $31", "nop"}},
        {"g", {"g:", "jr $31", "nop"}}}));
    ASSERT_TRUE(t.ok) << t.errors;
    // The raw rt field tells the two branches apart: 17 is bgezal and 19 is bgezall. When bgezal
    // is not taken, its slot still runs through the second copy; for bgezall, skip_0 passes that
    // copy too. The after_ and skip_ labels are numbered separately, which is why after_1 stands
    // beside skip_0.
    EXPECT_EQ(t.generator.calls, (Calls{
        "function_start f 0",
        "branch_condition rs=4 rt=17", "binary_op rs=0 rt=5", "call_function 1", "goto_label after_0",
        "branch_close",
        "binary_op rs=0 rt=5", "label after_0",
        "branch_condition rs=4 rt=19", "binary_op rs=0 rt=5", "call_function 1", "goto_label after_1",
        "branch_close",
        "goto_label skip_0", "binary_op rs=0 rt=5", "label after_1", "label skip_0",
        "function_return 0",
        "function_end"}));
}

TEST(FunctionTranslation, SpecialInstructions) {
    const Translated t = translate(context_of({{"f", {
        "mfc0 $4,$12", "mtc0 $5,$12", "cfc1 $6,$31", "ctc1 $7,$31", "mult $4,$5", "ddivu $0,$6,$7", "break",
        "syscall", "nop"}}}));
    ASSERT_TRUE(t.ok) << t.errors;
    // break and syscall pass on their own addresses: they are words 6 and 7, so 0x80010018 and
    // 0x8001001C. The listing has no jr; the function_return comes from the syscall.
    EXPECT_EQ(t.generator.calls, (Calls{
        "function_start f 0", "cop0_status_read 4", "cop0_status_write 5", "cop1_cs_read 6", "cop1_cs_write 7",
        "muldiv mult 4 5", "muldiv ddivu 6 7", "do_break 80010018", "syscall 8001001C", "function_return 0",
        "function_end"}));
}

TEST(FunctionTranslation, FloatingPointRowsAnnounceTheirRegisterChecks) {
    const Translated t = translate(context_of({{"f", {"add.d $f0,$f2,$f4", "sdc1 $f6,0($29)", "jr $31", "nop"}}}));
    ASSERT_TRUE(t.ok) << t.errors;
    const Calls& calls = t.generator.calls;
    // The checks must come before the operation that uses the registers: first the destination and
    // both sources, then NaN checks on the sources alone. In binary_op the raw rs field holds the
    // format, 17 for double, and rt holds the second source, $f4.
    const Calls expected_prefix{"function_start f 0", "check_fr 0", "check_fr 2", "check_fr 4", "check_nan 2 true",
                                "check_nan 4 true", "binary_op rs=17 rt=4", "check_fr 6", "store_op rs=29 rt=6"};
    // Guards the iterator arithmetic below, which would run past the end if fewer calls had been
    // recorded.
    ASSERT_GE(calls.size(), expected_prefix.size());
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + expected_prefix.size()), expected_prefix);
}

TEST(FunctionTranslation, FailuresNameTheirCause) {
    struct Case {
        std::vector<std::string> lines;
        std::string message;
    };
    // The two jump targets lie outside the 8-byte section at kBase, so neither a function nor a
    // static name can stand for them.
    const std::vector<Case> cases = {
        {{"jalr $2,$4", "nop"}, "Invalid return address reg for jalr: f2\n"},
        {{"mfc0 $4,$9"}, "Unhandled cop0 register in mfc0: 9\n"},
        {{"mtc0 $4,$9"}, "Unhandled cop0 register in mtc0: 9\n"},
        {{"cfc1 $4,$0"}, "Invalid FP control register for cfc1: 0\n"},
        {{"ctc1 $4,$0"}, "Invalid FP control register for ctc1: 0\n"},
        {{"tlbp"}, "Unhandled instruction: tlbp\n"},
        {{"j 0x80020000", "nop"}, "Unhandled branch in f at 0x80010000 to 0x80020000\n"},
        {{"jal 0x80020000", "nop"}, "No function found for jal target: 0x80020000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        const Translated t = translate(context_of({{"f", c.lines}}));
        EXPECT_FALSE(t.ok);
        // The whole text is compared, so an additional warning would fail the case as well.
        EXPECT_EQ(t.errors, c.message + "Error in veskiling f, clearing output file\n");
        // A failure stops the translation before the function is closed, though function_start has
        // already been recorded.
        EXPECT_NE(t.generator.calls.back(), "function_end");
    }
}

TEST(FunctionTranslation, CallRelocations) {
    // Events and imports are reference targets; a call into the own section where no function
    // starts names a static function.
    TranslationContext context = context_of(
        {{"f", {"jal 0", "addiu $4,$0,1", "jal 0", "nop", "jal 0x80010014", "nop", "jr $31", "nop"}}},
        {{.address = kBase, .symbol_index = 3, .target_section = kEventSection, .type = 4, .reference_symbol = true},
         {.address = kBase + 8, .symbol_index = 2, .target_section = kImportSection, .type = 4,
          .reference_symbol = true}});
    // One list per section; the translator adds to it the start addresses of static functions it
    // had to name.
    std::vector<std::vector<uint32_t>> statics(1);
    const Translated t = translate(context, 0, statics);
    ASSERT_TRUE(t.ok) << t.errors;
    // The numbers after call_reference_symbol are section, symbol index and offset, with FFFD for
    // kImportSection. The third jal targets f's own sixth word, where no function starts, so its
    // name is built from section index 0 and the address.
    EXPECT_EQ(t.generator.calls, (Calls{
        "function_start f 0",
        "binary_op rs=0 rt=4", "trigger_event 3", "goto_label after_0",
        "binary_op rs=0 rt=4", "label after_0",
        "call_reference_symbol FFFD 2 0", "goto_label after_1", "label after_1",
        "call_by_name static_0_80010014", "goto_label after_2", "label after_2",
        "function_return 0",
        "function_end"}));
    // The address is handed back through the span, so that a caller can learn which static
    // functions the output refers to.
    EXPECT_EQ(statics[0], (std::vector<uint32_t>{0x80010014}));

    TranslationContext hi16 = context_of({{"f", {"jal 0", "nop"}}},
                                         {{.address = kBase, .symbol_index = 1, .target_section = kImportSection,
                                           .type = 5, .reference_symbol = true}});
    // Type 5 is what the lui lines carry in the immediate relocation test; a jal accepts the type
    // 4 used above but not this one.
    const Translated bad = translate(hi16);
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.errors.find("Unsupported reloc type 5 on jal instruction in f\n"), std::string::npos);
}

TEST(FunctionTranslation, WithEveryCallThroughTheLookupDirectCallsUseTheCalleesAddress) {
    // Calls outside the context, to one of its functions and a tail call all go by address;
    // a call that a relocation describes keeps its relocation.
    TranslationContext context = context_of(
        {{"f", {"jal 0x80020000", "addiu $4,$0,1", "jal 0x80010020", "nop", "bgezal $4,g", "nop",
                "jal 0", "nop"}},
         {"g", {"g:", "jr $31", "nop"}},
         {"tail", {"j 0x80040000", "addiu $4,$0,2"}}},
        {{.address = kBase + 24, .symbol_index = 2, .target_section = kImportSection, .type = 4,
          .reference_symbol = true}});
    // Set after the context is built and before either translation, since both f and tail are
    // expected to follow it.
    context.use_lookup_for_all_function_calls = true;
    const Translated f = translate(context);
    ASSERT_TRUE(f.ok) << f.errors;
    // g starts at 0x80010020 and is a known function, yet both the jal and the bgezal reach it by
    // address. The last jal, at kBase + 24, has a relocation, and that takes precedence over the
    // flag.
    EXPECT_EQ(f.generator.calls, (Calls{
        "function_start f 0",
        "binary_op rs=0 rt=4", "call_by_lookup 80020000", "goto_label after_0",
        "binary_op rs=0 rt=4", "label after_0",
        "call_by_lookup 80010020", "goto_label after_1", "label after_1",
        "branch_condition rs=4 rt=17", "call_by_lookup 80010020", "goto_label after_2", "branch_close",
        "label after_2",
        "call_reference_symbol FFFD 2 0", "goto_label after_3", "label after_3",
        "function_end"}));
    EXPECT_EQ(f.errors, "") << "no lookup of the callee in the context";

    const Translated tail = translate(context, 2);
    ASSERT_TRUE(tail.ok) << tail.errors;
    // The flag changes only how the callee is reached: the delay slot, before_call and the return
    // stay as in a tail call by index.
    EXPECT_EQ(tail.generator.calls, (Calls{"function_start tail 2", "binary_op rs=0 rt=4", "before_call",
                                           "call_by_lookup 80040000", "function_return 2", "binary_op rs=0 rt=4",
                                           "function_end"}));
}

TEST(FunctionTranslation, JumpsWhoseRelocationNamesASymbolAreTailCalls) {
    // The written target means nothing under such a relocation: here it even points at the jump
    // itself or into the function.
    struct Case {
        const char* jump;
        Relocation reloc;
        Calls calls;
    };
    // In the second and third cases the written target still gets its label, at the jump itself
    // and at the delay slot, but no goto or pause_self follows. An event is triggered without
    // before_call. The second function_return in each list belongs to the jr.
    const std::vector<Case> cases = {
        {"j 0",
         {.address = kBase, .symbol_index = 2, .target_section = kImportSection, .type = 4, .reference_symbol = true},
         {"function_start f 0", "binary_op rs=0 rt=4", "before_call", "call_reference_symbol FFFD 2 0",
          "function_return 0", "binary_op rs=0 rt=4", "function_return 0", "function_end"}},
        {"j 0x80010000",
         {.address = kBase, .symbol_index = 5, .target_section = kEventSection, .type = 4, .reference_symbol = true},
         {"function_start f 0", "label L_80010000", "binary_op rs=0 rt=4", "trigger_event 5", "function_return 0",
          "binary_op rs=0 rt=4", "function_return 0", "function_end"}},
        {"j 0x80010004",
         {.address = kBase, .target_section_offset = 0x40, .symbol_index = 9, .target_section = 1, .type = 4,
          .reference_symbol = true},
         {"function_start f 0", "binary_op rs=0 rt=4", "before_call", "call_reference_symbol 0001 9 40",
          "function_return 0", "label L_80010004", "binary_op rs=0 rt=4", "function_return 0", "function_end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jump);
        const Translated t = translate(context_of({{"f", {c.jump, "addiu $4,$0,1", "jr $31", "nop"}}}, {c.reloc}));
        ASSERT_TRUE(t.ok) << t.errors;
        EXPECT_EQ(t.generator.calls, c.calls);
    }
}

TEST(FunctionTranslation, ImmediateRelocationsOfReferenceSections) {
    // lui/addiu pairs against a relocatable reference section keep their relocation and tag;
    // against a fixed one (or a section beyond the list) the immediate stands as written.
    const std::vector<std::string> code = {"lui $4,0", "addiu $4,$4,0", "lui $5,0", "addiu $5,$5,0", "jr $31", "nop"};
    TranslationContext context = context_of(
        {{"f", code}},
        {{.address = kBase, .target_section_offset = 0x120, .symbol_index = 7, .target_section = 0, .type = 5,
          .reference_symbol = true},
         {.address = kBase + 4, .target_section_offset = 0x120, .symbol_index = 7, .target_section = 0, .type = 6,
          .reference_symbol = true},
         {.address = kBase + 8, .target_section_offset = 0x40, .symbol_index = 8, .target_section = 1, .type = 5,
          .reference_symbol = true},
         {.address = kBase + 12, .target_section_offset = 0x40, .symbol_index = 8, .target_section = 9, .type = 6,
          .reference_symbol = true}});
    // Target section 0 is relocatable and 1 is fixed. Section 9, used by the last addiu, is past
    // the end of this list.
    context.reference_sections = {{.relocatable = true}, {.relocatable = false}};
    const Translated t = translate(context);
    ASSERT_TRUE(t.ok) << t.errors;
    // Only the two lui and two addiu lines add an entry, in code order; the jr and nop add none.
    // The size is asserted first because the checks below index the list.
    ASSERT_EQ(t.generator.row_fields.size(), 4u);
    const std::vector<InstructionFields>& f = t.generator.row_fields;
    EXPECT_EQ(f[0].reloc_type, 5);
    EXPECT_EQ(f[0].reloc_target_section_offset, 0x120u);
    EXPECT_TRUE(f[0].reloc_tag_as_reference);
    EXPECT_EQ(f[1].reloc_type, 6);
    // Entry 2 refers to the fixed section and entry 3 to the one beyond the list; both lose the
    // relocation type they were given, 5 and 6.
    for (size_t i : {2u, 3u}) {
        EXPECT_EQ(f[i].reloc_type, 0) << i;
        EXPECT_FALSE(f[i].reloc_tag_as_reference) << i;
    }
}

} // namespace
} // namespace N64Vesk::test
