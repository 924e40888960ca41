// Seeded random display lists over every microcode family, and random raw RDP streams, on guest
// memory full of random words. Run in the sanitizer build, where any out-of-bounds access or
// undefined behaviour aborts the test; in every build the workload must stay self-consistent.

#include "interpreter_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace tolvo_test;
using Tolvo::GBIFamily;

namespace {

constexpr uint32_t ListArea = 0x300000;
constexpr uint32_t ListCommands = 192;
constexpr uint32_t ListsPerFamily = 320;

// Every record a vertex or a triangle points at lies inside its list.
void expectConsistent(const Tolvo::Workload &w) {
    const size_t vertices = w.vertexCount();
    ASSERT_EQ(w.srcPos.size(), vertices * 3);
    ASSERT_EQ(w.srcVel.size(), vertices * 3);
    ASSERT_EQ(w.srcTc.size(), vertices * 2);
    ASSERT_EQ(w.srcTcVel.size(), vertices * 2);
    ASSERT_EQ(w.srcCol.size(), vertices * 4);
    ASSERT_EQ(w.srcViewProjIndices.size(), vertices);
    ASSERT_EQ(w.srcFogIndices.size(), vertices);
    ASSERT_EQ(w.srcLightIndices.size(), vertices);
    ASSERT_EQ(w.srcLightCounts.size(), vertices);
    ASSERT_EQ(w.srcLookAtIndices.size(), vertices);
    ASSERT_EQ(w.transformedPositions.size(), vertices);
    ASSERT_EQ(w.screenPositions.size(), vertices);
    ASSERT_EQ(w.srcFaceIndices.size() % 3, 0u);
    for (uint32_t index : w.srcFaceIndices) {
        ASSERT_LT(index, vertices);
    }
    for (size_t v = 0; v < vertices; v++) {
        ASSERT_LT(w.srcWorldIndices[v], w.worldTransforms.size()) << v;
        ASSERT_LT(w.srcViewProjIndices[v], w.viewProjTransforms.size()) << v;
        ASSERT_LE(w.srcFogIndices[v], w.rspFogs.size()) << v;
        if (w.srcLightCounts[v] > 0) {
            ASSERT_LE(size_t(w.srcLightIndices[v]) + w.srcLightCounts[v], w.rspLights.size()) << v;
        }
        if (w.srcLookAtIndices[v] != 0) {
            ASSERT_LT(size_t(w.srcLookAtIndices[v] >> 2), w.rspLookAts.size()) << v;
        }
    }
    for (const Tolvo::ModifyPosition &modify : w.srcModifyPos) {
        ASSERT_LT(modify.index >> 1, vertices);
    }
    ASSERT_EQ(w.rectPositions.size() % 4, 0u);
    ASSERT_EQ(w.rectTexcoords.size() / 2, w.rectPositions.size() / 4);
    ASSERT_EQ(w.rectColors.size(), w.rectPositions.size());
}

// The shared call and end handlers, as a family table holds them.
const Tolvo::GBI &referenceTable() {
    static const Tolvo::GBI table = [] {
        Tolvo::GBI gbi;
        gbi.setupRDP(true);
        gbi.setupF3DEX2();
        return gbi;
    }();
    return table;
}
Tolvo::GBIHandler callHandler() {
    return referenceTable().handlers[0xDE];
}
Tolvo::GBIHandler endHandler() {
    return referenceTable().handlers[0xDF];
}

class Fuzzer {
public:
    Fuzzer(Guest &guest, uint32_t seed) : guest(guest), random(seed) {}

    uint32_t pick(uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(random); }
    uint32_t word() { return uint32_t(random()); }

    // An address that usually lies in guest memory, in segment 0, 8-byte aligned or not.
    uint32_t address() {
        switch (pick(0, 7)) {
        case 0: return word();
        case 1: return guest.size - pick(0, 256);
        case 2: return pick(0, 15) << 24 | pick(0, guest.size - 1);
        default: return pick(0, guest.size - 1) & (pick(0, 3) == 0 ? ~0u : ~7u);
        }
    }

    // Writes list number n of a tree of lists: calls and branches go to later lists only, so
    // no list loops; other commands are random words over the table's filled slots.
    void writeList(const Tolvo::GBI &table, uint32_t n, uint32_t lists) {
        std::vector<uint8_t> opcodes;
        for (uint32_t op = 0; op < 256; op++) {
            if (table.handlers[op] != nullptr) {
                opcodes.push_back(uint8_t(op));
            }
        }
        const uint32_t start = listAddress(n);
        for (uint32_t i = 0; i + 1 < ListCommands; i++) {
            uint8_t op = opcodes.empty() ? uint8_t(word()) : opcodes[pick(0, uint32_t(opcodes.size()) - 1)];
            uint32_t w0 = uint32_t(op) << 24 | (word() & 0xFFFFFF);
            uint32_t w1 = pick(0, 1) ? address() : word();
            if (table.handlers[op] == callHandler()) {
                // The few calls that stay go to a later list; the others become state commands.
                if (n + 1 < lists && pick(0, 3) == 0) {
                    w1 = listAddress(pick(n + 1, lists - 1));
                }
                else {
                    w0 = 0xE7000000u; // a no-op sync in every family
                }
            }
            *guest.at(start + i * 8) = {w0, w1};
        }
        *guest.at(start + (ListCommands - 1) * 8) = {endOpcode(table) << 24, 0};
    }

    static uint32_t listAddress(uint32_t n) { return ListArea + n * ListCommands * 8; }

private:
    static uint32_t endOpcode(const Tolvo::GBI &table) {
        for (uint32_t op = 0; op < 256; op++) {
            if (table.handlers[op] == endHandler()) {
                return op;
            }
        }
        return 0xDF;
    }

    Guest &guest;
    std::mt19937 random;
};

struct FamilyCase {
    const char *name;
    GBIFamily family;
};

class InterpreterFuzzTest : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(InterpreterFuzzTest, RandomListsOnRandomMemoryStayInBounds) {
    Guest guest;
    Renderer renderer(guest);
    renderer.userConfig.developerMode = true;
    Tolvo::GBI gbi;
    const uint32_t seed = 20261219 + uint32_t(GetParam().family);
    fillRandom(guest.rdram, 0, guest.size, seed);
    bindFamily(renderer, gbi, GetParam().family);
    Fuzzer fuzz(guest, seed);
    for (uint32_t n = 0; n < ListsPerFamily; n++) {
        fuzz.writeList(gbi, n, ListsPerFamily);
    }
    for (uint32_t n = 0; n < ListsPerFamily; n++) {
        SCOPED_TRACE(n);
        // Random commands may rebind the table; each list starts on the family again.
        bindFamily(renderer, gbi, GetParam().family);
        if (fuzz.pick(0, 3) == 0) {
            renderer.state.enableExtendedGBI(uint8_t(fuzz.pick(0x20, 0x3F)));
        }
        renderer.interpreter.processDisplayLists(Fuzzer::listAddress(n), guest.at(Fuzzer::listAddress(n)));
        ASSERT_NO_FATAL_FAILURE(expectConsistent(renderer.workload()));
        if (n % 8 == 7) {
            renderer.state.fullSync();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, InterpreterFuzzTest,
                         ::testing::Values(FamilyCase{"F3D", GBIFamily::F3D}, FamilyCase{"F3D variant A", GBIFamily::F3DVariantA},
                                           FamilyCase{"F3D variant B", GBIFamily::F3DVariantB},
                                           FamilyCase{"F3D variant C", GBIFamily::F3DVariantC}, FamilyCase{"F3DEX", GBIFamily::F3DEX},
                                           FamilyCase{"F3DEX2", GBIFamily::F3DEX2}, FamilyCase{"F3DZEX2", GBIFamily::F3DZEX2},
                                           FamilyCase{"S2DEX", GBIFamily::S2DEX}, FamilyCase{"S2DEX2", GBIFamily::S2DEX2},
                                           FamilyCase{"L3DEX2", GBIFamily::L3DEX2}),
                         caseName<FamilyCase>);

// Background records with extreme fields, scaled and copied, under wide and narrow scissors.
TEST(InterpreterFuzzTest, ExtremeBackgroundRecordsStayInBounds) {
    Guest guest;
    Renderer renderer(guest);
    Tolvo::GBI gbi;
    bindFamily(renderer, gbi, GBIFamily::S2DEX2);
    fillRandom(guest.rdram, 0, guest.size, 91);
    std::mt19937 random(92);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(random); };
    auto half = [&]() -> uint16_t {
        static constexpr uint16_t edges[] = {0, 1, 3, 4, 5, 0x3FF, 0x400, 0x7FFF, 0x8000, 0x8001, 0xFFFC, 0xFFFF};
        return pick(0, 2) == 0 ? uint16_t(random()) : edges[pick(0, std::size(edges) - 1)];
    };
    constexpr uint32_t Record = 0x1000, At = 0x800;
    for (uint32_t round = 0; round < 1000; round++) {
        SCOPED_TRACE(round);
        for (uint32_t offset = 0; offset < 32; offset += 2) {
            guest.writeHalf(Record + offset, half());
        }
        guest.writeWord(Record + 16, pick(0, 1) ? pick(0, guest.size - 1) : uint32_t(random()));
        guest.writeByte(Record + 22, uint8_t(random()));
        guest.writeByte(Record + 23, uint8_t(random()));
        static constexpr uint32_t origins[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        guest.writeWord(Record + 32, pick(0, 1) ? uint32_t(random()) : origins[pick(0, 4)]);
        if (pick(0, 1)) {
            renderer.rdp().setScissor(0, 0, 0, 4095, 4095);
        }
        else {
            renderer.rdp().setScissor(0, int32_t(pick(0, 4095)), int32_t(pick(0, 4095)), int32_t(pick(0, 4095)), int32_t(pick(0, 4095)));
        }
        renderer.state.rsp->setObjRenderMode(pick(0, 1) ? 8 : 0);
        renderer.enhancementConfig.framebufferFastPath = pick(0, 3) == 0;
        guest.write(At, {command((pick(0, 1) ? 0x09u : 0x0Au) << 24, Record)});
        dispatch(guest, renderer, At);
        ASSERT_NO_FATAL_FAILURE(expectConsistent(renderer.workload()));
        if (round % 16 == 15) {
            renderer.state.fullSync();
        }
    }
}

// Raw RDP streams of random commands, in chunks that split commands across calls.
TEST(InterpreterFuzzTest, RandomRDPStreamsStayInBounds) {
    Guest guest;
    Renderer renderer(guest);
    renderer.userConfig.developerMode = true;
    fillRandom(guest.rdram, 0, guest.size, 77);
    bindTestMicrocode(guest, renderer);
    std::mt19937 random(78);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(random); };
    constexpr uint32_t Stream = 0x200000;
    // Random SYNC_FULLs snapshot every framebuffer the stream made; the sanitizer builds, which
    // check every byte copied, run fewer rounds.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr uint32_t Rounds = 48;
#else
    constexpr uint32_t Rounds = 200;
#endif
    for (uint32_t round = 0; round < Rounds; round++) {
        SCOPED_TRACE(round);
        const uint32_t words = pick(1, 1024);
        for (uint32_t i = 0; i < words; i++) {
            // The RDP's own numbers, 0x24 to 0x3F, with random fields.
            const uint32_t w0 = (0x24 + pick(0, 0x1B)) << 24 | (uint32_t(random()) & 0xFFFFFF);
            *guest.at(Stream + i * 8) = {w0, pick(0, 1) ? uint32_t(random()) : pick(0, guest.size - 1)};
        }
        if (pick(0, 5) == 0) {
            renderer.state.enableExtendedGBI(uint8_t(pick(0x24, 0x3F)));
        }
        uint32_t at = Stream;
        const uint32_t end = Stream + words * 8;
        while (at < end) {
            const uint32_t chunk = std::min(end - at, pick(1, 64) * 8);
            renderer.interpreter.processRDPLists(at, guest.at(at), guest.at(at + chunk));
            at += chunk;
        }
        ASSERT_NO_FATAL_FAILURE(expectConsistent(renderer.workload()));
        if (round % 8 == 7) {
            renderer.state.disableExtendedGBI();
            renderer.state.fullSync();
        }
    }
}

} // namespace
