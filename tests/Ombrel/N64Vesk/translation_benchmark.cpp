// Translation speed, and the run time of compute kernels translated by us against the same
// kernels run by qemu-mips and the same C built for the host at -O2 (with and without
// vectorisation) and -O0.
#include "N64Vesk/mod_symbols.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "reference_program.h"
#include "vesk/guest_memory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
uint32_t native_O2_checksum(void);
uint32_t native_O2_matrix(void);
uint32_t native_O2_sort(void);
uint32_t native_O2_calls(void);
uint32_t native_O2_float(void);
uint32_t native_O2s_checksum(void);
uint32_t native_O2s_matrix(void);
uint32_t native_O2s_sort(void);
uint32_t native_O2s_calls(void);
uint32_t native_O2s_float(void);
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
    uint32_t (*native_o2_scalar)();
    uint32_t (*native_o0)();
};

// Seconds of one run of a native kernel, and its result.
double native_seconds(uint32_t (*kernel)(), uint32_t& result) {
    const int64_t start = platform::now_ns();
    result = kernel();
    return double(platform::now_ns() - start) * 1e-9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One kernel translated against qemu-mips, whose start-up is taken out by timing 1 and 1 + n
// runs (n so that they take about a quarter of a second), and against the host's own build at
// -O2, at -O2 without vectorisation and at -O0. Each benchmark iteration is one round of all of
// them in turn, so that a busy machine slows every one alike; the figures are the medians of the
// rounds. All must agree on the result.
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
    auto translated_seconds = [&](uint32_t& result) {
        CpuContext& ctx = guest.fresh_context();
        const int64_t start = platform::now_ns();
        run(guest.rdram(), &ctx);
        const double seconds = double(platform::now_ns() - start) * 1e-9;
        result = uint32_t(ctx.gpr[vesk::r_v0]);
        benchmark::DoNotOptimize(ctx.gpr[vesk::r_v0]);
        return seconds;
    };
    uint32_t expected = 0;
    const int runs = std::clamp(int(0.25 / translated_seconds(expected)), 10, 5000);
    std::vector<double> translated, qemu, native_o2, native_o2_scalar, native_o0;
    for (auto _ : state) {
        uint32_t results[5] = {};
        translated.push_back(translated_seconds(results[0]));
        native_o2.push_back(native_seconds(kernel.native_o2, results[1]));
        native_o2_scalar.push_back(native_seconds(kernel.native_o2_scalar, results[2]));
        native_o0.push_back(native_seconds(kernel.native_o0, results[3]));
        const QemuRun once = run_qemu(program, kernel.name, 1), many = run_qemu(program, kernel.name, 1 + runs);
        results[4] = many.result;
        if (!once.good || !many.good || once.result != expected ||
            std::any_of(std::begin(results), std::end(results), [&](uint32_t r) { return r != expected; })) {
            state.SkipWithError("the runs disagree on the result");
            return;
        }
        qemu.push_back((many.seconds - once.seconds) / runs);
    }
    const double t = median(translated), q = median(qemu), o2 = median(native_o2), o2s = median(native_o2_scalar);
    state.counters["translated_ms"] = t * 1e3;
    state.counters["qemu_ms"] = q * 1e3;
    state.counters["native_O2_ms"] = o2 * 1e3;
    state.counters["native_O2_novec_ms"] = o2s * 1e3;
    state.counters["native_O0_ms"] = median(native_o0) * 1e3;
    state.counters["translated_per_native_O2"] = t / o2;
    state.counters["translated_per_native_O2_novec"] = t / o2s;
    state.counters["qemu_per_translated"] = q / t;
}
BENCHMARK_CAPTURE(BM_Kernel, checksum_1MiB, Kernel{"checksum", native_O2_checksum, native_O2s_checksum, native_O0_checksum})
    ->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK_CAPTURE(BM_Kernel, matrix_64x64, Kernel{"matrix", native_O2_matrix, native_O2s_matrix, native_O0_matrix})
    ->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK_CAPTURE(BM_Kernel, sort_100k, Kernel{"sort", native_O2_sort, native_O2s_sort, native_O0_sort})
    ->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK_CAPTURE(BM_Kernel, calls_240k, Kernel{"calls", native_O2_calls, native_O2s_calls, native_O0_calls})
    ->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK_CAPTURE(BM_Kernel, float_512k, Kernel{"float", native_O2_float, native_O2s_float, native_O0_float})
    ->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace
} // namespace N64Vesk::test

BENCHMARK_MAIN();
