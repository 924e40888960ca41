// Grouping the newest frame's projections and pairing its transforms with the frame before.

#include "interpolation_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace interpolation_test;
using Tolvo::MatrixGroup;

// Only the id and the order are set. The other fields keep their defaults, which the draw call key
// test further down relies on when it expects the default tile setting.
MatrixGroup withId(uint32_t id, uint8_t order) {
    MatrixGroup g;
    g.id = id;
    g.order = order;
    return g;
}

// The draws split into five projections: a and b with type 1, a and b with type 2, then a with
// type 3. Each of the first two types gives one group of two members, because a and b hold equal
// matrices even though they are separate transforms. The type 3 projection enters neither list.
TEST(InterpolationGroups, SharedViewAndProjectionMakeOneGroupPerProjectionType) {
    TwoFrames frames;
    FrameBuilder f = frames.currentFrame();
    const uint32_t a = f.projection(translation(0, 0, -5), perspective());
    const uint32_t b = f.projection(translation(0, 0, -5), perspective());
    f.draw(a, 1, 0, 0);
    f.draw(b, 1, 0, 0);
    f.draw(a, 2, 0, 0);
    f.draw(b, 2, 0, 0);
    f.draw(a, 3, 0, 0);
    // build takes a list of workload indices and its length, here the single index 1. It fills
    // that workload's slot, while the slot array keeps its full size of 4. No pairing has run yet,
    // so matched stays 0.
    const uint32_t c = 1;
    frames.current.build(*frames.workloads, &c, 1);
    ASSERT_EQ(frames.current.typeOneGroups.size(), 1u);
    ASSERT_EQ(frames.current.typeTwoGroups.size(), 1u);
    EXPECT_EQ(frames.current.typeOneGroups[0].members.size(), 2u);
    EXPECT_EQ(frames.current.typeTwoGroups[0].members.size(), 2u);
    EXPECT_EQ(frames.current.slots.size(), 4u);
    EXPECT_EQ(frames.current.matched, 0);
}

// Equal matrices are not enough to share a group: the colour image address has to agree as well.
// The three pairs draw to 0x100000, 0x200000 and 0x100000, so pairs 0 and 2 form the first group
// and pair 1 is alone in the second.
TEST(InterpolationGroups, EqualMatricesOverDifferentColourImagesStayApart) {
    TwoFrames frames;
    FrameBuilder f = frames.currentFrame();
    const uint32_t a = f.projection(translation(0, 0, -5), perspective());
    const uint32_t b = f.projection(translation(0, 0, -5), perspective());
    f.pair(0x100000);
    f.draw(a, 1, 0, 0);
    f.pair(0x200000);
    f.draw(b, 1, 0, 0);
    // The same colour image again joins the first group.
    f.pair(0x100000);
    f.draw(b, 1, 0, 0);
    const uint32_t c = 1;
    frames.current.build(*frames.workloads, &c, 1);
    ASSERT_EQ(frames.current.typeOneGroups.size(), 2u);
    EXPECT_EQ(frames.current.typeOneGroups[0].members.size(), 2u);
    EXPECT_EQ(frames.current.typeOneGroups[1].members[0].pair, 1u);
}

// A NaN is not equal even to itself, so broken matrices cannot be paired by comparing their
// values. What counts is whether both sides are non-finite: broken with broken matches, broken
// with finite does not, although the view is the same in both runs.
TEST(InterpolationGroups, NonFiniteGroupsPairOnlyWithEachOther) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (bool previousFinite : {true, false}) {
        SCOPED_TRACE(previousFinite ? "finite previous" : "non-finite previous");
        TwoFrames frames;
        float4x4 broken = perspective();
        broken.m[0][0] = nan;
        FrameBuilder p = frames.previousFrame();
        p.draw(p.projection(translation(0, 0, -5), previousFinite ? perspective() : broken), 1, 0, 0);
        FrameBuilder c = frames.currentFrame();
        const uint32_t t = c.projection(translation(0, 0, -5), broken);
        c.draw(t, 1, 0, 0);
        frames.match();
        EXPECT_EQ(frames.slot().projectionTransforms[t].matched, previousFinite ? 0 : 1);
    }
}

// Tagged transforms pair through their id, without needing a draw call: the transform called first
// is drawn nowhere and still takes the previous one. A previous transform can be taken once, so
// the second current transform with id 7 finds nothing left and stays unmatched.
TEST(WorldTransformMatching, TaggedTransformsMatchByIdWithOrderZero) {
    TwoFrames frames;
    FrameBuilder p = frames.previousFrame();
    const uint32_t pg = p.group(withId(7, 0));
    const uint32_t pOther = p.world(translation(9, 9, 9));
    const uint32_t pTagged = p.world(translation(1, 0, 0), pg);
    FrameBuilder c = frames.currentFrame();
    const uint32_t cg = c.group(withId(7, 0));
    const uint32_t first = c.world(translation(2, 0, 0), cg);
    const uint32_t repeated = c.world(translation(2, 0, 0), cg);
    // Equal draw calls would pair the repeated one by position if ORDER allowed it.
    const uint32_t ct = c.projection(float4x4::identity(), perspective());
    c.draw(ct, 1, uint16_t(repeated), uint16_t(repeated));
    const uint32_t pt = p.projection(float4x4::identity(), perspective());
    p.draw(pt, 1, uint16_t(pTagged), uint16_t(pTagged));
    frames.match();
    const auto &records = frames.slot().worldTransforms;
    EXPECT_EQ(records[first].matched, 1);
    EXPECT_EQ(records[first].previousIndex, pTagged);
    EXPECT_EQ(records[repeated].matched, 0);
    // The used flags are indexed by the previous frame's transforms. They record which ones are
    // taken, so the untagged transform that no draw call uses must stay unmarked.
    EXPECT_TRUE(frames.slot().usedWorldTransforms[pTagged]);
    EXPECT_FALSE(frames.slot().usedWorldTransforms[pOther]);
}

// Everything else about the two frames agrees: the same position, the same order value and equal
// draw calls. Only the id of 0 can keep them apart, so a match here would mean that 0 was treated
// as an ordinary id or as a transform without a group.
TEST(WorldTransformMatching, IdZeroNeverMatches) {
    TwoFrames frames;
    FrameBuilder p = frames.previousFrame();
    const uint32_t pw = p.world(translation(1, 0, 0), p.group(withId(0, 1)));
    p.draw(p.projection(float4x4::identity(), perspective()), 1, uint16_t(pw), uint16_t(pw));
    FrameBuilder c = frames.currentFrame();
    const uint32_t cw = c.world(translation(1, 0, 0), c.group(withId(0, 1)));
    c.draw(c.projection(float4x4::identity(), perspective()), 1, uint16_t(cw), uint16_t(cw));
    frames.match();
    EXPECT_EQ(frames.slot().worldTransforms[cw].matched, 0);
}

TEST(WorldTransformMatching, DrawCallWithoutTransformsKeysWithIdHashZero) {
    Tolvo::Workload workload;
    FrameBuilder f(workload);
    const uint32_t zero = f.world(translation(1, 0, 0), f.group(withId(0, 1)));
    const uint32_t t = f.projection(float4x4::identity(), perspective());
    // The range runs from 1 to 0, so it is empty and the draw call has no transform of its own.
    // The next draw call names exactly one.
    f.draw(t, 1, 1, 0);
    f.draw(t, 1, uint16_t(zero), uint16_t(zero));
    const Tolvo::Projection &projection = workload.currentPair().projections[0];
    std::vector<Tolvo::DrawCallMatchKey> keys;
    Tolvo::collectDrawCallKeys(3, workload, projection, keys);
    ASSERT_EQ(keys.size(), 2u);
    // The hashes agree because id 0 adds the same value as having no transform at all. The two
    // draw calls are told apart by bits and flags, so a lookup has to compare those as well as the
    // hash.
    EXPECT_EQ(keys[0].hash, keys[1].hash);
    EXPECT_EQ(keys[0].bits, 3u);
    EXPECT_EQ(keys[0].flags, 0u);
    // The id-0 transform is not automatic, but its tiles are (TILE 2 by default).
    EXPECT_EQ(keys[1].bits, (1u << 31) | (1u << 10) | 3u);
    EXPECT_EQ(keys[1].flags, 1u);
}

// The current frame draws its two objects in the opposite order to the previous one, so pairing by
// position would cross them. By distance, 1.5 is 0.5 from the near object and 48.5 from the far
// one, while 49 is 1 from the far object and 48 from the near one.
TEST(WorldTransformMatching, EqualDrawCallsPairInAnotherOrderByLeastScore) {
    TwoFrames frames;
    FrameBuilder p = frames.previousFrame();
    const uint32_t pFar = p.world(translation(50, 0, 0));
    const uint32_t pNear = p.world(translation(1, 0, 0));
    const uint32_t pt = p.projection(float4x4::identity(), perspective());
    p.draw(pt, 1, uint16_t(pFar), uint16_t(pFar));
    p.draw(pt, 1, uint16_t(pNear), uint16_t(pNear));
    FrameBuilder c = frames.currentFrame();
    const uint32_t cNear = c.world(translation(1.5f, 0, 0));
    const uint32_t cFar = c.world(translation(49, 0, 0));
    const uint32_t ct = c.projection(float4x4::identity(), perspective());
    c.draw(ct, 1, uint16_t(cNear), uint16_t(cNear));
    c.draw(ct, 1, uint16_t(cFar), uint16_t(cFar));
    frames.match();
    const auto &records = frames.slot().worldTransforms;
    EXPECT_EQ(records[cNear].previousIndex, pNear);
    EXPECT_EQ(records[cFar].previousIndex, pFar);
    EXPECT_EQ(records[cNear].matched + records[cFar].matched, 2);
}

// Both candidates lie 1 unit away, so their scores are equal. The previous frame draws them in
// reverse, which shows that the lower transform index wins and not the earlier draw call.
TEST(WorldTransformMatching, TiesGoToTheEarlierCandidate) {
    TwoFrames frames;
    FrameBuilder p = frames.previousFrame();
    const uint32_t first = p.world(translation(1, 0, 0));
    const uint32_t second = p.world(translation(1, 0, 0));
    const uint32_t pt = p.projection(float4x4::identity(), perspective());
    p.draw(pt, 1, uint16_t(second), uint16_t(second));
    p.draw(pt, 1, uint16_t(first), uint16_t(first));
    FrameBuilder c = frames.currentFrame();
    const uint32_t only = c.world(translation(2, 0, 0));
    c.draw(c.projection(float4x4::identity(), perspective()), 1, uint16_t(only), uint16_t(only));
    frames.match();
    EXPECT_EQ(frames.slot().worldTransforms[only].previousIndex, first);
}

// Negating one axis flips the handedness while the translation stays at 1, so the two matrices are
// at distance 0 and differ only in the mirroring. Blending between them would pass through a
// flattened shape. In the full match the unmirrored candidate wins from 29 units away, against the
// mirrored one at the same spot.
TEST(WorldTransformMatching, MirroredTransformIsNeverScoredAgainstAnUnmirroredOne) {
    float4x4 mirrored = translation(1, 0, 0);
    mirrored.m[0][0] = -1.0f;
    const float4x4 V = perspective();
    EXPECT_FALSE(Tolvo::scoreTransformMatch(translation(1, 0, 0), V, mirrored, V, nullptr).valid);
    EXPECT_TRUE(Tolvo::scoreTransformMatch(mirrored, V, mirrored, V, nullptr).valid);

    TwoFrames frames;
    FrameBuilder p = frames.previousFrame();
    const uint32_t pMirrored = p.world(mirrored);
    const uint32_t pFar = p.world(translation(30, 0, 0));
    const uint32_t pt = p.projection(float4x4::identity(), perspective());
    p.draw(pt, 1, uint16_t(pMirrored), uint16_t(pMirrored));
    p.draw(pt, 1, uint16_t(pFar), uint16_t(pFar));
    FrameBuilder c = frames.currentFrame();
    const uint32_t cw = c.world(translation(1, 0, 0));
    c.draw(c.projection(float4x4::identity(), perspective()), 1, uint16_t(cw), uint16_t(cw));
    frames.match();
    EXPECT_EQ(frames.slot().worldTransforms[cw].previousIndex, pFar);
}

TEST(WorldTransformMatching, ScoreAddsThePreviousMoveBeforeMeasuring) {
    Tolvo::TransformInterpolation record;
    record.previousDelta = {2, 0, 0, 0};
    const float4x4 V = float4x4::identity();
    // The first matrix is the current one and the third the previous one. Adding the recorded move
    // gives 1 + 2 = 3, which is where the object now is, so the world distance is 0. The screen
    // distance leaves the move out and stays at 3 - 1 = 2.
    const Tolvo::TransformMatchScore score = Tolvo::scoreTransformMatch(translation(3, 0, 0), V, translation(1, 0, 0), V, &record);
    EXPECT_NEAR(score.worldDistance, 0.0f, 1e-6f);
    EXPECT_NEAR(score.screenDistance, 2.0f, 1e-5f);
    EXPECT_NEAR(score.rotationDifference, 0.0f, 1e-6f);
}

TEST(WorldTransformMatching, HistoryCarriesOverFromTheMatchedPreviousRecord) {
    // Three frames moving by 1 each: the third frame's record continues the second's delta.
    auto workloads = std::make_unique<Tolvo::WorkloadSlots>();
    // The states take turns: frame 0 builds the first, frame 1 the second, and frame 2 builds the
    // first again while reading the second as its predecessor. After the loop they hold frames 2
    // and 1, which are the two inspected below.
    Tolvo::InterpolationState states[2];
    bool v = false, t = false, l = false;
    for (uint32_t frame = 0; frame < 3; frame++) {
        Tolvo::Workload &w = (*workloads)[frame];
        FrameBuilder b(w);
        const uint32_t world = b.world(translation(float(frame), 0, 0));
        b.draw(b.projection(float4x4::identity(), perspective()), 1, uint16_t(world), uint16_t(world));
        Tolvo::InterpolationState &current = states[frame % 2];
        current.build(*workloads, &frame, 1);
        if (frame > 0) {
            current.matchPrevious(nullptr, *workloads, states[(frame + 1) % 2], nullptr, v, t, l);
        }
    }
    // Slots are numbered by workload, so slot 2 belongs to the last frame even though its state
    // was built before.
    const Tolvo::TransformInterpolation &r = states[0].slots[2].worldTransforms[1];
    EXPECT_EQ(r.matched, 1);
    EXPECT_EQ(r.previousIndex, 1u);
    // The first move after standing still is not blended; the steady one that follows is.
    EXPECT_EQ(states[1].slots[1].worldTransforms[1].interpolateTranslation, 0);
    EXPECT_EQ(r.interpolateTranslation, 1);
    EXPECT_TRUE(r.decompositions[0].valid && r.decompositions[1].valid);
}

} // namespace
