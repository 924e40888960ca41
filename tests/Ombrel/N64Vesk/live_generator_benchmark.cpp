// Speed of translating a batch and of the code it gives.
#include "N64Vesk/live_generator.h"
#include "N64Vesk/operations.h"
#include "N64Vesk/translation_context.h"
#include "vesk/cpu_context.h"
#include "vesk/guest_memory.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <vector>

namespace {

using namespace N64Vesk;
using I = InstrId;

const TranslationContext context;

// for (t0 = n; t0 != 0; --t0) { v0 += word at a0; a0 += 4; }
void emit_sum_loop(LiveGenerator& g, const std::string& loop_label) {
    g.label(loop_label);
    g.binary_op(binary_ops.at(I::Lw), {.rs = 4, .rt = 9});
    g.binary_op(binary_ops.at(I::Addu), {.rd = 2, .rs = 2, .rt = 9});
    g.binary_op(binary_ops.at(I::Addiu), {.rs = 4, .rt = 4, .imm16 = 4});
    // The immediate 0xFFFF is sign-extended to -1, so this is the decrement. The test comes after
    // the body, so the count in r8 must be nonzero on entry.
    g.binary_op(binary_ops.at(I::Addiu), {.rs = 8, .rt = 8, .imm16 = 0xFFFF});
    g.branch_condition(conditional_branch_ops.at(I::Bne), {.rs = 8, .rt = 0});
    g.goto_label(loop_label);
    g.branch_close();
}

void BatchGeneration(benchmark::State& state) {
    const size_t functions = size_t(state.range(0));
    for (auto _ : state) {
        LiveGenerator g(functions, LiveGeneratorInputs{});
        for (size_t f = 0; f < functions; ++f) {
            g.function_start(fmt::format("f{}", f), f);
            // Addresses step by 0x20 to give the eight loops of a function distinct labels,
            // L_80000000, L_80000020 and so on; with one shared name each branch would go back to
            // the first loop.
            for (int block = 0; block < 8; ++block) emit_sum_loop(g, fmt::format("L_{:08X}", 0x80000000 + 0x20 * block));
            // The code is generated but not called here, so r29 needs no valid address.
            g.store_op(store_ops.at(I::Sw), {.rs = 29, .rt = 2, .imm16 = 0x10});
            g.function_return(context, f);
            g.function_end();
        }
        LiveGeneratorOutput out = g.finish();
        benchmark::DoNotOptimize(out.code);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * functions));
}
BENCHMARK(BatchGeneration)->Arg(1)->Arg(64);

void GeneratedLoop(benchmark::State& state) {
    LiveGenerator g(1, LiveGeneratorInputs{});
    g.function_start("sum", 0);
    emit_sum_loop(g, "L_80000000");
    g.function_return(context, 0);
    g.function_end();
    LiveGeneratorOutput out = g.finish();
    // The loop reads 4096 words, 0x4000 bytes, which fits in this buffer.
    std::vector<uint8_t> rdram(0x10000, 1);
    CpuContext ctx;
    vesk::reset_context(ctx);
    for (auto _ : state) {
        // Each call leaves r8 at zero and r4 past the data, so the inputs are set again before
        // every call. Starting with r8 at zero would wrap the count.
        ctx.gpr[2] = 0;
        ctx.gpr[4] = vesk::sign_extend(0x80000000);
        ctx.gpr[8] = 4096;
        out.functions[0](rdram.data(), &ctx);
        benchmark::DoNotOptimize(ctx.gpr[2]);
    }
    // An item is one summed word here, not one call.
    state.SetItemsProcessed(int64_t(state.iterations() * 4096));
}
BENCHMARK(GeneratedLoop);

} // namespace

BENCHMARK_MAIN();
