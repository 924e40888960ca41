// The debugger's colouring, view bounds and warning targets over synthetic workloads.

#include "tolvo/debugger_views.h"
#include "tolvo/workload.h"

#include <gtest/gtest.h>

namespace {

// Checks the debugger's helpers without drawing a frame: the packed colours, the tint chosen for a
// draw call, the view limits and the call a warning leads to. The fixture holds one workload, and
// its add() builds projections and calls in the order the helpers later index them. A framebuffer
// pair has to exist before add() runs, since it works on the current pair. The tables mix ordinary
// values with edges such as group 0, an index past the map and an unknown warning kind.
TEST(DebuggerColors, PackedConstantsAndGroupColours) {
    const Tolvo::DebugColors &c = Tolvo::debugColors();
    EXPECT_EQ(c.groupNone, 0x4040407Fu);
    EXPECT_EQ(c.noNative, 0xBF40407Fu);
    EXPECT_EQ(c.someNative, 0x4040BF7Fu);
    EXPECT_EQ(c.allNative, 0x40BF407Fu);
    EXPECT_EQ(c.noTiles, 0x4040407Fu);
    EXPECT_EQ(c.highlight, 0xFF00FF7Fu);
    struct Case {
        uint32_t group, minWorld, expected;
    };
    // Group 1 keeps one colour for indices 0 and 7, while group 0xFFFFFFFF takes its colour from
    // the index, which the last check of this test confirms. Group 0 gets the groupNone colour.
    const Case cases[] = {
        {1, 0, 0xA622007F}, {1, 7, 0xA622007F}, {2, 0, 0xD028007F}, {0xFFFFFFFF, 0, 0x0014937F}, {0, 3, 0x4040407F},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(Tolvo::transformGroupColor(k.group, k.minWorld), k.expected) << k.group << " " << k.minWorld;
    }
    EXPECT_NE(Tolvo::transformGroupColor(0xFFFFFFFF, 1), Tolvo::transformGroupColor(0xFFFFFFFF, 0));
}

class DebuggerWorkload : public ::testing::Test {
protected:
    // Reuses the last projection when its type matches: add(3) twice gives one projection with two
    // calls, add(1) then add(3) gives two projections. The workload's total is raised here as
    // well, and the returned reference points into the projection's list, not at the argument.
    Tolvo::DrawCall &add(uint32_t projectionType, Tolvo::DrawCall d = {}) {
        Tolvo::FramebufferPair &pair = w.currentPair();
        if (pair.projectionCount == 0 || pair.projections[pair.projectionCount - 1].type != projectionType) {
            pair.addProjection(0, projectionType);
        }
        pair.addDrawCall(d);
        w.drawCallCount++;
        Tolvo::Projection &p = pair.projections[pair.projectionCount - 1];
        return p.drawCalls[p.drawCallCount - 1];
    }
    const Tolvo::Projection &projection(uint32_t pair, uint32_t j) const { return w.framebufferPairs[pair].projections[j]; }
    Tolvo::Workload w;
};

TEST_F(DebuggerWorkload, ModeColoursSamplersWinOverGroups) {
    w.addFramebufferPair(0x100000, 0, 2, 320, 0);
    w.rdpTiles.resize(3);
    w.rdpTiles[1].nativeSampler = 5;
    w.rdpTiles[2].nativeSampler = 1;
    w.transformGroups.resize(2);
    w.transformGroups[1].id = 2;
    // Index 1 maps to group entry 1, whose id is 2, so the tinted group rows below expect the same
    // colour as group 2 in the table above.
    w.worldTransformGroups = {0, 1};
    Tolvo::DrawCall d;
    d.minWorldTransform = 1;
    struct Case {
        uint32_t type, tileIndex, tileCount;
        bool samplers, groups;
        uint32_t expected;
    };
    // Tile 0 keeps its default sampler and tiles 1 and 2 are given one, so the range decides: 0
    // and 1 are mixed, 1 and 2 all native, 0 alone has none. With only groups on, types 1 and 2
    // are tinted while 3 and 4 give 0.
    const Case cases[] = {
        {1, 0, 0, true, true, 0x4040407F},  {1, 0, 2, true, true, 0x4040BF7F},  {1, 1, 2, true, false, 0x40BF407F},
        {3, 0, 1, true, false, 0xBF40407F}, {1, 0, 2, false, true, 0xD028007F}, {2, 0, 2, false, true, 0xD028007F},
        {3, 0, 2, false, true, 0},          {4, 0, 2, false, true, 0},          {1, 0, 2, false, false, 0},
    };
    for (const Case &c : cases) {
        Tolvo::Projection p;
        p.type = c.type;
        d.rdpTileIndex = c.tileIndex;
        d.rdpTileCount = c.tileCount;
        EXPECT_EQ(Tolvo::drawCallModeColor(w, p, d, c.samplers, c.groups), c.expected) << c.type << " " << c.tileIndex << " " << c.tileCount;
    }
    d.minWorldTransform = 40; // past the map: no group, coloured by the index
    Tolvo::Projection perspective;
    perspective.type = 1;
    EXPECT_EQ(Tolvo::drawCallModeColor(w, perspective, d, false, true), Tolvo::transformGroupColor(0xFFFFFFFF, 40));
}

// The bounds differ in kind: the framebuffer bound is the last index, -1 without pairs, and the
// call bound is a total. Three pairs of two calls give 2 and 6.
TEST_F(DebuggerWorkload, ViewBounds) {
    EXPECT_EQ(Tolvo::viewBounds(w).lastFramebuffer, -1);
    EXPECT_EQ(Tolvo::viewBounds(w).lastDrawCall, 0);
    for (int i = 0; i < 3; i++) {
        w.addFramebufferPair(0x100000 + 0x10000 * i, 0, 2, 320, 0);
        add(3);
        add(3);
    }
    EXPECT_EQ(Tolvo::viewBounds(w).lastFramebuffer, 2);
    EXPECT_EQ(Tolvo::viewBounds(w).lastDrawCall, 6);
}

TEST_F(DebuggerWorkload, WarningsSelectTheLastCallHoldingTheirTarget) {
    w.addFramebufferPair(0x100000, 0, 2, 320, 0);
    Tolvo::DrawCall d;
    d.loadOperationIndex = 0;
    d.loadOperationCount = 3;
    d.rdpTileIndex = 0;
    d.rdpTileCount = 1;
    add(1, d);
    // The first call holds load operations 0 to 2 and this one 2 and 3. Operation 2 is in both, so
    // the later call wins, and 4 is in neither.
    d.loadOperationIndex = 2;
    d.loadOperationCount = 2;
    d.rdpTileIndex = 1;
    add(3, d);
    using Tolvo::DrawCallSelection;
    using Tolvo::WorkloadMessage;
    struct Case {
        WorkloadMessage warning;
        std::optional<DrawCallSelection> expected;
    };
    // A selection reads pair, projection, call, load operation, tile, with -1 for none. The
    // Blender row takes its three numbers straight from the message, even though the workload has
    // a single pair.
    const Case cases[] = {
        {{WorkloadMessage::LoadOperation, "", 1}, DrawCallSelection{0, 0, 0, 1, -1}},
        {{WorkloadMessage::LoadOperation, "", 2}, DrawCallSelection{0, 1, 0, 2, -1}},
        {{WorkloadMessage::LoadOperation, "", 4}, std::nullopt},
        {{WorkloadMessage::TextureTile, "", 1}, DrawCallSelection{0, 1, 0, -1, 1}},
        {{WorkloadMessage::Blender, "", 5, 6, 7}, DrawCallSelection{5, 6, 7, -1, -1}},
        {{9, "", 0}, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Tolvo::warningSelection(w, c.warning), c.expected) << c.warning.kind << " " << c.warning.index;
    }
}

} // namespace
