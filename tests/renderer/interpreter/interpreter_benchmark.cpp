// Speed of command dispatch, of vertex loads with their triangles, and of the TMEM copies the
// full sync replays.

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

// Lit, fogged 32-vertex loads, each followed by 16 two-triangle commands; a full sync per frame.
void VerticesAndTriangles(benchmark::State &bench) {
    Guest guest;
    Renderer renderer(guest);
    bindTestMicrocode(guest, renderer);
    guest.writeFixedMatrix(0x20000, IdentityMatrix);
    for (uint32_t i = 0; i < 32; i++) {
        guest.writeVertex(0x21000 + i * 16, int16_t(i), int16_t(i * 3 % 7), -1, 0, 0, 0x7F00007F);
    }
    constexpr uint32_t Loads = 512;
    uint32_t at = 0x30000;
    auto put = [&](uint32_t w0, uint32_t w1) {
        *guest.at(at) = {w0, w1};
        at += 8;
    };
    put(0xDA380007, 0x20000);
    put(0xDA380003, 0x20000);
    put(0xD9000000, 0x00030000);
    for (uint32_t load = 0; load < Loads; load++) {
        put(0x01020040, 0x21000);
        for (uint32_t t = 0; t < 16; t++) {
            put(0x06000000 | (t * 2) << 16 | (t * 2 + 2) << 8 | (t * 2 + 4), (t * 2 + 6) << 16 | (t * 2 + 8) << 8 | (t * 2 + 10));
        }
    }
    put(0xE9000000, 0);
    put(0xDF000000, 0);
    for (auto _ : bench) {
        renderer.interpreter.processDisplayLists(0x30000, guest.at(0x30000));
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * Loads * 32);
}
BENCHMARK(VerticesAndTriangles);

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

// A frame of 1,000 LoadTile commands of tile 7 from a 16-bit texture image of the given width
// and address, reaching texel (lastS, lastT).
void loadTileFrame(benchmark::State &bench, Guest &guest, uint32_t width, uint32_t address,
                   uint32_t line, uint32_t lastS, uint32_t lastT) {
    Renderer renderer(guest);
    Tolvo::RDP &rdp = renderer.rdp();
    rdp.setTextureImage(0, 2, width, address);
    rdp.setTile(7, 0, 2, line, 0, 0, 0, 0, 0, 0, 0, 0);
    constexpr int Loads = 1000;
    for (auto _ : bench) {
        for (int i = 0; i < Loads; i++) {
            rdp.loadTile(7, 0, 0, lastS * 4, lastT * 4);
        }
        renderer.state.fullSync();
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * Loads);
}

// A frame of hostile loads: 1024 x 1024 texels of 16 bits each with a pitch of 0, so every row
// lands on the first. Their cost should be that of a frame of ordinary loads.
void LineZeroLoadFrame(benchmark::State &bench) {
    Guest guest;
    fillRandom(guest.rdram, 0, 2u << 20, 5);
    loadTileFrame(bench, guest, 1024, 0, 0, 1023, 1023);
}
BENCHMARK(LineZeroLoadFrame)->Unit(benchmark::kMillisecond);

// The same frame of ordinary loads: 64 x 32 texels of 16 bits, all of TMEM each.
void OrdinaryLoadFrame(benchmark::State &bench) {
    Guest guest;
    fillRandom(guest.rdram, 0x10000, 0x10000, 3);
    loadTileFrame(bench, guest, 64, 0x10000, 16, 63, 31);
}
BENCHMARK(OrdinaryLoadFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
