// Vertex and texture-coordinate velocities, tile scrolling and lookAt motion between frames.

#include "interpolation_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace interpolation_test;
using Tolvo::MatrixGroup;

// The fixed non-zero id lets the group be paired across frames; the arguments choose how positions
// and texture coordinates are treated.
MatrixGroup motionGroup(uint8_t vertices, uint8_t texcoords) {
    MatrixGroup g;
    g.id = 5;
    g.order = 0;
    g.vertices = vertices;
    g.textureCoordinates = texcoords;
    return g;
}

struct VertexFrames : TwoFrames {
    // One tagged transform per frame with the given vertices and texture coordinates.
    uint32_t add(FrameBuilder f, const MatrixGroup &g, const std::vector<float3> &positions, const std::vector<Tolvo::float2> &texcoords) {
        return f.world(float4x4::identity(), f.group(g), positions, texcoords);
    }
};

TEST(VertexMotion, WrappedTextureCoordinateMovesTheShortWay) {
    VertexFrames frames;
    // From 0.95 to 0.05 the plain difference is -0.9, but with a period of 1 the coordinate has
    // only crossed the edge, so the short way is +0.1. The second coordinate goes from 0.5 to 0.75
    // without wrapping.
    frames.add(frames.previousFrame(), motionGroup(0, 1), {{0, 0, 0}}, {{0.95f, 0.5f}});
    const uint32_t w = frames.add(frames.currentFrame(), motionGroup(0, 1), {{0, 0, 0}}, {{0.05f, 0.75f}});
    frames.currentWorkload().texcoordWrapPeriod[0] = 1.0f;
    frames.currentWorkload().texcoordWrapPeriod[1] = 1.0f;
    frames.match();
    // Vertices are addressed through the start of their transform; texture velocities take two
    // floats per vertex, position velocities three.
    const uint32_t v = frames.currentWorkload().worldTransformVertexStarts[w];
    EXPECT_NEAR(frames.currentWorkload().srcTcVel[v * 2], 0.1f, 1e-6f);
    EXPECT_NEAR(frames.currentWorkload().srcTcVel[v * 2 + 1], 0.25f, 1e-6f);
    // No uploader was given, so nothing reached the GPU.
    EXPECT_FALSE(frames.vertexFlag);
}

TEST(VertexMotion, TextureCoordinateWithoutWrapSizeKeepsItsDifference) {
    VertexFrames frames;
    frames.add(frames.previousFrame(), motionGroup(0, 1), {{0, 0, 0}}, {{0.95f, 0.0f}});
    const uint32_t w = frames.add(frames.currentFrame(), motionGroup(0, 1), {{0, 0, 0}}, {{0.05f, 0.0f}});
    // No wrap period was set, so the same step from 0.95 to 0.05 stays at -0.9.
    frames.match();
    const uint32_t v = frames.currentWorkload().worldTransformVertexStarts[w];
    EXPECT_NEAR(frames.currentWorkload().srcTcVel[v * 2], -0.9f, 1e-6f);
}

// Velocities pair vertices by position in the list, which only makes sense when both frames have
// equally many. The automatic group adds a limit on how far the vertices may move compared with
// their extent.
TEST(VertexMotion, PositionVelocitiesNeedEqualVertexCounts) {
    struct Case {
        const char *name;
        std::vector<float3> previous, current;
        MatrixGroup group;
        float velocityX;
    };
    // A default group, which leaves the decision to the matching. In its two cases the vertices
    // span 1 unit: a move of 0.5 is taken as motion, a move of 5 is not.
    MatrixGroup automatic;
    const Case cases[] = {
        {"rewritten vertices", {{0, 0, 0}, {1, 0, 0}}, {{0.5f, 0, 0}, {1.5f, 0, 0}}, motionGroup(1, 0), 0.5f},
        {"vertex count changed", {{0, 0, 0}}, {{0.5f, 0, 0}, {1.5f, 0, 0}}, motionGroup(1, 1), 0.0f},
        {"same positions", {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, motionGroup(1, 0), 0.0f},
        {"automatic, moved within its size", {{0, 0, 0}, {1, 0, 0}}, {{0.5f, 0, 0}, {1.5f, 0, 0}}, automatic, 0.5f},
        {"automatic, moved past its size", {{0, 0, 0}, {1, 0, 0}}, {{5, 0, 0}, {6, 0, 0}}, automatic, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VertexFrames frames;
        FrameBuilder p = frames.previousFrame();
        const uint32_t pw = p.world(float4x4::identity(), p.group(c.group), c.previous);
        // The transform is drawn in both frames, so the automatic cases can be paired through
        // their draw calls.
        p.draw(p.projection(float4x4::identity(), perspective()), 1, uint16_t(pw), uint16_t(pw));
        FrameBuilder f = frames.currentFrame();
        const uint32_t cw = f.world(float4x4::identity(), f.group(c.group), c.current);
        f.draw(f.projection(float4x4::identity(), perspective()), 1, uint16_t(cw), uint16_t(cw));
        frames.match();
        // The transforms must be paired in every case, so that a zero velocity comes from the
        // vertex rules and not from a failed match.
        ASSERT_EQ(frames.slot().worldTransforms[cw].matched, 1);
        const Tolvo::Workload &w = frames.currentWorkload();
        const uint32_t v = w.worldTransformVertexStarts[cw];
        EXPECT_NEAR(w.srcVel[v * 3], c.velocityX, 1e-6f);
        // Three floats further on is the second vertex, which shares the motion of the first.
        EXPECT_NEAR(w.srcVel[v * 3 + 3], c.velocityX, 1e-6f);
        // Unequal counts rule out texture velocities as well, although that case's group asks for
        // them.
        if (c.previous.size() != c.current.size()) {
            EXPECT_EQ(w.srcTcVel[v * 2], 0.0f);
        }
    }
}

// Arguments are the new and previous move on one axis, then on the other. A move of 2.5 after 1
// still counts as similar, 2.6 does not. One axis may rest if the other moves, but rest on both, a
// start from rest or a reversed sign is refused.
TEST(TileMotion, SimilarMotion) {
    struct Case {
        float a, previousA, b, previousB;
        bool similar;
    } cases[] = {
        {1, 1, 1, 1, true},     {1, 2, 0, 0, true},   {2.5f, 1, 1, 1, true}, {2.6f, 1, 1, 1, false},
        {-1, 1, 1, 1, false},   {0, 0, 0, 0, false},  {1, 0, 1, 1, false},   {-1, -2, -1, -1, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Tolvo::similarMotion(c.a, c.previousA, c.b, c.previousB), c.similar)
            << c.a << " " << c.previousA << " " << c.b << " " << c.previousB;
    }
}

// One tile scrolled across a run of game frames, each frame's record continuing the last.
class TileScroll : public ::testing::Test {
protected:
    // Both workloads start with the same tile, so the first step has a known starting point. A
    // size of 32 texels ends at (32 - 1) * 4 = 124 in quarter texels.
    TileScroll() {
        tile.fmt = 0;
        tile.siz = 2;
        tile.stride = 8;
        tile.masks = 32;
        tile.maskt = 32;
        tile.lrs = 124;
        tile.lrt = 124;
        previous.rdpTiles.push_back(tile);
        current.rdpTiles.push_back(tile);
    }
    // Moves the tile by d quarter texels on both axes; returns the shown move of this frame's
    // end point (at weight 1) from the last one.
    float step(float d) {
        // The last step's tile becomes the previous one before the new one moves, so each call
        // compares two neighbouring frames.
        previous.rdpTiles[0] = current.rdpTiles[0];
        Tolvo::RDPTile &t = current.rdpTiles[0];
        // All four edges move together, which keeps the tile's size the same.
        t.uls += d;
        t.ult += d;
        t.lrs += d;
        t.lrt += d;
        Tolvo::WorkloadInterpolation s;
        s.tiles.assign(1, {});
        s.usedTiles.assign(1, false);
        // The first step passes no history; later ones pass the record kept from the step before.
        moved = Tolvo::matchTile(current, previous, s, hasHistory ? &history : nullptr, 0, 0);
        hasHistory = true;
        const float shown = s.tiles[0].end[0] - lastEnd;
        lastEnd = s.tiles[0].end[0];
        // Stored only after matchTile(), which reads the old record through the pointer.
        history = s;
        return shown;
    }
    const Tolvo::TileInterpolation &record() const { return history.tiles[0]; }

    Tolvo::RDPTile tile;
    Tolvo::Workload previous, current;
    Tolvo::WorkloadInterpolation history;
    bool hasHistory = false;
    bool moved = false;
    // End point of the last step, kept so that step() can return the distance between two shown
    // positions.
    float lastEnd = 0.0f;
};

// The moves alternate between 0 and 2, an average of 1 per frame, and the shown pace should stay
// near that average.
TEST_F(TileScroll, UnevenScrollIsShownAtAnEvenPace) {
    step(0);
    step(2);
    step(0);
    step(2);
    EXPECT_EQ(record().sampleCount[0], 4);
    for (int i = 0; i < 6; i++) {
        // The pair 0.75 and 1.25 adds up to 2, the real distance over two frames, so the smoothed
        // position does not drift away from the tile.
        EXPECT_NEAR(step(0), 0.75f, 0.05f) << "still frame " << i;
        EXPECT_NEAR(step(2), 1.25f, 0.05f) << "moving frame " << i;
        EXPECT_TRUE(moved);
    }
    EXPECT_EQ(record().interpolate, 1);
}

TEST_F(TileScroll, JumpOrReversalResetsTheHistory) {
    for (int i = 0; i < 5; i++) {
        step(1);
    }
    EXPECT_EQ(record().sampleCount[0], 5);
    // A move of 8 after steady moves of 1 is a jump. It empties the history and is not itself
    // counted as a sample.
    step(8);
    EXPECT_EQ(record().sampleCount[0], 0);
    EXPECT_EQ(record().deltaSum[0], 0.0f);
    step(1);
    step(1);
    step(-1);
    // A reversal also drops the older samples, but starts the new history with its own move: one
    // sample with a sum of -1.
    EXPECT_EQ(record().sampleCount[0], 1);
    EXPECT_EQ(record().deltaSum[0], -1.0f);
}

TEST_F(TileScroll, TileWithoutMaskNeverUpdatesItsLastDelta) {
    // Setting the current tile is enough, because step() copies it to the previous one before
    // comparing. The other axis keeps its mask and serves as the control.
    current.rdpTiles[0].masks = 0;
    step(1);
    step(1);
    EXPECT_EQ(record().lastDelta[0], 0.0f);
    EXPECT_EQ(record().lastDelta[1], 1.0f);
}

TEST_F(TileScroll, DifferentFormatOrMaskLeavesTheTileStill) {
    // The unary plus turns each lambda into a plain function pointer, giving both the one type
    // that the list needs.
    for (auto change : {+[](Tolvo::RDPTile &t) { t.fmt = 2; }, +[](Tolvo::RDPTile &t) { t.maskt = 64; }}) {
        previous.rdpTiles[0] = tile;
        current.rdpTiles[0] = tile;
        change(current.rdpTiles[0]);
        // The tile also moves by 1, so a missing record comes from the changed field and not from
        // a tile at rest.
        current.rdpTiles[0].uls += 1;
        Tolvo::WorkloadInterpolation s;
        s.tiles.assign(1, {});
        s.usedTiles.assign(1, false);
        EXPECT_FALSE(Tolvo::matchTile(current, previous, s, nullptr, 0, 0));
        EXPECT_EQ(s.tiles[0].interpolate, 0);
        // A refused pair must leave the previous tile unclaimed.
        EXPECT_FALSE(s.usedTiles[0]);
    }
}

// Goes through match() instead of calling matchTile() directly: the tiles are reached by pairing
// the draw calls that use them.
TEST(TileMotion, ScrolledTileOfPairedDrawCallsSetsTheTileFlag) {
    TwoFrames frames;
    for (Tolvo::Workload *w : {&frames.previousWorkload(), &frames.currentWorkload()}) {
        FrameBuilder f(*w);
        const uint32_t world = f.world(float4x4::identity());
        Tolvo::DrawCall &d = f.draw(f.projection(float4x4::identity(), perspective()), 1, uint16_t(world), uint16_t(world));
        // The call refers to the first entry of rdpTiles, which is pushed below.
        d.rdpTileIndex = 0;
        d.rdpTileCount = 1;
        Tolvo::RDPTile tile;
        tile.masks = tile.maskt = 32;
        // Only the newest frame is scrolled, by 2 from 0.
        tile.uls = w == &frames.currentWorkload() ? 2.0f : 0.0f;
        w->rdpTiles.push_back(tile);
        w->drawCallTiles.emplace_back();
    }
    frames.match();
    EXPECT_TRUE(frames.tileFlag);
    EXPECT_EQ(frames.slot().tiles[0].interpolate, 1);
    EXPECT_FALSE(frames.lookAtFlag);
}

TEST(LookAtMotion, LitTexgenDrawsPairTheirLookAts) {
    TwoFrames frames;
    for (Tolvo::Workload *w : {&frames.previousWorkload(), &frames.currentWorkload()}) {
        FrameBuilder f(*w);
        const uint32_t world = f.world(float4x4::identity(), 0, {{0, 0, 0}});
        Tolvo::DrawCall &d = f.draw(f.projection(float4x4::identity(), perspective()), 1, uint16_t(world), uint16_t(world));
        d.geometryMode = 0x60000;
        d.faceIndicesStart = 0;
        // The lookAt is reached from the draw call through its first face index, then that vertex,
        // then the vertex's entry in srcLookAtIndices.
        w->srcFaceIndices.push_back(w->worldTransformVertexStarts[world]);
        // Replaces the 0 that world() stored. The record checked below is lookAts[0].
        w->srcLookAtIndices[w->worldTransformVertexStarts[world]] = 1;
        Tolvo::RSPLookAt lookAt;
        // The x direction changes by 0.5 - 0.25 = 0.25 while y is equal in both frames, so one
        // delta is non-zero and the other must be exactly 0.
        lookAt.x[0] = w == &frames.currentWorkload() ? 0.5f : 0.25f;
        lookAt.y[1] = 1.0f;
        w->rspLookAts.push_back(lookAt);
    }
    frames.match();
    EXPECT_TRUE(frames.lookAtFlag);
    const Tolvo::LookAtInterpolation &l = frames.slot().lookAts[0];
    EXPECT_EQ(l.interpolate, 1);
    EXPECT_FLOAT_EQ(l.delta0.x, 0.25f);
    EXPECT_FLOAT_EQ(l.delta1.y, 0.0f);
}

} // namespace
