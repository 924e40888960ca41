// Speed of the paths every indirect call, guest allocation and cartridge copy takes.
#include "test_cartridge/cartridge.h"
#include "vesk/guest_memory.h"
#include "vesk/heap.h"
#include "vesk/overlays.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

using namespace test_cartridge::layout;

// The code must be registered and the overlays initialised and loaded before an address can be
// looked up. All of that happens ahead of the timed loop.
void GetFunction(benchmark::State& state) {
    test_cartridge::register_code();
    vesk::overlays::init_overlays();
    vesk::overlays::load_overlays(0x1000, entry_address, 0x100000);
    const uint32_t addresses[] = {boot_address, sum5_address, add64_address, replaced_address, patched_address};
    size_t i = 0;
    for (auto _ : state) {
        // The remainder must match the number of addresses above. Cycling through them keeps the
        // loop from timing one repeated lookup.
        benchmark::DoNotOptimize(get_function(addresses[i++ % 5]));
    }
}
BENCHMARK(GetFunction);

void HeapAllocFree(benchmark::State& state) {
    test_cartridge::GuestMemory memory;
    void* heap = vesk::heap_init(memory.rdram() + 0x1000000, 1 << 24);
    std::vector<void*> blocks(64);
    for (auto _ : state) {
        // The requests grow from 16 to 16 + 24 * 63 = 1528 bytes, so fragments of several sizes
        // are split off and merged.
        for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = vesk::heap_alloc(heap, static_cast<uint32_t>(16 + 24 * i));
        // Freeing every block leaves the heap empty again, so each round starts from the same
        // state.
        for (void* block : blocks) vesk::heap_free(heap, block);
    }
    // One item is an allocation together with its free.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
BENCHMARK(HeapAllocFree);

void CopyToGuest(benchmark::State& state) {
    test_cartridge::GuestMemory memory;
    const std::vector<uint8_t> rom = test_cartridge::rom_bytes();
    for (auto _ : state) {
        vesk::copy_to_guest(memory.rdram(), entry_address, rom.data(), rom.size());
        // Makes the compiler treat the copied bytes as read, so the copy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rom.size()));
}
BENCHMARK(CopyToGuest);

} // namespace

BENCHMARK_MAIN();
