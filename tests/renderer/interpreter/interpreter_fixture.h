#pragma once

// A small guest memory with a State, an interpreter and a test microcode whose digests are
// entered in the microcode database.

#include "tolvo/configuration.h"
#include "tolvo/gbi.h"
#include "tolvo/gbi_database.h"
#include "tolvo/present_queue.h"
#include "tolvo/interpreter.h"
#include "tolvo/rdp.h"
#include "tolvo/rsp.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/state.h"
#include "tolvo/texture_cache.h"
#include "tolvo/workload_queue.h"

#include "test_support/queue_consumers.h"
#include "test_support/recording_device.h"

#include <xxhash.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace tolvo_test {

constexpr uint32_t RdramBytes = 4u << 20;
constexpr uint32_t TextAddress = 0x100000;
constexpr uint32_t DataAddress = 0x102000;
constexpr uint32_t TextSize = 4096;
constexpr uint32_t DataSize = 1024;

// Fills size bytes of guest memory with seeded random words.
inline void fillRandom(uint8_t *rdram, uint32_t address, uint32_t size, uint32_t seed) {
    std::mt19937 random(seed);
    for (uint32_t i = 0; i < size; i += 4) {
        const uint32_t word = random();
        std::memcpy(rdram + address + i, &word, 4);
    }
}

inline uint64_t digest(const uint8_t *bytes, size_t size) {
    return XXH3_64bits(bytes, size);
}

// Enters a microcode whose segments were filled with fillRandom under the given seeds.
inline void registerMicrocode(uint8_t *rdram, uint32_t text, uint32_t data, const Tolvo::GBIDescriptor *descriptor) {
    Tolvo::addGBIDatabaseEntry(Tolvo::gbiTextDatabase(), {TextSize, digest(rdram + text, TextSize), {descriptor}});
    Tolvo::addGBIDatabaseEntry(Tolvo::gbiDataDatabase(), {DataSize, digest(rdram + data, DataSize), {descriptor}});
}

inline const Tolvo::GBIDescriptor testF3DEX2{"Test F3DEX2", uint32_t(Tolvo::GBIFamily::F3DEX2), 0x00000100, 0, 0};
inline const Tolvo::GBIDescriptor testF3D{"Test F3D", uint32_t(Tolvo::GBIFamily::F3D), 0, 0, 0};
inline const Tolvo::GBIDescriptor testF3DVariantB{"Test F3D variant B", uint32_t(Tolvo::GBIFamily::F3DVariantB), 0, 0, 0};

constexpr float IdentityMatrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// Host-order command word pair from the console's two big-endian words.
inline Tolvo::GBICommand command(uint32_t w0, uint32_t w1) {
    return Tolvo::GBICommand{w0, w1};
}

class Guest {
public:
    explicit Guest(uint32_t size = RdramBytes) : memory(size / 8), rdram(reinterpret_cast<uint8_t *>(memory.data())), size(size) {}

    Tolvo::GBICommand *at(uint32_t address) { return reinterpret_cast<Tolvo::GBICommand *>(rdram + address); }
    // Writes consecutive commands from the address on.
    void write(uint32_t address, std::initializer_list<Tolvo::GBICommand> commands) {
        for (const Tolvo::GBICommand &c : commands) {
            *at(address) = c;
            address += 8;
        }
    }
    // Guest byte a is host byte a XOR 3.
    void writeByte(uint32_t address, uint8_t value) { rdram[address ^ 3] = value; }
    uint8_t readByte(uint32_t address) const { return rdram[address ^ 3]; }
    void writeWord(uint32_t address, uint32_t value) { std::memcpy(rdram + address, &value, 4); }
    uint32_t readWord(uint32_t address) const {
        uint32_t value;
        std::memcpy(&value, rdram + address, 4);
        return value;
    }
    void writeHalf(uint32_t address, uint16_t value) {
        writeByte(address, uint8_t(value >> 8));
        writeByte(address + 1, uint8_t(value));
    }
    // The console's fixed-point matrix layout: integer halves, then fraction halves.
    void writeFixedMatrix(uint32_t address, const float (&m)[4][4]) {
        for (int e = 0; e < 16; e += 2) {
            const int32_t a = int32_t(std::lround(m[e / 4][e % 4] * 65536.0)), b = int32_t(std::lround(m[e / 4][e % 4 + 1] * 65536.0));
            writeWord(address + uint32_t(e) * 2, (uint32_t(a) & 0xFFFF0000u) | (uint32_t(b) >> 16));
            writeWord(address + 32 + uint32_t(e) * 2, (uint32_t(a) << 16) | (uint32_t(b) & 0xFFFF));
        }
    }
    void writeFloatMatrix(uint32_t address, const float (&m)[4][4]) {
        for (int e = 0; e < 16; e++) {
            uint32_t bits;
            std::memcpy(&bits, &m[e / 4][e % 4], 4);
            writeWord(address + uint32_t(e) * 4, bits);
        }
    }
    // One Vtx: position, flag, texture coordinate and colour (or normal) bytes.
    void writeVertex(uint32_t address, int16_t x, int16_t y, int16_t z, int16_t s, int16_t t, uint32_t rgba) {
        writeWord(address, uint32_t(uint16_t(x)) << 16 | uint16_t(y));
        writeWord(address + 4, uint32_t(uint16_t(z)) << 16);
        writeWord(address + 8, uint32_t(uint16_t(s)) << 16 | uint16_t(t));
        writeWord(address + 12, rgba);
    }

    std::vector<uint64_t> memory;
    uint8_t *rdram;
    uint32_t size;
};

// A texture cache on a recording device: lookups and replacements without a GPU.
struct RecordingTextureCache {
    test_support::RecordingDevice device;
    Tolvo::RenderWorker directWorker{&device, "Texture Direct", drenn::RenderCommandListType::DIRECT};
    Tolvo::RenderWorker copyWorker{&device, "Texture Copy", drenn::RenderCommandListType::COPY};
    Tolvo::ShaderLibrary shaderLibrary{false, false};
    Tolvo::TextureCache cache{&directWorker, &copyWorker, 1, &shaderLibrary};
};

struct Renderer {
    explicit Renderer(Guest &guest) : state(guest.rdram, guest.size, &miInterrupt, [this] { interruptChecks++; }) {
        workloadQueue.start({.sharedState = &sharedState});
        interpreter.setState(&state);
        state.setup(Tolvo::State::Setup{
            .interpreter = &interpreter,
            .workloadQueue = &workloadQueue,
            .presentQueue = &presentQueue,
            .textureCache = &textureCache,
            .emulatorConfig = &emulatorConfig,
            .enhancementConfig = &enhancementConfig,
            .userConfig = &userConfig,
        });
    }

    Tolvo::RDP &rdp() { return *state.rdp; }
    Tolvo::Workload &workload() { return state.currentWorkload(); }

    uint32_t miInterrupt = 0;
    int interruptChecks = 0;
    Tolvo::EmulatorConfiguration emulatorConfig;
    Tolvo::EnhancementConfiguration enhancementConfig;
    Tolvo::UserConfiguration userConfig;
    RecordingTextureCache recordingCache;
    Tolvo::TextureCache &textureCache = recordingCache.cache;
    // The workload thread without a GPU: it takes and gives back every published slot.
    Tolvo::SharedRenderState sharedState;
    Tolvo::WorkloadQueue workloadQueue;
    Tolvo::PresentQueue presentQueue;
    // Takes every published present, as the present thread would.
    test_support::PresentConsumer presentConsumer{presentQueue};
    Tolvo::State state;
    Tolvo::Interpreter interpreter;
};

// Fills the test microcode's segments, enters its digests once per process and binds it.
inline Tolvo::GBI *bindTestMicrocode(Guest &guest, Renderer &renderer) {
    fillRandom(guest.rdram, TextAddress, TextSize, 11);
    fillRandom(guest.rdram, DataAddress, DataSize, 12);
    static const bool registered = (registerMicrocode(guest.rdram, TextAddress, DataAddress, &testF3DEX2), true);
    (void)registered;
    renderer.interpreter.loadUCodeGBI(TextAddress, DataAddress, true);
    return renderer.interpreter.currentGBI;
}

// Binds a family's table without identifying a microcode, as the interpreter binds one.
inline void bindFamily(Renderer &renderer, Tolvo::GBI &gbi, Tolvo::GBIFamily family) {
    gbi.setupRDP(true);
    gbi.setupFamily(uint32_t(family));
    gbi.family = uint32_t(family);
    renderer.interpreter.currentGBI = &gbi;
    renderer.state.rsp->setGBI(&gbi);
    if (gbi.resetInit != nullptr) {
        gbi.resetInit(&renderer.state);
    }
}

// Runs the bound table's handler for the command written at the address; returns the cursor
// the handler left.
inline Tolvo::GBICommand *dispatch(Guest &guest, Renderer &renderer, uint32_t address) {
    Tolvo::GBICommand *cursor = guest.at(address);
    const Tolvo::GBIHandler handler = renderer.interpreter.currentGBI->handlers[cursor->opcode()];
    if (handler != nullptr) {
        handler(&renderer.state, &cursor);
    }
    return cursor;
}

// Test names from a case's description: letters and digits only.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case> &info) {
    std::string name;
    bool upper = true;
    for (const char *p = info.param.name; *p; p++) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += upper ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        }
        else {
            upper = true;
        }
    }
    return name;
}

} // namespace tolvo_test
