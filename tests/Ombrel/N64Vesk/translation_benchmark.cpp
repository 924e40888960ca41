// Translation speed, and the run time of three compute kernels translated by us against the
// same kernels run by qemu-mips.
#include "N64Vesk/mod_symbols.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "reference_program.h"
#include "vesk/guest_memory.h"

#include <benchmark/benchmark.h>

#include <string>

namespace N64Vesk::test {
namespace {

void bound_import(uint8_t*, CpuContext* ctx) {
    ctx->gpr[vesk::r_v0] = vesk::sign_extend(uint32_t(ctx->gpr[vesk::r_a0]) * 3 - uint32_t(ctx->gpr[vesk::r_a1]));
}

int32_t section_address[1];

LiveGeneratorInputs inputs() { return quiet_inputs(section_address); }

TranslationContext context_of(const ReferenceProgram& program) {
    section_address[0] = int32_t(program.base);
    TranslationContext context;
    parse_mod_symbols(symbol_file_of(program, {"imported_scale"}).bytes(), program.image, {}, context);
    context.code_bytes = program.image;
    return context;
}

void BM_TranslateBatch(benchmark::State& state) {
    const ReferenceProgram program = load_reference_program(state.range(0) == 0 ? "O0" : "O2");
    const TranslationContext context = context_of(program);
    size_t instructions = 0;
    for (auto _ : state) {
        Batch batch = translate_batch(context, inputs());
        if (!batch.good) {
            state.SkipWithError("translation failed");
            return;
        }
        instructions += batch.instructions;
    }
    state.counters["mips_instructions_per_second"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TranslateBatch)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

double qemu_seconds(const ReferenceProgram& program, const char* kernel, int runs) {
    const int64_t start = platform::now_ns();
    platform::run_process({QEMU_MIPS, program.elf, kernel, std::to_string(runs)});
    return double(platform::now_ns() - start) * 1e-9;
}

// One kernel run: translated (average over the iterations) against qemu-mips, whose start-up
// is taken out by timing 1 and 1 + kRuns runs.
void BM_KernelAgainstQemu(benchmark::State& state, const char* kernel) {
    constexpr int kRuns = 10;
    const ReferenceProgram program = load_reference_program("O2");
    Batch batch = translate_batch(context_of(program), inputs());
    GuestSpace guest;
    if (!batch.good || !guest.good()) {
        state.SkipWithError("translation failed");
        return;
    }
    batch.output.set_import_target(0, reinterpret_cast<const void*>(&bound_import));
    batch.make_current();
    vesk::copy_to_guest(guest.rdram(), program.base, program.image.data(), program.image.size());
    NativeFunction* run = batch.function(std::string("kernel_") + kernel);
    int64_t translated_ns = 0;
    int64_t iterations = 0;
    for (auto _ : state) {
        CpuContext& ctx = guest.fresh_context();
        const int64_t start = platform::now_ns();
        run(guest.rdram(), &ctx);
        translated_ns += platform::now_ns() - start;
        ++iterations;
        benchmark::DoNotOptimize(ctx.gpr[vesk::r_v0]);
    }
    const double translated = double(translated_ns) * 1e-9 / double(iterations);
    const double qemu = (qemu_seconds(program, kernel, 1 + kRuns) - qemu_seconds(program, kernel, 1)) / kRuns;
    state.counters["translated_ms"] = translated * 1e3;
    state.counters["qemu_ms"] = qemu * 1e3;
    state.counters["speedup_over_qemu"] = qemu / translated;
}
BENCHMARK_CAPTURE(BM_KernelAgainstQemu, checksum_1MiB, "checksum")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_KernelAgainstQemu, matrix_64x64, "matrix")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_KernelAgainstQemu, sort_100k, "sort")->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace N64Vesk::test

BENCHMARK_MAIN();
