// Batches of compiled C translated at run time and run natively, against the same code run by
// qemu-mips; the runtime exits of a batch, its imports and trampolines.
#include "N64Vesk/live_translation.h"
#include "N64Vesk/mod_symbols.h"
#include "mips_assembler.h"
#include "reference_program.h"
#include "platform/process.h"
#include "vesk/guest_memory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace N64Vesk::test {
namespace {

std::vector<std::string>& exits() {
    static std::vector<std::string> log;
    return log;
}

// Where the one section of a batch is loaded; read by the code each time it runs.
int32_t section_address[1];

LiveGeneratorInputs recording_inputs() {
    LiveGeneratorInputs inputs = quiet_inputs(section_address);
    inputs.switch_error = [](const char* name, uint32_t vram, uint32_t table) {
        exits().push_back(fmt::format("switch_error {} {:08X} {:08X}", name, vram, table));
    };
    inputs.do_break = [](uint32_t vram) { exits().push_back(fmt::format("do_break {:08X}", vram)); };
    return inputs;
}

int import_calls = 0;

// The native side of the fixture's import, computing what its MIPS version does.
void imported_scale(uint8_t*, CpuContext* ctx) {
    ++import_calls;
    const int32_t a = int32_t(ctx->gpr[vesk::r_a0]), b = int32_t(ctx->gpr[vesk::r_a1]);
    ctx->gpr[vesk::r_v0] = vesk::sign_extend(uint32_t(a) * 3 - uint32_t(b));
}

TranslationContext parse(const SymbolFileWriter& writer, const std::vector<uint8_t>& image) {
    TranslationContext context;
    EXPECT_EQ(parse_mod_symbols(writer.bytes(), image, {}, context), ModSymbolsResult::Good);
    // As the mod system does: jump tables are read from the code image.
    context.code_bytes = image;
    return context;
}

class CompiledCode : public testing::TestWithParam<const char*> {};

// The groups of the fixture in the order the emulator run writes them.
const char* const kGroups[] = {"run_integers", "run_floats", "run_control", "run_memory", "run_registers"};

// Every result word is compared. The fixture's inputs leave out NaN operands of compares, halves
// in round.w and out-of-range float to integer conversions: there the translated code differs
// from the console CPU on purpose, so those cases are not compared. So does mov.s, which copies
// the whole 64-bit slot: in 32-bit FPU mode mov.s $f30,$f16 also copies $f17 into $f31.
TEST_P(CompiledCode, TranslatedBatchComputesWhatTheMipsCpuComputes) {
    const ReferenceProgram program = load_reference_program(GetParam());
    ASSERT_FALSE(program.image.empty()) << "the reference program was not built";
    section_address[0] = int32_t(program.base);
    const std::vector<std::vector<uint32_t>> expected = reference_groups(program);
    ASSERT_EQ(expected.size(), std::size(kGroups)) << "qemu-mips did not run the reference program";

    Batch batch = translate_batch(parse(symbol_file_of(program, {"imported_scale"}), program.image),
                                  recording_inputs());
    ASSERT_TRUE(batch.good);
    ASSERT_EQ(batch.context.imports.size(), 1u);
    // Bound only now, after the code exists.
    batch.output.set_import_target(0, reinterpret_cast<const void*>(&imported_scale));
    EXPECT_FALSE(batch.output.import_calls.empty());

    batch.make_current();
    GuestSpace guest;
    ASSERT_TRUE(guest.good());
    vesk::copy_to_guest(guest.rdram(), program.base, program.image.data(), program.image.size());
    import_calls = 0;
    for (size_t g = 0; g < std::size(kGroups); ++g) {
        SCOPED_TRACE(kGroups[g]);
        NativeFunction* run = batch.function(kGroups[g]);
        ASSERT_NE(run, nullptr);
        CpuContext& ctx = guest.fresh_context();
        ctx.gpr[vesk::r_a0] = vesk::sign_extend(GuestSpace::kScratch);
        run(guest.rdram(), &ctx);
        ASSERT_EQ(uint32_t(ctx.gpr[vesk::r_v0]), expected[g].size());
        size_t mismatches = 0;
        for (size_t i = 0; i < expected[g].size() && mismatches < 8; ++i) {
            const uint32_t got = vesk::load_u32(guest.rdram(), GuestSpace::kScratch + uint32_t(4 * i));
            if (got != expected[g][i]) {
                ++mismatches;
                ADD_FAILURE() << fmt::format("word {}: translated {:08X}, MIPS CPU {:08X}", i, got, expected[g][i]);
            }
        }
    }
    EXPECT_EQ(import_calls, 21);  // twice per call of use_import, once per call of tail_import
}

std::vector<uint32_t> function_words(const ReferenceProgram& program, const char* name) {
    const auto [vram, size] = program.functions.at(name);
    std::vector<uint32_t> words;
    for (uint32_t at = vram - program.base; at < vram - program.base + size; at += 4)
        words.push_back(uint32_t(program.image.at(at)) << 24 | uint32_t(program.image.at(at + 1)) << 16 |
                        uint32_t(program.image.at(at + 2)) << 8 | program.image.at(at + 3));
    return words;
}

// What makes the optimised tail calls part of the comparison above: a jump to the import, and a
// jr through a register loaded from the table of function pointers.
TEST(CompiledCode, OptimisedCodeEndsInJumpsInsteadOfCalls) {
    const ReferenceProgram program = load_reference_program("O2");
    ASSERT_FALSE(program.image.empty());
    const uint32_t import_vram = program.functions.at("imported_scale").first;
    bool jumps = false;
    for (uint32_t word : function_words(program, "tail_import"))
        jumps |= word >> 26 == 2 && (word & 0x03FFFFFFu) << 2 == (import_vram & 0x0FFFFFFFu);
    EXPECT_TRUE(jumps);

    const auto indirect_jumps = [&](const char* name) {
        int count = 0;
        for (uint32_t word : function_words(program, name))
            count += (word & 0xFC1FFFFFu) == 0x00000008u && (word >> 21 & 31) != 31;  // jr, not through ra
        return count;
    };
    EXPECT_EQ(indirect_jumps("apply_unary"), 1);
    EXPECT_EQ(indirect_jumps("step_or_apply"), 2);  // the switch and the tail call
    EXPECT_EQ(indirect_jumps("walk_steps"), 1);
}

TEST_P(CompiledCode, KernelsComputeWhatTheMipsCpuComputes) {
    const ReferenceProgram program = load_reference_program(GetParam());
    ASSERT_FALSE(program.image.empty());
    section_address[0] = int32_t(program.base);
    Batch batch = translate_batch(parse(symbol_file_of(program, {"imported_scale"}), program.image),
                                  recording_inputs());
    ASSERT_TRUE(batch.good);
    batch.make_current();
    GuestSpace guest;
    ASSERT_TRUE(guest.good());
    vesk::copy_to_guest(guest.rdram(), program.base, program.image.data(), program.image.size());
    for (const char* kernel : {"checksum", "matrix", "sort", "calls", "float"}) {
        SCOPED_TRACE(kernel);
        const platform::ProcessResult run = platform::run_process({QEMU_MIPS, program.elf, kernel, "1"});
        ASSERT_EQ(run.exit_code, 0);
        ASSERT_EQ(run.output.size(), 4u);
        const uint32_t expected = uint32_t(uint8_t(run.output[0])) << 24 | uint32_t(uint8_t(run.output[1])) << 16 |
                                  uint32_t(uint8_t(run.output[2])) << 8 | uint8_t(run.output[3]);
        CpuContext& ctx = guest.fresh_context();
        batch.function(std::string("kernel_") + kernel)(guest.rdram(), &ctx);
        EXPECT_EQ(uint32_t(ctx.gpr[vesk::r_v0]), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, CompiledCode, testing::Values("O0", "O2"));

// Hand-written code at 0x80010000: two functions that jump through a table indexed by a0 with
// no range check of their own, and one with a break.
constexpr uint32_t kBase = 0x80010000;
const std::vector<std::string> kExitsCode = {
    "sll $15,$4,2", "lui $3,0x8001", "addu $3,$3,$15", "lw $25,0x60($3)", "jr $25", "nop",
    "addiu $2,$0,10", "jr $31", "nop", "addiu $2,$0,11", "jr $31", "nop",
    "sll $15,$4,2", "lui $3,0x8001", "addu $3,$3,$15", "lw $25,0x68($3)", "jr $25", "nop",
    "addiu $2,$0,20", "jr $31", "nop", "addiu $2,$0,21", "jr $31", "nop",
    ".word 0x80010018", ".word 0x80010024", ".word 0x80010048", ".word 0x80010054",
    "addiu $2,$0,5", "break", "jr $31", "nop",
};

struct HandBatch {
    std::vector<uint8_t> image;
    SymbolFileWriter writer;
};

HandBatch hand_batch(const std::vector<std::string>& code,
                     const std::vector<std::tuple<std::string, uint32_t, uint32_t>>& functions) {
    section_address[0] = int32_t(kBase);
    HandBatch batch;
    for (uint32_t word : assemble(code))
        for (int shift = 24; shift >= 0; shift -= 8)
            batch.image.push_back(uint8_t(word >> shift));
    WrittenSection section{.vram = kBase, .size = uint32_t(batch.image.size())};
    for (const auto& [name, offset, size] : functions) {
        batch.writer.exports.push_back({uint32_t(section.functions.size()), batch.writer.name(name)});
        section.functions.push_back({offset, size});
    }
    batch.writer.sections.push_back(section);
    return batch;
}

// "caller" at 0 and "callee" at 0x40.
HandBatch caller_and_callee(const std::vector<std::string>& caller, const std::vector<std::string>& callee) {
    std::vector<std::string> code = caller;
    code.push_back(".org 0x40");
    code.insert(code.end(), callee.begin(), callee.end());
    return hand_batch(code, {{"caller", 0, uint32_t(4 * caller.size())}, {"callee", 0x40, uint32_t(4 * callee.size())}});
}

// v0 after a run of the batch's function, translated, from a fresh context with the registers
// given; prepare sees guest memory first.
uint64_t v0_after(const HandBatch& hand, const char* function, std::initializer_list<std::pair<uint32_t, uint64_t>> registers,
                  const std::function<void(uint8_t* rdram)>& prepare = nullptr) {
    Batch batch = translate_batch(parse(hand.writer, hand.image), recording_inputs());
    GuestSpace guest;
    if (!batch.good || !guest.good()) {
        ADD_FAILURE() << "the batch did not translate or guest memory is missing";
        return 0;
    }
    if (prepare) prepare(guest.rdram());
    CpuContext& ctx = guest.fresh_context();
    for (const auto& [n, value] : registers) ctx.gpr[n] = value;
    batch.function(function)(guest.rdram(), &ctx);
    return ctx.gpr[vesk::r_v0];
}

// A callee for the caller at 0, and the caller's v0 after a run with it.
struct CalleeCase {
    const char* callee_does;
    std::vector<std::string> callee;
    uint64_t v0;
};

void expect_caller_v0(const std::vector<std::string>& caller, const std::vector<CalleeCase>& cases,
                      std::initializer_list<std::pair<uint32_t, uint64_t>> registers) {
    for (const CalleeCase& c : cases) {
        SCOPED_TRACE(c.callee_does);
        EXPECT_EQ(v0_after(caller_and_callee(caller, c.callee), "caller", registers), c.v0);
    }
}

// Function "f" of code, and at offset 0x100 a function of its own that f may call.
Batch translate_with_callee(std::vector<std::string> code, const std::string& callee_name,
                            const std::vector<std::string>& callee) {
    const uint32_t size = uint32_t(4 * code.size());
    code.push_back(".org 0x100");
    code.insert(code.end(), callee.begin(), callee.end());
    const HandBatch hand = hand_batch(code, {{"f", 0, size}, {callee_name, 0x100, uint32_t(4 * callee.size())}});
    return translate_batch(parse(hand.writer, hand.image), recording_inputs());
}

TEST(LiveBatch, OutOfRangeSwitchesAndBreaksReachTheRuntime) {
    const HandBatch hand = hand_batch(kExitsCode, {{"switch_a", 0, 0x30}, {"switch_b", 0x30, 0x30}, {"breaks", 0x70, 0x10}});
    Batch batch = translate_batch(parse(hand.writer, hand.image), recording_inputs());
    ASSERT_TRUE(batch.good);
    GuestSpace guest;
    ASSERT_TRUE(guest.good());
    struct Case {
        const char* function;
        uint32_t a0;
        uint32_t v0;  // unchanged (0x77) when the switch failed
        std::vector<std::string> exits;
    };
    const std::vector<Case> cases = {
        {"switch_a", 0, 10, {}},
        {"switch_a", 1, 11, {}},
        {"switch_a", 2, 0x77, {"switch_error switch_a 80010010 80010060"}},
        {"switch_b", 1, 21, {}},
        {"switch_b", 5, 0x77, {"switch_error switch_b 80010040 80010068"}},
        {"breaks", 0, 5, {"do_break 80010074"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}({})", c.function, c.a0));
        exits().clear();
        CpuContext& ctx = guest.fresh_context();
        ctx.gpr[vesk::r_a0] = c.a0;
        ctx.gpr[vesk::r_v0] = 0x77;
        batch.function(c.function)(guest.rdram(), &ctx);
        EXPECT_EQ(exits(), c.exits);
        EXPECT_EQ(ctx.gpr[vesk::r_v0], c.v0);
    }
}

TEST(LiveBatch, CallOfAStaticFunctionFailsTheBatch) {
    // Live translation keeps no static-function list, so the generator cannot place the call.
    const HandBatch hand = hand_batch({"jal 0x80010008", "nop", "jr $31", "nop"}, {{"f", 0, 0x10}});
    Batch batch = translate_batch(parse(hand.writer, hand.image), recording_inputs());
    EXPECT_FALSE(batch.good);
    EXPECT_FALSE(batch.output.good);
    EXPECT_EQ(batch.output.code, nullptr);
    EXPECT_TRUE(batch.output.functions.empty());
}

TEST(LiveBatch, CallOfAnIgnoredFunctionReturnsToTheCaller) {
    // The ignored function comes first, so that code running on past its end would run the
    // caller again.
    const HandBatch hand = hand_batch({"addiu $2,$0,100", "jr $31", "nop",
                                       "jal 0x80010000", "addiu $2,$0,3", "addiu $2,$2,4", "jr $31", "nop"},
                                      {{"ignored", 0, 0xC}, {"caller", 0xC, 0x14}});
    TranslationContext context = parse(hand.writer, hand.image);
    ASSERT_EQ(context.functions.at(0).name, "ignored");
    context.functions[0].ignored = true;
    Batch batch = translate_batch(std::move(context), recording_inputs());
    ASSERT_TRUE(batch.good);
    GuestSpace guest;
    ASSERT_TRUE(guest.good());
    CpuContext& ctx = guest.fresh_context();
    batch.function("caller")(guest.rdram(), &ctx);
    EXPECT_EQ(ctx.gpr[vesk::r_v0], 7u);
    ctx.gpr[vesk::r_v0] = 9;
    batch.function("ignored")(guest.rdram(), &ctx);
    EXPECT_EQ(ctx.gpr[vesk::r_v0], 9u);
}

TEST(LiveBatch, HiAndLoOutliveTheFunctionsOwnCalls) {
    // The leaf leaves HI and LO alone, so the values after the call are the caller's.
    const HandBatch hand = hand_batch({"mult $4,$5", "jal 0x80010038", "nop", "mfhi $2", "mflo $3", "jr $31", "nop",
                                       "divu $0,$4,$5", "jal 0x80010038", "nop", "mfhi $2", "mflo $3", "jr $31", "nop",
                                       "addiu $7,$0,1", "jr $31", "nop"},
                                      {{"multiplies", 0, 0x1C}, {"divides", 0x1C, 0x1C}, {"leaf", 0x38, 0xC}});
    Batch batch = translate_batch(parse(hand.writer, hand.image), recording_inputs());
    ASSERT_TRUE(batch.good);
    GuestSpace guest;
    ASSERT_TRUE(guest.good());
    struct Case {
        const char* function;
        uint64_t hi, lo;
    };
    for (const Case& c : {Case{"multiplies", 0xC379A, 0xFFFFFFFFAA42D208}, Case{"divides", 0x159E43, 0x1B}}) {
        SCOPED_TRACE(c.function);
        CpuContext& ctx = guest.fresh_context();
        ctx.gpr[vesk::r_a0] = 0x12345678;
        ctx.gpr[vesk::r_a1] = 0xABCDEF;
        batch.function(c.function)(guest.rdram(), &ctx);
        EXPECT_EQ(ctx.gpr[vesk::r_v0], c.hi);
        EXPECT_EQ(ctx.gpr[vesk::r_v1], c.lo);
        EXPECT_EQ(ctx.gpr[7], 1u);
    }
}

TEST(LiveBatch, CallsInsideTheBatchSeeWhatTheirCalleesReadAndWrite) {
    // The caller keeps s0 and s1 in host registers; s0 = 25 and s1 = 0 when it calls, with a0 =
    // s0, and it returns v0 + s0 + s1. Each callee is at 0x30, a function it calls at 0x60.
    const std::vector<std::string> caller = {
        "addiu $16,$0,0", "addiu $17,$0,5", "top: addiu $16,$16,3", "addiu $17,$17,-1", "bne $17,$0,top",
        "addu $16,$16,$17", "jal 0x80010030", "addiu $4,$16,0", "addu $2,$2,$16", "addu $2,$2,$17", "jr $31", "nop"};
    const std::vector<std::string> call_deeper = {"addiu $29,$29,-8", "sw $31,0($29)", "jal 0x80010060", "nop",
                                                  "lw $31,0($29)", "jr $31", "addiu $29,$29,8"};
    std::vector<std::string> through_register = {"lui $25,0x8001", "addiu $25,$25,0x60"};
    through_register.insert(through_register.end(), call_deeper.begin(), call_deeper.end());
    through_register[4] = "jalr $25";
    const std::vector<std::string> deeper_writes_s1 = {"addiu $17,$0,100", "jr $31", "addiu $2,$4,1"};
    struct Case {
        const char* callee_does;
        std::vector<std::string> callee, deeper;
        uint64_t v0;
    };
    const std::vector<Case> cases = {
        {"nothing to s0 and s1", {"addiu $2,$4,1", "jr $31", "nop"}, {}, 51},
        {"reads s0", {"addu $2,$4,$16", "jr $31", "nop"}, {}, 75},
        {"writes s1", {"addiu $17,$0,100", "addiu $2,$4,1", "jr $31", "nop"}, {}, 151},
        {"calls a function that writes s1", call_deeper, deeper_writes_s1, 151},
        {"calls one through a register", through_register, deeper_writes_s1, 151},
        {"keeps registers of its own", {"addiu $8,$0,4", "loop: addiu $9,$9,2", "addiu $10,$10,3", "addiu $8,$8,-1",
                                        "bne $8,$0,loop", "addu $2,$9,$10", "addu $2,$2,$4", "jr $31", "nop"}, {}, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callee_does);
        std::vector<std::string> code = caller;
        code.insert(code.end(), c.callee.begin(), c.callee.end());
        std::vector<std::tuple<std::string, uint32_t, uint32_t>> functions = {
            {"caller", 0, 0x30}, {"callee", 0x30, uint32_t(4 * c.callee.size())}};
        if (!c.deeper.empty()) {
            code.push_back(".org 0x60");
            code.insert(code.end(), c.deeper.begin(), c.deeper.end());
            functions.emplace_back("deeper", 0x60, uint32_t(4 * c.deeper.size()));
        }
        const HandBatch hand = hand_batch(code, functions);
        Batch batch = translate_batch(parse(hand.writer, hand.image), recording_inputs());
        ASSERT_TRUE(batch.good);
        batch.make_current();
        GuestSpace guest;
        ASSERT_TRUE(guest.good());
        CpuContext& ctx = guest.fresh_context();
        ctx.gpr[16] = 0x66;  // stale values, were the caller's not the ones the callee sees
        ctx.gpr[17] = 0x77;
        batch.function("caller")(guest.rdram(), &ctx);
        EXPECT_EQ(ctx.gpr[vesk::r_v0], c.v0);
        EXPECT_EQ(ctx.gpr[16], 25u);
    }
}

// The s0 and s1 that each entry hook and syscall of the recursive function finds in the context.
std::vector<std::pair<uint64_t, uint64_t>>& seen_in_context() {
    static std::vector<std::pair<uint64_t, uint64_t>> seen;
    return seen;
}

TEST(LiveBatch, RegistersHandedOverInHostRegistersAreWhereTheirReadersLook) {
    // A function of the batch hands the registers it keeps in the same host register as its
    // callee over in that register; everything else goes through the context. "caller" at 0 is
    // entered from outside and calls the function at 0x40, which may call itself or the one at
    // 0x100.
    // a0 levels deep: s0 += 2 on each level, s1 += 6 on each but the last, which makes a
    // syscall. The loop counters t0/t1 and s0/s1 are kept, in the same host registers on every
    // level; the last level reads s1 without writing it.
    const std::vector<std::string> recursive_syscall = {
        "addiu $29,$29,-8", "sw $31,0($29)", "addiu $8,$0,2", "ls: addiu $16,$16,1", "addiu $8,$8,-1",
        "bne $8,$0,ls", "nop", "blez $4,deep", "nop", "addiu $9,$0,2", "ms: addiu $17,$17,3", "addiu $9,$9,-1",
        "bne $9,$0,ms", "nop", "jal 0x80010040", "addiu $4,$4,-1", "lw $31,0($29)", "jr $31", "addiu $29,$29,8",
        "deep: lw $31,0($29)", "addiu $29,$29,8", "addiu $2,$0,1", "syscall", "jr $31", "nop"};
    const std::vector<std::string> start_syscall = {"addiu $16,$0,100", "addiu $17,$0,0", "addiu $4,$0,2",
                                                    "jal 0x80010040", "nop", "jr $31", "nop"};
    const std::vector<std::pair<uint64_t, uint64_t>> syscall_sees = {{106, 12}};
    struct Case {
        const char* what;
        std::vector<std::string> caller, callee, other;
        bool hooked;
        uint64_t v0, s0;
        std::vector<std::pair<uint64_t, uint64_t>> seen;
    };
    const std::vector<Case> cases = {
        // The caller keeps s1 and s0 (s1 first); the callee keeps s0 first and reads it.
        {"a callee keeping the caller's register in another host register",
         {"addiu $16,$0,0", "addiu $17,$0,5", "top: addiu $16,$16,3", "addiu $17,$17,-1", "bne $17,$0,top", "nop",
          "addiu $17,$0,10", "jal 0x80010040", "nop", "addu $2,$2,$16", "jr $31", "nop"},
         {"addiu $8,$0,2", "twice: addu $16,$16,$16", "addu $2,$16,$0", "addiu $8,$8,-1", "bne $8,$0,twice", "nop",
          "jr $31", "nop"},
         {}, false, 120, 60, {}},
        // v0 += s0, s0 += 1 twice a level; the one at 0x100 uses s0's host register for a
        // register of its own; after it s0 is read only by the callee it is handed to.
        {"a register handed over after a call that used its host register",
         {"addiu $2,$0,0", "addiu $16,$0,1", "addiu $4,$0,1", "jal 0x80010040", "nop", "jr $31", "nop"},
         {"addiu $29,$29,-8", "sw $31,0($29)", "addiu $8,$0,2", "lv: addu $2,$2,$16", "addiu $16,$16,1",
          "addiu $8,$8,-1", "bne $8,$0,lv", "nop", "jal 0x80010100", "nop", "blez $4,done", "nop", "jal 0x80010040",
          "addiu $4,$4,-1", "done: addiu $16,$0,7", "lw $31,0($29)", "jr $31", "addiu $29,$29,8"},
         {"addiu $10,$0,3", "lg: addiu $11,$11,5", "addiu $10,$10,-1", "bne $10,$0,lg", "nop", "jr $31", "nop"},
         false, 10, 7, {}},
        // The caller keeps s1 first; the callee keeps t0, v0 and s1 and never writes s1, the one
        // at 0x100 keeps them in the same host registers and writes s1, which comes back through
        // the callee in that host register.
        {"a callee leaving a register a function it calls wrote in its host register",
         {"addiu $16,$0,0", "addiu $17,$0,5", "top: addiu $16,$16,3", "addiu $17,$17,-1", "bne $17,$0,top", "nop",
          "addiu $17,$0,10", "jal 0x80010040", "nop", "addu $2,$2,$17", "jr $31", "nop"},
         {"addiu $29,$29,-8", "sw $31,0($29)", "addiu $8,$0,3", "lf: addu $2,$2,$17", "addiu $8,$8,-1",
          "bne $8,$0,lf", "nop", "jal 0x80010100", "nop", "lw $31,0($29)", "jr $31", "addiu $29,$29,8"},
         {"addiu $8,$0,2", "lg: addiu $2,$2,1", "addiu $8,$8,-1", "bne $8,$0,lg", "nop", "addiu $17,$0,50",
          "addu $17,$17,$17", "jr $31", "nop"},
         false, 132, 15, {}},
        {"a syscall on the last level", start_syscall, recursive_syscall, {}, false, 0, 106, syscall_sees},
        {"a hook at each entry", start_syscall, recursive_syscall, {}, true, 0, 106,
         {{100, 0}, {102, 6}, {104, 12}, {106, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> code = c.caller;
        code.push_back(".org 0x40");
        code.insert(code.end(), c.callee.begin(), c.callee.end());
        std::vector<std::tuple<std::string, uint32_t, uint32_t>> functions = {
            {"caller", 0, uint32_t(4 * c.caller.size())}, {"callee", 0x40, uint32_t(4 * c.callee.size())}};
        if (!c.other.empty()) {
            code.push_back(".org 0x100");
            code.insert(code.end(), c.other.begin(), c.other.end());
            functions.emplace_back("other", 0x100, uint32_t(4 * c.other.size()));
        }
        const HandBatch hand = hand_batch(code, functions);
        LiveGeneratorInputs inputs = recording_inputs();
        inputs.syscall_handler = [](uint8_t*, CpuContext* ctx, uint32_t) {
            seen_in_context().emplace_back(ctx->gpr[16], ctx->gpr[17]);
            ctx->gpr[vesk::r_v0] = 0;
        };
        if (c.hooked) {
            inputs.entry_func_hooks = {{1, 0}};
            inputs.run_hook = [](uint8_t*, CpuContext* ctx, size_t) {
                seen_in_context().emplace_back(ctx->gpr[16], ctx->gpr[17]);
            };
        }
        Batch batch = translate_batch(parse(hand.writer, hand.image), inputs);
        ASSERT_TRUE(batch.good);
        GuestSpace guest;
        ASSERT_TRUE(guest.good());
        CpuContext& ctx = guest.fresh_context();
        seen_in_context().clear();
        batch.function("caller")(guest.rdram(), &ctx);
        EXPECT_EQ(ctx.gpr[vesk::r_v0], c.v0);
        EXPECT_EQ(ctx.gpr[16], c.s0);
        EXPECT_EQ(seen_in_context(), c.seen);
    }
}

TEST(LiveBatch, WordResultsAreSignExtendedWhereAllTheirBitsAreRead) {
    // t0 is kept in a host register; each 32-bit result in it is negative, so that its upper
    // word matters to the read that follows.
    struct Case {
        const char* reads;
        std::vector<std::string> code;
        uint64_t v0;
    };
    const std::vector<Case> cases = {
        {"a load address", {"lui $8,0x8002", "addiu $8,$8,0x10", "lw $2,0($8)"}, 0x1234},
        {"a store address", {"lui $8,0x8002", "addiu $8,$8,0x14", "sw $4,0($8)", "lui $9,0x8002", "lw $2,0x14($9)"}, 3},
        {"a doubleword sum", {"addu $8,$4,$5", "addu $8,$8,$8", "daddu $2,$8,$0"}, uint64_t(-10)},
        {"a comparison", {"subu $8,$5,$4", "addu $8,$8,$8", "slt $2,$8,$0"}, 1},
        {"a 64-bit shift", {"sll $8,$4,30", "addu $8,$8,$0", "dsrl32 $2,$8,0"}, 0xFFFFFFFF},
        // Comparisons and addresses of sign-extended words read their low words only; the
        // register itself may stay unextended, also round a loop.
        {"a load over its own base", {"lui $8,0x8002", "addiu $8,$8,0x10", "lw $8,0($8)", "addiu $8,$8,1", "addu $2,$8,$0"}, 0x1235},
        {"a walk along words", {"lui $8,0x8002", "addiu $8,$8,0x10", "addiu $9,$8,8", "addu $2,$0,$0",
                                "walk: lw $10,0($8)", "addiu $8,$8,4", "bne $8,$9,walk", "addu $2,$2,$10"}, 0x1234},
        {"a comparison with a doubleword", {"addu $8,$4,$0", "dsll32 $9,$4,0", "slt $2,$8,$9"}, 1},
        // A loaded word is extended where it is read whole, as is a word the delay slot of a loop's
        // branch writes, on the way out of the loop.
        {"a loaded word", {"lui $8,0x8002", "sw $5,0x10($8)", "lw $8,0x10($8)", "daddu $2,$8,$0"}, uint64_t(-8)},
        // An address past a label, left a 32-bit result on the way that falls through to it or on
        // the way that jumps there.
        {"an address from the way that falls through", {"lui $8,0x8002", "beq $4,$0,l", "nop", "addiu $8,$8,0x10",
                                                          "l: lw $2,0($8)"}, 0x1234},
        {"an address from the way that jumps", {"lui $8,0x8002", "addiu $8,$8,0x10", "bne $4,$0,l", "nop",
                                                "lui $8,0x8002", "ori $8,$8,0x14", "l: lw $2,0($8)"}, 0x1234},
        {"a delay slot's word after the loop", {"addiu $9,$0,3", "l: addiu $9,$9,-1", "bne $9,$0,l", "addu $8,$4,$5",
                                                "daddu $2,$8,$0"}, uint64_t(-5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reads);
        std::vector<std::string> code = c.code;
        code.insert(code.end(), {"jr $31", "nop"});
        const HandBatch hand = hand_batch(code, {{"f", 0, uint32_t(4 * code.size())}});
        EXPECT_EQ(v0_after(hand, "f", {{vesk::r_a0, 3}, {vesk::r_a1, uint64_t(-8)}},
                           [](uint8_t* rdram) {
                               const uint32_t word = 0x1234;
                               std::memcpy(vesk::guest_pointer(rdram, 0x80020010u), &word, sizeof(word));
                           }),
                  c.v0);
    }
}

TEST(LiveBatch, WordResultsHandedToACalleeAreExtendedWhereItMayReadOrKeepThemWhole) {
    // caller at 0 and callee at 0x40 both keep s0, in the same host register: s0 goes over as a
    // negative 32-bit result (-5), which the callee takes as it is only where it reads no upper
    // word of it before writing it whole; a way that leaves it alone gives it back as it came.
    // After the call the caller reads all of s0 into v0.
    const std::vector<std::string> caller = {"addu $16,$4,$5", "addiu $8,$0,3", "lc: addu $9,$9,$16", "addiu $8,$8,-1",
                                             "bne $8,$0,lc", "nop", "jal 0x80010040", "nop", "daddu $2,$16,$0",
                                             "jr $31", "nop"};
    const std::vector<CalleeCase> cases = {
        {"reads it whole", {"addiu $8,$0,3", "l1: addu $9,$9,$16", "addiu $8,$8,-1", "bne $8,$0,l1", "nop",
                            "dsra32 $10,$16,0", "daddu $16,$16,$10", "jr $31", "nop"}, uint64_t(-6)},
        {"reads its low word only", {"addiu $8,$0,3", "l2: addu $9,$9,$16", "addiu $8,$8,-1", "bne $8,$0,l2", "nop",
                                     "jr $31", "nop"}, uint64_t(-5)},
        {"writes a word over it", {"addiu $8,$0,3", "l3: addu $9,$9,$16", "addiu $8,$8,-1", "bne $8,$0,l3", "nop",
                                   "addu $16,$16,$16", "jr $31", "nop"}, uint64_t(-10)},
        {"writes it on one way only", {"addiu $8,$0,3", "l4: addu $9,$9,$16", "addiu $8,$8,-1", "bne $8,$0,l4", "nop",
                                       "bne $4,$0,kept", "nop", "addu $16,$16,$16", "kept: jr $31", "nop"}, uint64_t(-5)},
        {"writes it on the way taken only", {"addiu $8,$0,3", "l6: addu $9,$9,$16", "addiu $8,$8,-1", "bne $8,$0,l6",
                                             "nop", "beq $4,$0,left", "nop", "addu $16,$16,$16", "left: jr $31", "nop"},
         uint64_t(-10)},
        {"writes a doubleword over it", {"addiu $8,$0,3", "l5: addu $9,$9,$16", "addiu $8,$8,-1", "bne $8,$0,l5", "nop",
                                         "dsll32 $16,$4,0", "jr $31", "nop"}, uint64_t(3) << 32},
    };
    expect_caller_v0(caller, cases, {{vesk::r_a0, 3}, {vesk::r_a1, uint64_t(-8)}});
}

TEST(LiveBatch, WordResultsHandedOnThroughACallAreExtendedWhereTheFunctionCalledReadsThemWhole) {
    // caller at 0 hands s0 over as a 32-bit result (0x80000000) to middle at 0x40, which hands it
    // on in the same host register to a call: of reader at 0xc0, which reads all of s0 into v0
    // (arithmetically shifted), or of itself (a0 1, then 0), one of whose two runs does so.
    const std::vector<std::string> sums(6, "addu $9,$9,$16");
    auto with_sums = [&](std::vector<std::string> head, std::initializer_list<std::string> tail) {
        head.insert(head.end(), sums.begin(), sums.end());
        head.insert(head.end(), tail);
        return head;
    };
    const std::vector<std::string> caller = with_sums({"addu $16,$5,$5"}, {"jal 0x80010040", "nop", "jr $31", "nop"});
    const std::vector<std::string> reader = with_sums({}, {"dsra32 $2,$16,0", "jr $31", "nop"});
    const std::vector<std::string> frame = {"addiu $29,$29,-16", "sw $31,0($29)"};
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"another function", with_sums({}, {"jal 0x800100C0", "nop", "jr $31", "nop"})},
        {"itself, read on the inner run", with_sums(frame, {"bne $4,$0,deeper", "addiu $4,$4,-1", "dsra32 $2,$16,0",
                                                            "beq $0,$0,out", "nop", "deeper: jal 0x80010040", "nop",
                                                            "out: lw $31,0($29)", "jr $31", "addiu $29,$29,16"})},
        {"itself, read on the outer run", with_sums(frame, {"beq $4,$0,out", "addiu $4,$4,-1", "jal 0x80010040", "nop",
                                                            "dsra32 $2,$16,0", "out: lw $31,0($29)", "jr $31",
                                                            "addiu $29,$29,16"})},
    };
    for (const auto& [called, middle] : cases) {
        SCOPED_TRACE(called);
        std::vector<std::string> code = caller;
        code.push_back(".org 0x40");
        code.insert(code.end(), middle.begin(), middle.end());
        code.push_back(".org 0xC0");
        code.insert(code.end(), reader.begin(), reader.end());
        const HandBatch hand = hand_batch(code, {{"caller", 0, uint32_t(4 * caller.size())},
                                                 {"middle", 0x40, uint32_t(4 * middle.size())},
                                                 {"reader", 0xC0, uint32_t(4 * reader.size())}});
        EXPECT_EQ(v0_after(hand, "caller", {{vesk::r_a0, 1}, {vesk::r_a1, 0x40000000}}), ~uint64_t{0});
    }
}

TEST(LiveBatch, ACalleeThatKeepsEveryHostRegisterItCanGivesThemAllBack) {
    // The callee at 0x40 keeps eleven guest registers (a chain of sums round a loop, 32-bit
    // results on their way past 2^31); the caller at 0 keeps none of them, so after the call
    // each goes from the callee's host register to the context, extended.
    const uint32_t chain[] = {9, 10, 11, 12, 13, 14, 15, 24, 25, 3};
    std::vector<std::string> callee = {"addiu $8,$0,3", "l: addu $9,$9,$4"};
    for (size_t i = 1; i < std::size(chain); ++i)
        callee.push_back(fmt::format("addu ${},${},${}", chain[i], chain[i], chain[i - 1]));
    callee.insert(callee.end(), {"addiu $8,$8,-1", "bne $8,$0,l", "nop", "jr $31", "nop"});
    const HandBatch hand = caller_and_callee({"jal 0x80010040", "nop", "jr $31", "nop"}, callee);
    Batch batch = translate_batch(parse(hand.writer, hand.image), recording_inputs());
    GuestSpace guest;
    ASSERT_TRUE(batch.good && guest.good());
    CpuContext& ctx = guest.fresh_context();
    ctx.gpr[vesk::r_a0] = 0x30000000;
    batch.function("caller")(guest.rdram(), &ctx);
    uint32_t sums[std::size(chain)] = {};
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < std::size(chain); ++i) sums[i] += i == 0 ? 0x30000000u : sums[i - 1];
    for (size_t i = 0; i < std::size(chain); ++i) EXPECT_EQ(ctx.gpr[chain[i]], vesk::sign_extend(sums[i])) << "$" << chain[i];
    EXPECT_EQ(ctx.gpr[8], 0u);
}

TEST(LiveBatch, WordsGivenBackByACalleeAreExtendedWhereTheCallerReadsThemWhole) {
    // caller at 0 and callee at 0x40 both keep s0; the callee gives it back as a 32-bit result
    // only where it holds a sign-extended word on every way out. The caller reads all of s0
    // into v0 after the call; called from the host, the callee's s0 reaches the context whole.
    const std::vector<std::string> caller = {"addiu $8,$0,3", "lc: addu $9,$9,$16", "addiu $8,$8,-1", "bne $8,$0,lc",
                                             "nop", "jal 0x80010040", "nop", "daddu $2,$16,$0", "jr $31", "nop"};
    const std::vector<std::string> loop = {"addiu $8,$0,3", "l: addu $9,$9,$16", "addiu $8,$8,-1", "bne $8,$0,l", "nop"};
    struct Case {
        const char* callee_does;
        std::vector<std::string> callee;
        uint64_t a0, s0;
    };
    const std::vector<Case> cases = {
        {"writes a word", {"addu $16,$4,$5", "jr $31", "nop"}, 3, uint64_t(-5)},
        {"loads a word", {"lui $10,0x8002", "sw $5,0x10($10)", "lw $16,0x10($10)", "jr $31", "nop"}, 3, uint64_t(-8)},
        {"writes a word on one way, a doubleword on the other",
         {"bne $4,$0,w", "nop", "dsll32 $16,$5,0", "jr $31", "nop", "w: addu $16,$4,$5", "jr $31", "nop"}, 0,
         uint64_t(-8) << 32},
        {"writes a word on one way only", {"bne $4,$0,w", "nop", "jr $31", "nop", "w: addu $16,$4,$5", "jr $31", "nop"},
         3, uint64_t(-5)},
        {"writes a doubleword on the way past its end",
         {"beq $4,$0,d", "nop", "addu $16,$4,$5", "jr $31", "nop", "d: dsll32 $16,$5,0"}, 0, uint64_t(-8) << 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callee_does);
        std::vector<std::string> callee = loop;
        callee.insert(callee.end(), c.callee.begin(), c.callee.end());
        const HandBatch hand = caller_and_callee(caller, callee);
        const std::initializer_list<std::pair<uint32_t, uint64_t>> registers = {
            {vesk::r_a0, c.a0}, {vesk::r_a1, uint64_t(-8)}, {16, uint64_t(-1) << 33}};
        EXPECT_EQ(v0_after(hand, "caller", registers), c.s0);
        Batch batch = translate_batch(parse(hand.writer, hand.image), recording_inputs());
        GuestSpace guest;
        ASSERT_TRUE(batch.good && guest.good());
        CpuContext& ctx = guest.fresh_context();
        for (const auto& [n, value] : registers) ctx.gpr[n] = value;
        batch.function("callee")(guest.rdram(), &ctx);
        EXPECT_EQ(ctx.gpr[16], c.s0);
    }
}

TEST(LiveBatch, AComparisonHandedToACalleeIsWrittenWhereTheCalleeMayReadIt) {
    // caller at 0 and callee at 0x40 both keep v0. The caller's comparison is fused into its
    // branch, which writes v0 (1) on the way to the call only where the callee may read v0
    // before writing it: here it reads it on one way, doubling it three times.
    const std::vector<std::string> caller = {"addiu $8,$0,3", "lc: addu $2,$2,$2", "addiu $8,$8,-1", "bne $8,$0,lc",
                                             "nop", "slt $2,$4,$5", "beq $2,$0,skip", "nop", "jal 0x80010040", "nop",
                                             "skip: jr $31", "nop"};
    const std::vector<CalleeCase> cases = {
        {"reads it on one way", {"beq $4,$0,w", "nop", "addiu $8,$0,3", "l: addu $2,$2,$2", "addiu $8,$8,-1",
                                 "bne $8,$0,l", "nop", "jr $31", "nop", "w: addiu $2,$0,5", "jr $31", "nop"}, 8},
        {"writes it first", {"addiu $2,$0,1", "addiu $8,$0,3", "l: addu $2,$2,$2", "addiu $8,$8,-1", "bne $8,$0,l",
                             "nop", "jr $31", "nop"}, 8},
    };
    expect_caller_v0(caller, cases, {{vesk::r_a0, 3}, {vesk::r_a1, 8}, {vesk::r_v0, 100}});
}

TEST(LiveBatch, ABranchComparesWithAConstantWhereTheConstantsRegisterIsNotReadAfterIt) {
    // v0 is 2 where the branch is taken and 1 where not; on "reads" the taken way returns the
    // constant's register doubled instead. Both ways clear t1 before they return.
    struct Case {
        const char* what;
        std::vector<std::string> compare;
        bool reads;
        uint64_t a0, v0;
    };
    const uint64_t minus_one = ~uint64_t{0};
    const Case cases[] = {
        {"addiu -1 against -1", {"addiu $9,$0,-1", "beq $4,$9,yes"}, false, minus_one, 2},
        {"addiu -1 against its low word alone", {"addiu $9,$0,-1", "beq $4,$9,yes"}, false, 0xFFFFFFFF, 1},
        {"ori 0xFFFF against 0xFFFF", {"ori $9,$0,0xFFFF", "beq $4,$9,yes"}, false, 0xFFFF, 2},
        {"ori 0xFFFF against -1", {"ori $9,$0,0xFFFF", "beq $4,$9,yes"}, false, minus_one, 1},
        {"the constant first, bne, equal", {"addiu $9,$0,5", "bne $9,$4,yes"}, false, 5, 1},
        {"the constant first, bne, not equal", {"addiu $9,$0,5", "bne $9,$4,yes"}, false, 6, 2},
        {"a 32-bit result against -1", {"addu $4,$4,$0", "addiu $9,$0,-1", "beq $4,$9,yes"}, false, 0xFFFFFFFF, 2},
        {"with a store between", {"addiu $9,$0,7", "sw $4,0($29)", "beq $4,$9,yes"}, false, 7, 2},
        {"read where taken", {"addiu $9,$0,7", "beq $4,$9,yes"}, true, 7, 14},
        {"read where taken, not taken", {"addiu $9,$0,7", "beq $4,$9,yes"}, true, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> code = c.compare;
        for (const char* line : {"nop", "addiu $2,$0,1", "addiu $9,$0,0", "jr $31", "nop"}) code.push_back(line);
        code.push_back(c.reads ? "yes: addu $2,$9,$9" : "yes: addiu $2,$0,2");
        for (const char* line : {"addiu $9,$0,0", "jr $31", "nop"}) code.push_back(line);
        const HandBatch hand = hand_batch(code, {{"f", 0, uint32_t(4 * code.size())}});
        EXPECT_EQ(v0_after(hand, "f", {{vesk::r_a0, c.a0}}), c.v0);
    }
}

TEST(LiveBatch, WordsMovedToAndFromFloatRegistersKeepTheirLatestValue) {
    // v0 goes to a float register at the loop head and comes back negated at its end; the float
    // copy an mtc1 may take instead of v0 must be the latest value on every path.
    const std::vector<std::string> head = {"lui $2,0x3f80", "addiu $8,$0,3", "loop: mtc1 $2,$f4", "neg.s $f6,$f4",
                                           "mfc1 $2,$f6"};
    const std::vector<std::string> tail = {"addiu $8,$8,-1", "bne $8,$0,loop", "nop", "lw $31,0($29)", "jr $31",
                                           "addiu $29,$29,8"};
    struct Case {
        const char* between;
        std::vector<std::string> code;
        uint64_t v0;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, 0xFFFFFFFFBF800000},
        {"a change on odd counts", {"andi $9,$8,1", "beq $9,$0,even", "nop", "xori $2,$2,1", "even: nop"},
         0xFFFFFFFFBF800000},
        {"a call of a function with float registers of its own", {"jal 0x80010100", "nop"}, 0xFFFFFFFFBF800000},
    };
    // The callee zeroes more float registers than the caller keeps.
    const std::vector<std::string> callee = {"mtc1 $0,$f0", "mov.s $f2,$f0", "mov.s $f8,$f0", "mov.s $f10,$f0",
                                             "mov.s $f12,$f0", "mov.s $f14,$f0", "jr $31", "nop"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        std::vector<std::string> code = {"addiu $29,$29,-8", "sw $31,0($29)"};
        code.insert(code.end(), head.begin(), head.end());
        code.insert(code.end(), c.code.begin(), c.code.end());
        code.insert(code.end(), tail.begin(), tail.end());
        Batch batch = translate_with_callee(code, "zeroes", callee);
        ASSERT_TRUE(batch.good);
        GuestSpace guest;
        ASSERT_TRUE(guest.good());
        CpuContext& ctx = guest.fresh_context();
        batch.function("f")(guest.rdram(), &ctx);
        EXPECT_EQ(ctx.gpr[vesk::r_v0], c.v0);
    }
}

TEST(LiveBatch, DoublesOnTheStackAreReadBackAsMemoryHoldsThem) {
    // A loop adds 1.0 to the double at 8(sp) five times: loaded at its head, stored in the
    // branch's delay slot. Whatever runs between the store and the next load may change what the
    // load must see; the 8 bytes at 8(sp) and 16(sp) start as zeros.
    struct Case {
        const char* between;
        std::vector<std::string> before, head, after;
        uint64_t a1, v0;
    };
    const std::vector<std::string> two_ways = {"beq $5,$0,words", "nop", "sdc1 $f2,8($29)", "b loop", "nop",
                                               "words: lui $11,0x4000", "sw $11,8($29)", "sw $0,12($29)"};
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {}, 0, 5},
        {"a store through another pointer to the slot", {"addiu $10,$29,8"}, {"sw $0,0($10)"}, {}, 0, 1},
        {"a byte stored to the slot's first byte", {}, {"sb $0,8($29)"}, {}, 0, 1},
        {"a call that clears the slot", {}, {"jal 0x80010100", "addiu $4,$29,8"}, {}, 0, 1},
        {"sp moving between two slots", {}, {"xori $29,$29,8"}, {"xori $29,$29,8"}, 0, 3},
        {"a square root, a host call", {}, {"sqrt.d $f8,$f2"}, {}, 0, 5},
        // Entered from two paths: one stores 1.0 as a double, the other 2.0 as two words.
        {"the loop entered after a double store", two_ways, {}, {}, 1, 6},
        {"the loop entered after word stores", two_ways, {}, {}, 0, 7},
    };
    const std::vector<std::string> clears = {"sw $0,0($4)", "jr $31", "nop"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        std::vector<std::string> code = {"addiu $29,$29,-32", "sw $31,0($29)", "sw $0,8($29)", "sw $0,12($29)",
                                         "sw $0,16($29)", "sw $0,20($29)", "addiu $9,$0,1", "mtc1 $9,$f2",
                                         "cvt.d.w $f2,$f2", "addiu $8,$0,5"};
        code.insert(code.end(), c.before.begin(), c.before.end());
        code.push_back("loop: nop");
        code.insert(code.end(), c.head.begin(), c.head.end());
        code.insert(code.end(), {"ldc1 $f4,8($29)", "add.d $f4,$f4,$f2", "addiu $8,$8,-1", "bne $8,$0,loop",
                                 "sdc1 $f4,8($29)", "ldc1 $f6,8($29)", "trunc.w.d $f6,$f6", "mfc1 $2,$f6"});
        code.insert(code.end(), c.after.begin(), c.after.end());
        code.insert(code.end(), {"lw $31,0($29)", "jr $31", "addiu $29,$29,32"});
        Batch batch = translate_with_callee(code, "clears", clears);
        ASSERT_TRUE(batch.good);
        GuestSpace guest;
        ASSERT_TRUE(guest.good());
        CpuContext& ctx = guest.fresh_context();
        const uint64_t sp = ctx.gpr[vesk::r_sp];
        ctx.gpr[vesk::r_a1] = c.a1;
        batch.function("f")(guest.rdram(), &ctx);
        EXPECT_EQ(ctx.gpr[vesk::r_v0], c.v0);
        EXPECT_EQ(ctx.gpr[vesk::r_sp], sp);
    }
}

TEST(LiveBatch, MfloGetsTheLatestProductWhateverRunsBetween) {
    // a0 = 6, a1 = 7, a2 as the case says; v0 is what the code computes.
    struct Case {
        const char* between;
        std::vector<std::string> code;
        uint64_t a2, v0;
    };
    const std::vector<Case> cases = {
        {"nothing", {"mult $4,$5", "mflo $2"}, 0, 42},
        {"a read of the mflo's register", {"addiu $8,$0,100", "mult $4,$5", "addu $9,$8,$0", "mflo $8", "addu $2,$8,$9"}, 0, 142},
        {"a write of the mflo's register", {"mult $4,$5", "addiu $8,$0,5", "mflo $8", "addu $2,$8,$0"}, 0, 42},
        {"the mflo's register as an operand", {"addiu $8,$0,6", "mult $8,$5", "addiu $10,$0,1", "mflo $8", "addu $2,$8,$0"}, 0, 42},
        {"HI read after", {"lui $4,1", "addiu $4,$4,3", "lui $5,1", "multu $4,$5", "addiu $10,$0,1", "mflo $8", "mfhi $9",
                           "addu $2,$8,$9"}, 0, 0x30001},
        {"LO read twice", {"mult $4,$5", "addiu $10,$0,1", "mflo $8", "mflo $9", "addu $2,$8,$9"}, 0, 84},
        // The mflo is reached from two multiplies, one of them through a jump.
        {"a label (the jump taken)", {"mult $4,$4", "beq $6,$0,join", "nop", "mult $4,$5", "join: mflo $2"}, 0, 36},
        {"a label (the jump not taken)", {"mult $4,$4", "beq $6,$0,join", "nop", "mult $4,$5", "join: mflo $2"}, 1, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        std::vector<std::string> code = c.code;
        code.insert(code.end(), {"jr $31", "nop"});
        const HandBatch hand = hand_batch(code, {{"f", 0, uint32_t(4 * code.size())}});
        EXPECT_EQ(v0_after(hand, "f", {{vesk::r_a0, 6}, {vesk::r_a1, 7}, {vesk::r_a2, c.a2}}), c.v0);
    }
}

// Whether every syscall found the host stack aligned, and how many there were.
uintptr_t syscall_misalignment = 0;
int syscalls = 0;

TEST(LiveBatch, FunctionsThatReachTheirLocalsOrNotCallTheHostOnAnAlignedStack) {
    // The callee runs at a0 = 2, 1 and 0, one level inside the other, and ends each in a
    // syscall (which returns); what it adds to v0 reaches HI, LO, the condition flag or the
    // scratch of partial stores, or nothing but registers.
    struct Case {
        const char* what;
        std::vector<std::string> adds;
        uint64_t v0;
    };
    const Case cases[] = {
        {"registers only", {"addiu $2,$2,1"}, 3},
        {"a product in LO", {"addiu $8,$4,3", "mult $8,$8", "mflo $9", "addu $2,$2,$9"}, 25 + 16 + 9},
        {"a word in HI", {"mthi $4", "mfhi $9", "addu $2,$2,$9"}, 2 + 1 + 0},
        {"a partial store and load", {"addiu $8,$4,5", "swl $8,4($29)", "lwl $9,4($29)", "addu $2,$2,$9"}, 7 + 6 + 5},
        {"the condition flag", {"c.eq.s $f0,$f0", "bc1f skip", "nop", "addiu $2,$2,10", "skip: nop"}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> callee = {"addiu $29,$29,-8", "sw $31,0($29)"};
        callee.insert(callee.end(), c.adds.begin(), c.adds.end());
        for (const char* line : {"blez $4,done", "nop", "jal 0x80010040", "addiu $4,$4,-1", "done: lw $31,0($29)",
                                 "addiu $29,$29,8", "syscall"})
            callee.push_back(line);
        const HandBatch hand = caller_and_callee({"addiu $2,$0,0", "addiu $4,$0,2", "jal 0x80010040", "nop", "jr $31", "nop"}, callee);
        LiveGeneratorInputs inputs = recording_inputs();
        inputs.syscall_handler = [](uint8_t*, CpuContext*, uint32_t) {
            syscall_misalignment |= reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & 15;
            ++syscalls;
        };
        Batch batch = translate_batch(parse(hand.writer, hand.image), inputs);
        ASSERT_TRUE(batch.good);
        GuestSpace guest;
        ASSERT_TRUE(guest.good());
        CpuContext& ctx = guest.fresh_context();
        syscall_misalignment = 0;
        syscalls = 0;
        batch.function("caller")(guest.rdram(), &ctx);
        EXPECT_EQ(ctx.gpr[vesk::r_v0], c.v0);
        EXPECT_EQ(syscalls, 3);
        EXPECT_EQ(syscall_misalignment, 0u);
    }
}

TEST(LiveBatch, LoadsAndStoresReachTheGuestWordThatTheirBasesLowWordNames) {
    // The word at 0x80080014 is read and a1 stored at 0x80080010, through a base whose low word
    // is 0x80080000 whatever its upper word holds: guest memory is all the code reaches.
    struct Case {
        const char* base;
        std::vector<std::string> make_base;
        uint64_t a0, a2;
    };
    const Case cases[] = {
        {"a sign-extended word", {}, vesk::sign_extend(0x80080000), 0},
        {"a 32-bit sum past 2^31", {"addu $4,$4,$6"}, 0x7FFFFFF0, 0x00080010},
        {"a doubleword with another upper word", {}, 0x1234567880080000ull, 0},
        {"a doubleword shifted up", {"dsll32 $6,$6,0", "or $4,$4,$6"}, 0x80080000, 0x0000000012345678},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        std::vector<std::string> code = c.make_base;
        code.insert(code.end(), {"sw $5,0x10($4)", "lw $2,0x14($4)", "lbu $3,0x17($4)", "jr $31", "nop"});
        const HandBatch hand = hand_batch(code, {{"f", 0, uint32_t(4 * code.size())}});
        Batch batch = translate_batch(parse(hand.writer, hand.image), recording_inputs());
        GuestSpace guest;
        ASSERT_TRUE(batch.good && guest.good());
        vesk::store_u32(guest.rdram(), 0x80080014, 0x89ABCDEF);
        CpuContext& ctx = guest.fresh_context();
        ctx.gpr[vesk::r_a0] = c.a0;
        ctx.gpr[vesk::r_a1] = 0x55667788;
        ctx.gpr[6] = c.a2;
        batch.function("f")(guest.rdram(), &ctx);
        EXPECT_EQ(ctx.gpr[vesk::r_v0], vesk::sign_extend(0x89ABCDEF));
        EXPECT_EQ(ctx.gpr[vesk::r_v1], 0xEFu);
        EXPECT_EQ(vesk::load_u32(guest.rdram(), 0x80080010), 0x55667788u);
    }
}

// A batch's function with another guest memory, which the host runs from inside a break.
const Batch* nested_batch = nullptr;
GuestSpace* nested_guest = nullptr;
uint64_t nested_v0 = 0;

TEST(LiveBatch, GuestCodeOfAnotherGuestMemoryRunFromInsideTheHostLeavesEachItsOwn) {
    // outer reads the word at 0x80080000, breaks and reads it again; the runtime's break runs
    // inner on another guest memory, which holds another word there.
    const std::vector<std::string> code = {"lw $3,0($4)", "break", "lw $2,0($4)", "addu $2,$2,$3", "jr $31", "nop",
                                           ".org 0x40", "lw $2,0($4)", "jr $31", "nop"};
    const HandBatch hand = hand_batch(code, {{"outer", 0, 0x18}, {"inner", 0x40, 0xC}});
    LiveGeneratorInputs inputs = recording_inputs();
    inputs.do_break = [](uint32_t) {
        CpuContext& ctx = nested_guest->fresh_context();
        ctx.gpr[vesk::r_a0] = vesk::sign_extend(0x80080000);
        nested_batch->function("inner")(nested_guest->rdram(), &ctx);
        nested_v0 = ctx.gpr[vesk::r_v0];
    };
    Batch batch = translate_batch(parse(hand.writer, hand.image), inputs);
    GuestSpace guest, other;
    ASSERT_TRUE(batch.good && guest.good() && other.good());
    vesk::store_u32(guest.rdram(), 0x80080000, 1000);
    vesk::store_u32(other.rdram(), 0x80080000, 7);
    nested_batch = &batch;
    nested_guest = &other;
    nested_v0 = 0;
    CpuContext ctx;
    vesk::reset_context(ctx);
    ctx.gpr[vesk::r_sp] = vesk::sign_extend(GuestSpace::kStackTop);
    ctx.gpr[vesk::r_a0] = vesk::sign_extend(0x80080000);
    batch.function("outer")(guest.rdram(), &ctx);
    EXPECT_EQ(nested_v0, 7u);
    EXPECT_EQ(ctx.gpr[vesk::r_v0], 2000u);
}

TEST(LiveBatch, BindingAnImportWithoutCallsChangesNothing) {
    const HandBatch hand = hand_batch({"addiu $2,$0,9", "jr $31", "nop"}, {{"f", 0, 0xC}});
    Batch batch = translate_batch(parse(hand.writer, hand.image), recording_inputs());
    ASSERT_TRUE(batch.good);
    batch.output.set_import_target(3, reinterpret_cast<const void*>(&imported_scale));
    GuestSpace guest;
    CpuContext& ctx = guest.fresh_context();
    batch.function("f")(guest.rdram(), &ctx);
    EXPECT_EQ(ctx.gpr[vesk::r_v0], 9u);
}

struct TrampolineSeen {
    uint8_t* rdram = nullptr;
    CpuContext* ctx = nullptr;
    uint64_t value = 0;
    int calls = 0;
};
TrampolineSeen seen;

TEST(Trampoline, DeliversItsFixedValue) {
    Trampoline trampoline = create_trampoline(
        [](uint8_t* rdram, CpuContext* ctx, uint64_t value) {
            seen = {rdram, ctx, value, seen.calls + 1};
            ctx->gpr[vesk::r_v0] = value >> 32;
        },
        0x0000000700000005ull);
    ASSERT_NE(trampoline.func, nullptr);
    CpuContext ctx;
    vesk::reset_context(ctx);
    uint8_t rdram_marker = 0;
    trampoline.func(&rdram_marker, &ctx);
    trampoline.func(&rdram_marker, &ctx);  // the target returned straight back: a second call works
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.rdram, &rdram_marker);
    EXPECT_EQ(seen.ctx, &ctx);
    EXPECT_EQ(seen.value, 0x0000000700000005ull);
    EXPECT_EQ(ctx.gpr[vesk::r_v0], 7u);
    free_trampoline(trampoline);
    EXPECT_EQ(trampoline.code, nullptr);
    EXPECT_EQ(trampoline.func, nullptr);
}

} // namespace
} // namespace N64Vesk::test
