// Speed of command dispatch and of the TMEM copies the full sync replays.

#include "interpreter_fixture.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tolvo_test;

void DisplayListDispatch(benchmark::State &bench) {
    Guest guest;
    Renderer renderer(guest);
    bindTestMicrocode(guest, renderer);
    // State commands that change RDP registers without drawing, then the end of the list.
    constexpr uint32_t Commands = 1 << 16;
    const Tolvo::GBICommand pattern[4] = {{0xF7000000, 0x00010001}, {0xFB000000, 0x80808080}, {0xFC121824, 0xFF33FFFF}, {0xF5100000, 0}};
    for (uint32_t i = 0; i < Commands; i++) {
        *guest.at(0x10000 + i * 8) = pattern[i % 4];
    }
    *guest.at(0x10000 + Commands * 8) = {0xDF000000, 0};
    for (auto _ : bench) {
        renderer.interpreter.processDisplayLists(0x10000, guest.at(0x10000));
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * Commands);
}
BENCHMARK(DisplayListDispatch);

void LoadTileReplay(benchmark::State &bench) {
    Guest guest;
    Renderer renderer(guest);
    fillRandom(guest.rdram, 0x10000, 0x10000, 3);
    Tolvo::RDP &rdp = renderer.rdp();
    rdp.setTextureImage(0, 2, 64, 0x10000);
    rdp.setTile(7, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    for (auto _ : bench) {
        rdp.loadTile(7, 0, 0, 63 * 4, 31 * 4); // 64 x 32 texels of 16 bits: all of TMEM
        renderer.state.fullSync();
    }
    bench.SetBytesProcessed(int64_t(bench.iterations()) * 4096);
}
BENCHMARK(LoadTileReplay);

} // namespace

BENCHMARK_MAIN();
