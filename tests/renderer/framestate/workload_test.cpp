#include "tolvo/workload.h"

#include <gtest/gtest.h>

namespace {

Tolvo::DrawCall drawCallWithCycle(uint32_t cycle) {
    Tolvo::DrawCall d;
    d.otherModeH = cycle << 20;
    d.otherModeL = 0x30; // depth compare and update
    d.triangleCount = 2;
    return d;
}

TEST(WorkloadTest, EmptyPairsAreReused) {
    Tolvo::Workload w;
    EXPECT_TRUE(w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
    EXPECT_FALSE(w.addFramebufferPair(0x180000, 0, 2, 320, 0x200000));
    EXPECT_EQ(w.framebufferPairCount, 1u);
    EXPECT_EQ(w.currentPair().colorAddress, 0x180000u);

    w.currentPair().addProjection(0, 3);
    w.currentPair().addDrawCall(drawCallWithCycle(3));
    EXPECT_TRUE(w.addFramebufferPair(0x100000, 0, 2, 320, 0));
    EXPECT_EQ(w.currentPairIndex(), 1u);
    EXPECT_EQ(w.framebufferPairs[0].drawCallCount, 1u);
}

TEST(WorkloadTest, PairTracksFillRectanglesDepthAndDither) {
    Tolvo::FramebufferPair pair;
    pair.reset();
    pair.addProjection(0, 3);
    EXPECT_TRUE(pair.findLastProjection(0, 3));
    EXPECT_FALSE(pair.findLastProjection(0, 4));
    pair.addDrawCall(drawCallWithCycle(3));
    EXPECT_EQ(pair.fillRectsOnly, 1);
    EXPECT_EQ(pair.depthRead, 1);
    EXPECT_EQ(pair.depthWrite, 1);
    EXPECT_EQ(pair.ditherPatternCounts[3], 1u);
    pair.addProjection(5, 1);
    pair.addDrawCall(drawCallWithCycle(0));
    EXPECT_EQ(pair.fillRectsOnly, 0);
    pair.addProjection(0, 3);
    pair.addDrawCall(drawCallWithCycle(3));
    EXPECT_EQ(pair.fillRectsOnly, 0) << "cleared for good";
    EXPECT_EQ(pair.drawCallCount, 3u);
    EXPECT_EQ(pair.projectionCount, 3u);
}

} // namespace
