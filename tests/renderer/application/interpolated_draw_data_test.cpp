// The newest frame's draw data at the weight of one shown frame.

#include "tolvo/interpolated_draw_data.h"

#include "interpolation_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace interpolation_test;
using Tolvo::InterpolationFrameParams;
using Tolvo::InterpolationUploadGroup;

// Compares element by element within an absolute tolerance, so a mismatch names each element that
// differs. The tests use it where both sides come from separate float arithmetic; matrices that
// must be passed through unchanged are compared with EXPECT_EQ instead.
void expectNear(const float4x4 &a, const float4x4 &b, float tolerance = 1e-4f) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i << "," << j;
        }
    }
}

// A matched pair of frames: one world transform moving from x = 0 to x = 2 (steadily, so the
// move blends) and a second that the matching leaves alone, under one projection.
struct MovingFrames : TwoFrames {
    // Transform indices, assigned on both passes of the constructor's loop. Both workloads are
    // filled in the same order, so an index is valid for either frame.
    uint32_t moving = 0, idZero = 0, projection = 0;

    explicit MovingFrames(uint8_t aspect = 0) {
        for (Tolvo::Workload *w : {&previousWorkload(), &currentWorkload()}) {
            FrameBuilder f(*w);
            const bool newest = w == &currentWorkload();
            Tolvo::MatrixGroup modes;
            modes.position = 1;
            // The x translation goes from 0 to 2, so the blended value at weight t is simply 2t.
            moving = f.world(translation(newest ? 2.0f : 0.0f, 0, 0), f.group(modes));
            // Group id 0 keeps this transform out of the matching. It still differs between the
            // frames (9, then 5), so a blend applied by mistake would show up.
            Tolvo::MatrixGroup never;
            never.id = 0;
            idZero = f.world(translation(newest ? 5.0f : 9.0f, 0, 0), f.group(never));
            Tolvo::MatrixGroup projectionModes;
            projectionModes.aspect = aspect;
            // The view moves from z = -4 to z = -6, which puts it at -5 at weight 0.5.
            projection = f.projection(translation(0, 0, newest ? -6.0f : -4.0f), perspective(), f.group(projectionModes));
            f.draw(projection, 1, uint16_t(moving), uint16_t(idZero));
        }
        // Matching reads both workloads, so it has to follow the loop that fills them.
        match();
    }
    // The result points into this fixture and must not outlive it. Passing withPrevious = false
    // leaves the previous state null, as for a frame with nothing before it; an aspect factor of 1
    // asks for no correction.
    InterpolationFrameParams params(float weight, float previousWeight, bool withPrevious = true) {
        return {.worker = nullptr, .workloads = workloads.get(), .current = &current, .previous = withPrevious ? &previous : nullptr,
                .weight = weight, .previousWeight = previousWeight, .aspectFactor = 1.0f};
    }
};

TEST(InterpolatedDrawData, WorldTransformsBlendOnlyWhereMatched) {
    MovingFrames frames;
    const Tolvo::Workload &w = frames.currentWorkload();
    // Without this match the blend checks below would fail for a reason unrelated to blending.
    ASSERT_EQ(frames.slot().worldTransforms[frames.moving].matched, 1);
    // Both ends and a point between them. With the previous weight at half of the weight, 0.25
    // must give x = 0.5 in the first list and x = 0.25 in the second.
    for (float weight : {0.0f, 0.25f, 1.0f}) {
        Tolvo::interpolateWorldTransforms(frames.params(weight, weight / 2));
        EXPECT_NEAR(w.worldTransformsAtWeight[frames.moving].m[3][0], 2.0f * weight, 1e-5f);
        EXPECT_NEAR(w.worldTransformsAtPreviousWeight[frames.moving].m[3][0], weight, 1e-5f);
        // Unmatched: the newest matrix at every weight.
        EXPECT_EQ(w.worldTransformsAtWeight[frames.idZero], w.worldTransforms[frames.idZero]);
        EXPECT_EQ(w.worldTransformsAtPreviousWeight[frames.idZero], w.worldTransforms[frames.idZero]);
        // Normals have to follow the blended matrix at the shown weight; normals taken from the
        // raw matrix would disagree at 0 and 0.25.
        expectNear(w.normalTransforms[frames.moving], Tolvo::normalTransform(w.worldTransformsAtWeight[frames.moving]));
    }
}

TEST(InterpolatedDrawData, WithoutPreviousStateRawTransformsAreUploadedAndNormalsComputed) {
    MovingFrames frames;
    Tolvo::Workload &w = frames.currentWorkload();
    // One tile and one lookAt exist, so the empty results below come from the absent previous
    // state and not from a lack of input.
    w.rdpTiles.emplace_back();
    w.rspLookAts.emplace_back();
    const InterpolationFrameParams params = frames.params(0.5f, 0.0f, false);
    Tolvo::interpolateTiles(params);
    Tolvo::interpolateLookAts(params);
    EXPECT_TRUE(w.interpolatedRDPTiles.empty());
    EXPECT_TRUE(w.interpolatedLookAts.empty());
    // This call is still needed without a previous state, because it computes the normal
    // transforms that are uploaded next.
    Tolvo::interpolateWorldTransforms(params);
    InterpolationUploadGroup group;
    Tolvo::uploadWorldTransforms(params, group);
    ASSERT_EQ(group.uploads.size(), 3u);
    EXPECT_EQ(group.uploads[0].data, w.worldTransforms.data());
    // With nothing to blend, the current and the previous buffer are both filled from the same raw
    // list.
    EXPECT_EQ(group.uploads[1].data, w.worldTransforms.data());
    EXPECT_EQ(group.uploads[1].bufferPair, &w.previousWorldTransformsBuffer);
    EXPECT_EQ(group.uploads[2].data, w.normalTransforms.data());
    EXPECT_EQ(group.uploads[2].end, w.worldTransforms.size());
    // 64 bytes is one matrix of sixteen 4-byte floats.
    EXPECT_EQ(group.uploads[2].stride, 64u);
    ASSERT_EQ(w.normalTransforms.size(), w.worldTransforms.size());
    // The normal transform is the inverse transpose. The raw matrix moves by x = 2, its inverse
    // has -2 at [3][0], and transposing puts that at [0][3].
    EXPECT_NEAR(w.normalTransforms[frames.moving].m[0][3], -2.0f, 1e-5f);
    InterpolationUploadGroup tiles;
    Tolvo::uploadTiles(params, tiles);
    EXPECT_TRUE(tiles.uploads.empty());
}

TEST(InterpolatedDrawData, SingularTransformGivesANonFiniteNormal) {
    float4x4 flat = float4x4::identity();
    // A zero on the diagonal makes the determinant 0, so no inverse exists. The test pins down
    // that the result is then infinite or NaN and not replaced by some fallback matrix.
    flat.m[2][2] = 0.0f;
    const float4x4 n = Tolvo::normalTransform(flat);
    EXPECT_FALSE(std::isfinite(n.m[0][0]));
}

// Three conditions can each make the projections run: a matched previous state, an aspect factor
// other than 1, or the free camera. Each case turns on one of them alone, and the first turns on
// none.
TEST(InterpolatedDrawData, ProjectionsRunOnlyWhenSomethingCanChangeThem) {
    struct Case {
        const char *name;
        bool previousMatched;
        float aspectFactor;
        bool cameraOverride;
        bool runs;
    } cases[] = {
        {"nothing to do", false, 1.0f, false, false},
        {"matched previous", true, 1.0f, false, true},
        {"aspect correction", false, 1.5f, false, true},
        {"free camera", false, 1.0f, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh frames for each case, since the interpolation writes its results into the
        // workload.
        MovingFrames frames;
        // Overrides the flag that match() left, without touching the matches stored in the slots.
        frames.previous.matched = c.previousMatched;
        frames.currentWorkload().debuggerCamera.enabled = c.cameraOverride;
        InterpolationFrameParams params = frames.params(0.5f, 0.0f);
        params.aspectFactor = c.aspectFactor;
        InterpolationUploadGroup groups[Tolvo::UploadKindCount];
        EXPECT_EQ(Tolvo::interpolateFrame(params, groups, false, false), c.runs);
        EXPECT_EQ(groups[Tolvo::ProjectionUploads].uploads.size(), c.runs ? 1u : 0u);
        // World transforms depend on the previous state alone: aspect correction and the free
        // camera produce projection uploads but none here.
        EXPECT_EQ(groups[Tolvo::WorldTransformUploads].uploads.size(), c.previousMatched ? 3u : 0u);
    }
}

// Mode 1 keeps the game's projection, mode 2 corrects it, and mode 0 decides from how well the
// viewport covers the drawn area.
TEST(InterpolatedDrawData, AspectModes) {
    struct Case {
        uint8_t aspect;
        bool corrected;
    } cases[] = {{0, true}, {1, false}, {2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.aspect));
        MovingFrames frames(c.aspect);
        // A viewport covering the drawn area, wider than tall, at the default depth.
        Tolvo::RSPViewport &viewport = frames.currentWorkload().rspViewports[frames.projection];
        // A half size of 160 x 120 around the centre (160, 120) spans 0 to 320 by 0 to 240.
        viewport.scale[0] = 160;
        viewport.scale[1] = 120;
        viewport.translate[0] = 160;
        viewport.translate[1] = 120;
        Tolvo::FramebufferPair &pair = frames.currentWorkload().framebufferPairs[0];
        // The rectangle is in quarter pixels: 1280 / 4 = 320 and 960 / 4 = 240, exactly what the
        // viewport covers.
        pair.drawArea = Tolvo::FixedRect(0, 0, 1280, 960);
        InterpolationFrameParams params = frames.params(1.0f, 0.5f);
        params.aspectFactor = 2.0f;
        Tolvo::interpolateProjections(params);
        const Tolvo::Workload &w = frames.currentWorkload();
        // A factor of 2 halves the horizontal scale, so a corrected projection has 0.5 where the
        // raw one has 1.
        const float expected = perspective().m[0][0] * (c.corrected ? 0.5f : 1.0f);
        EXPECT_NEAR(w.projTransformsAtWeight[frames.projection].m[0][0], expected, 1e-5f);
        // The combined matrix must be built from the corrected projection, with the view on the
        // left; one left raw would fail for modes 0 and 2.
        expectNear(w.viewProjTransformsAtWeight[frames.projection],
                   w.viewTransformsAtWeight[frames.projection] * w.projTransformsAtWeight[frames.projection]);
        // The automatic test fails once the viewport leaves part of the drawn area out.
        if (c.aspect == 0) {
            // 1400 / 4 = 350 pixels reaches past the viewport's right edge at 320, so mode 0 goes
            // back to the uncorrected scale.
            pair.drawArea = Tolvo::FixedRect(0, 0, 1400, 960);
            Tolvo::interpolateProjections(params);
            EXPECT_NEAR(w.projTransformsAtWeight[frames.projection].m[0][0], perspective().m[0][0], 1e-5f);
        }
    }
}

TEST(InterpolatedDrawData, LinkedViewMovesTheCameraBetweenFrames) {
    MovingFrames frames;
    ASSERT_EQ(frames.slot().projectionTransforms[frames.projection].matched, 1);
    // Weight 0.5 lies halfway between z = -4 and z = -6, and previous weight 0 is the old camera
    // itself.
    Tolvo::interpolateProjections(frames.params(0.5f, 0.0f));
    const Tolvo::Workload &w = frames.currentWorkload();
    EXPECT_NEAR(w.viewTransformsAtWeight[frames.projection].m[3][2], -5.0f, 1e-4f);
    EXPECT_NEAR(w.viewTransformsAtPreviousWeight[frames.projection].m[3][2], -4.0f, 1e-4f);
    // A combined matrix left at the newest camera would still hold z = -6 and differ from this
    // product.
    expectNear(w.viewProjTransformsAtPreviousWeight[frames.projection],
               w.viewTransformsAtPreviousWeight[frames.projection] * w.projTransformsAtPreviousWeight[frames.projection]);
}

TEST(InterpolatedDrawData, NullRectangleKeepsRawMatrices) {
    MovingFrames frames;
    Tolvo::Workload &w = frames.currentWorkload();
    // An empty scissor area takes this projection out of the interpolation, although its transform
    // is matched.
    w.framebufferPairs[0].projections[0].scissorArea.reset();
    InterpolationFrameParams params = frames.params(0.5f, 0.0f);
    // Blending and aspect correction are both requested. If either were applied, the view would be
    // at z = -5 or the horizontal scale would be 0.5.
    params.aspectFactor = 2.0f;
    Tolvo::interpolateProjections(params);
    // Exact comparison, because the matrices have to be copied and not recomputed.
    for (const auto *list : {&w.viewTransformsAtWeight, &w.viewTransformsAtPreviousWeight}) {
        EXPECT_EQ((*list)[frames.projection], w.viewTransforms[frames.projection]);
    }
    EXPECT_EQ(w.projTransformsAtWeight[frames.projection], w.projTransforms[frames.projection]);
    EXPECT_EQ(w.viewProjTransformsAtPreviousWeight[frames.projection], w.viewProjTransforms[frames.projection]);
}

// Two perspective projections that form two groups: the game's camera at z = -6 and a second
// view at z = -20 (transform indices 1 and 2; 0 is the identity slot of every workload).
struct TwoPerspectives : TwoFrames {
    uint32_t first = 0, second = 0;

    TwoPerspectives() {
        for (Tolvo::Workload *w : {&previousWorkload(), &currentWorkload()}) {
            FrameBuilder f(*w);
            const uint32_t world = f.world(translation(0, 0, 0));
            first = f.projection(translation(0, 0, -6.0f), perspective());
            // The separate transform and its own draw call below give the second view a group of
            // its own.
            second = f.projection(translation(0, 0, -20.0f), perspective());
            f.draw(first, 1, uint16_t(world), uint16_t(world));
            f.draw(second, 1, uint16_t(world), uint16_t(world));
        }
        match();
    }
};

// targetIndex counts perspective groups in the order they are formed, not transform indices.
TEST(InterpolatedDrawData, FreeCameraReplacesThePerspectiveGroupAtItsTargetPosition) {
    TwoPerspectives frames;
    // Pins transform index 1 to group position 0, so that the cases below can tell the two
    // numberings apart.
    ASSERT_EQ(frames.first, 1u);
    ASSERT_EQ(frames.current.typeOneGroups.size(), 2u);
    Tolvo::Workload &w = frames.currentWorkload();
    // Copies of the game's views. Both are the same in the two frames, so blending at any weight
    // gives them back and the expected values need no weight.
    const float4x4 gameFirst = w.viewTransforms[frames.first], gameSecond = w.viewTransforms[frames.second];
    // Target 0 replaces the first group, target 1 the second, and target 2 lies past the last
    // group and replaces nothing.
    struct Case {
        uint32_t targetIndex;
        float4x4 expectedFirst, expectedSecond;
    } cases[] = {
        {0, translation(7, 0, 0), gameSecond},
        {1, gameFirst, translation(7, 0, 0)},
        {2, gameFirst, gameSecond},
    };
    for (const Case &c : cases) {
        // The workload is shared by the cases: the camera fields are set again each time, and the
        // call below rewrites the lists that are checked.
        w.debuggerCamera.enabled = true;
        w.debuggerCamera.targetIndex = c.targetIndex;
        w.debuggerCamera.view = translation(7, 0, 0);
        w.debuggerCamera.projection = perspective();
        Tolvo::interpolateProjections({.worker = nullptr, .workloads = frames.workloads.get(), .current = &frames.current,
                                       .previous = &frames.previous, .weight = 0.5f, .previousWeight = 0.0f, .aspectFactor = 1.0f});
        // The camera is not blended with the game's previous camera.
        for (const auto *list : {&w.viewTransformsAtWeight, &w.viewTransformsAtPreviousWeight}) {
            EXPECT_EQ((*list)[frames.first], c.expectedFirst) << c.targetIndex;
            EXPECT_EQ((*list)[frames.second], c.expectedSecond) << c.targetIndex;
        }
        // If target 0 were taken as a transform index, the camera would land in this identity
        // slot.
        EXPECT_EQ(w.viewTransformsAtWeight[0], float4x4::identity()) << c.targetIndex;
    }
}

TEST(InterpolatedDrawData, TilesAndLookAtsBlendFromStartToEnd) {
    MovingFrames frames;
    Tolvo::Workload &w = frames.currentWorkload();
    Tolvo::RDPTile tile;
    tile.uls = 10;
    tile.fmt = 3;
    // Two equal tiles, of which only the first gets a motion record, so the second shows what
    // happens without one.
    w.rdpTiles = {tile, tile};
    // Slot 1 of the current state belongs to ring slot 1, the newest workload. The records are
    // written by hand to test the blend apart from the matching.
    Tolvo::WorkloadInterpolation &slot = frames.current.slots[1];
    slot.tiles.assign(2, {});
    slot.tiles[0].interpolate = 1;
    // The blend runs between the recorded points and ignores the tile's own 10: 4 + 0.25 * (8 - 4)
    // = 5.
    slot.tiles[0].start[0] = 4;
    slot.tiles[0].end[0] = 8;
    Tolvo::RSPLookAt lookAt;
    lookAt.x[0] = 1.0f;
    // A value outside the blended components, checked below to come through unchanged.
    lookAt.xPad = 3.0f;
    w.rspLookAts = {lookAt};
    slot.lookAts.assign(1, {});
    slot.lookAts[0].interpolate = 1;
    // The delta is the move that led to the newest value, so it is taken back by the part not yet
    // shown: 1 - (1 - 0.25) * 0.5 = 0.625.
    slot.lookAts[0].delta0 = {0.5f, 0, 0, 0};
    const InterpolationFrameParams params = frames.params(0.25f, 0.0f);
    Tolvo::interpolateTiles(params);
    Tolvo::interpolateLookAts(params);
    EXPECT_FLOAT_EQ(w.interpolatedRDPTiles[0].uls, 5.0f);
    EXPECT_EQ(w.interpolatedRDPTiles[0].fmt, 3u);
    EXPECT_FLOAT_EQ(w.interpolatedRDPTiles[1].uls, 10.0f);
    EXPECT_FLOAT_EQ(w.interpolatedLookAts[0].x[0], 1.0f - 0.75f * 0.5f);
    EXPECT_FLOAT_EQ(w.interpolatedLookAts[0].xPad, 3.0f);
}

} // namespace
