// Translation speed, and the run time of compute kernels translated by us against the same
// kernels run by qemu-mips and the same C built for the host at -O2 and -O0.
#include "N64Vesk/mod_symbols.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "reference_program.h"
#include "vesk/guest_memory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" {
uint32_t native_O2_checksum(void);
uint32_t native_O2_matrix(void);
uint32_t native_O2_sort(void);
uint32_t native_O2_calls(void);
uint32_t native_O2_float(void);
uint32_t native_O0_checksum(void);
uint32_t native_O0_matrix(void);
uint32_t native_O0_sort(void);
uint32_t native_O0_calls(void);
uint32_t native_O0_float(void);
}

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

// The result of a qemu-mips run of n kernel runs, and its wall time.
struct QemuRun {
    uint32_t result = 0;
    double seconds = 0;
    bool good = false;
};

QemuRun run_qemu(const ReferenceProgram& program, const char* kernel, int runs) {
    const int64_t start = platform::now_ns();
    const platform::ProcessResult run = platform::run_process({QEMU_MIPS, program.elf, kernel, std::to_string(runs)});
    QemuRun result;
    result.seconds = double(platform::now_ns() - start) * 1e-9;
    result.good = run.exit_code == 0 && run.output.size() == 4;
    if (result.good)
        for (char byte : run.output) result.result = result.result << 8 | uint8_t(byte);
    return result;
}

struct Kernel {
    const char* name;
    uint32_t (*native_o2)();
    uint32_t (*native_o0)();
};

// The fastest of a few runs of a native kernel, and its result.
double native_seconds(uint32_t (*kernel)(), uint32_t& result) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const int64_t start = platform::now_ns();
        result = kernel();
        best = std::min(best, double(platform::now_ns() - start) * 1e-9);
    }
    return best;
}

// The fastest of three qemu-mips runs of n kernel runs.
QemuRun best_qemu(const ReferenceProgram& program, const char* kernel, int runs) {
    QemuRun best = run_qemu(program, kernel, runs);
    for (int i = 0; i < 2 && best.good; ++i) {
        const QemuRun again = run_qemu(program, kernel, runs);
        if (!again.good || again.result != best.result) return again;
        best.seconds = std::min(best.seconds, again.seconds);
    }
    return best;
}

// One kernel: translated (the fastest iteration) against qemu-mips, whose start-up is taken out
// by timing 1 and 1 + n runs (n so that they take about a quarter of a second), and against
// the host's own build at -O2 and -O0. All four must agree on the result.
void BM_Kernel(benchmark::State& state, Kernel kernel) {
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
    NativeFunction* run = batch.function(std::string("kernel_") + kernel.name);
    double translated = 1e9;
    uint32_t translated_result = 0;
    for (auto _ : state) {
        CpuContext& ctx = guest.fresh_context();
        const int64_t start = platform::now_ns();
        run(guest.rdram(), &ctx);
        translated = std::min(translated, double(platform::now_ns() - start) * 1e-9);
        translated_result = uint32_t(ctx.gpr[vesk::r_v0]);
        benchmark::DoNotOptimize(ctx.gpr[vesk::r_v0]);
    }
    const int runs = std::clamp(int(0.25 / translated), 10, 5000);
    const QemuRun once = best_qemu(program, kernel.name, 1), many = best_qemu(program, kernel.name, 1 + runs);
    uint32_t o2_result = 0, o0_result = 0;
    const double native_o2 = native_seconds(kernel.native_o2, o2_result);
    const double native_o0 = native_seconds(kernel.native_o0, o0_result);
    if (!once.good || !many.good || once.result != translated_result || o2_result != translated_result ||
        o0_result != translated_result) {
        state.SkipWithError("the runs disagree on the result");
        return;
    }
    const double qemu = (many.seconds - once.seconds) / runs;
    state.counters["translated_ms"] = translated * 1e3;
    state.counters["qemu_ms"] = qemu * 1e3;
    state.counters["native_O2_ms"] = native_o2 * 1e3;
    state.counters["native_O0_ms"] = native_o0 * 1e3;
    state.counters["translated_per_native_O2"] = translated / native_o2;
    state.counters["qemu_per_translated"] = qemu / translated;
}
BENCHMARK_CAPTURE(BM_Kernel, checksum_1MiB, Kernel{"checksum", native_O2_checksum, native_O0_checksum})
    ->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_Kernel, matrix_64x64, Kernel{"matrix", native_O2_matrix, native_O0_matrix})
    ->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_Kernel, sort_100k, Kernel{"sort", native_O2_sort, native_O0_sort})
    ->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_Kernel, calls_240k, Kernel{"calls", native_O2_calls, native_O0_calls})
    ->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_Kernel, float_512k, Kernel{"float", native_O2_float, native_O0_float})
    ->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace N64Vesk::test

BENCHMARK_MAIN();
