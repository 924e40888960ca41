// Picking over synthetic workloads.

#include "tolvo/draw_call_picking.h"
#include "tolvo/workload.h"

#include <gtest/gtest.h>

namespace {

using Tolvo::PickedDrawCall;

class DrawCallPicking : public ::testing::Test {
protected:
    void SetUp() override { w.addFramebufferPair(0x100000, 0, 2, 320, 0); }
    void projection(uint32_t type) { w.currentPair().addProjection(0, type); }
    void rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        Tolvo::DrawCall d;
        d.rect = Tolvo::FixedRect(left, top, right, bottom);
        d.triangleCount = 2;
        add(d);
    }
    // Triangles of RDP vertices (x, y, depth) for a type-4 projection, or of screen positions for a
    // 3D one.
    void triangles(std::vector<std::array<float, 3>> vertices) {
        Tolvo::DrawCall d;
        d.triangleCount = uint32_t(vertices.size() / 3);
        const bool rsp = w.currentPair().projections[w.currentPair().projectionCount - 1].is3D();
        if (rsp) {
            d.faceIndicesStart = uint32_t(w.srcFaceIndices.size());
            for (const auto &v : vertices) {
                w.srcFaceIndices.push_back(uint32_t(w.screenPositions.size()));
                w.screenPositions.push_back({v[0], v[1], v[2], 1.0f});
            }
        }
        else {
            d.rectIndexStart = uint32_t(w.rectPositions.size() / 4);
            for (const auto &v : vertices) {
                w.rectPositions.insert(w.rectPositions.end(), {v[0], v[1], v[2], 1.0f});
            }
        }
        add(d);
    }
    void add(const Tolvo::DrawCall &d) {
        w.currentPair().addDrawCall(d);
        w.drawCallCount++;
    }
    Tolvo::Workload w;
};

TEST_F(DrawCallPicking, LaterRectanglesAreNearer) {
    projection(3);
    rectangle(0, 0, 400, 400);
    rectangle(300, 300, 800, 800);
    rectangle(0, 0, 40, 40);
    EXPECT_EQ(Tolvo::pickDrawCalls(w, 80.0f, 80.0f), (std::vector<PickedDrawCall>{{0, 0, 1}, {0, 0, 0}}));
    // Edges are inside, in quarter pixels after rounding.
    EXPECT_EQ(Tolvo::pickDrawCalls(w, 10.0f, 10.0f), (std::vector<PickedDrawCall>{{0, 0, 2}, {0, 0, 0}}));
    EXPECT_EQ(Tolvo::pickDrawCalls(w, 10.1f, 2.0f), (std::vector<PickedDrawCall>{{0, 0, 2}, {0, 0, 0}}));
    EXPECT_EQ(Tolvo::pickDrawCalls(w, 10.2f, 2.0f), (std::vector<PickedDrawCall>{{0, 0, 0}}));
    EXPECT_TRUE(Tolvo::pickDrawCalls(w, 300.0f, 2.0f).empty());
}

TEST_F(DrawCallPicking, TrianglesAndRectanglesByDepth) {
    projection(3);
    for (int i = 0; i < 19; i++) {
        i == 9 ? rectangle(0, 0, 400, 400) : rectangle(1000, 1000, 1100, 1100);
    }
    projection(4);
    // The 20th call: depth 0.3 at the point, before the 10th rectangle's 1 - 9 / 20.
    triangles({{0, 0, 0.3f}, {100, 0, 0.3f}, {0, 100, 0.3f}});
    EXPECT_EQ(Tolvo::pickDrawCalls(w, 10.0f, 10.0f), (std::vector<PickedDrawCall>{{0, 1, 0}, {0, 0, 9}}));
}

TEST_F(DrawCallPicking, TrianglesTakeTheirFirstCoveringTriangleWithinTheClipRange) {
    projection(1);
    // Call 0: its first covering triangle is far (0.8) although a later one is near (0.1).
    triangles({{0, 0, 0.8f}, {100, 0, 0.8f}, {0, 100, 0.8f}, {0, 0, 0.1f}, {100, 0, 0.1f}, {0, 100, 0.1f}});
    // Call 1: depth 0.5 at the point, interpolated across the triangle (0 at the top, 1 at y 100).
    triangles({{0, 0, 0.0f}, {100, 0, 0.0f}, {0, 100, 1.0f}});
    // Call 2: behind the far plane; call 3: degenerate; call 4 misses the point.
    triangles({{0, 0, 1.5f}, {100, 0, 1.5f}, {0, 100, 1.5f}});
    triangles({{0, 0, 0.2f}, {0, 0, 0.2f}, {0, 0, 0.2f}});
    triangles({{50, 50, 0.0f}, {60, 50, 0.0f}, {50, 60, 0.0f}});
    EXPECT_EQ(Tolvo::pickDrawCalls(w, 10.0f, 50.0f), (std::vector<PickedDrawCall>{{0, 0, 1}, {0, 0, 0}}));

    // Face indices past the workload's lists match nothing.
    w.currentPair().projections[0].drawCalls[1].faceIndicesStart = 1000;
    EXPECT_EQ(Tolvo::pickDrawCalls(w, 10.0f, 50.0f), (std::vector<PickedDrawCall>{{0, 0, 0}}));
}

TEST_F(DrawCallPicking, PopupLabelsOnlyForCallsTheWorkloadHolds) {
    projection(3);
    rectangle(0, 0, 4, 4);
    w.addFramebufferPair(0x200000, 0, 2, 320, 0);
    projection(3);
    rectangle(0, 0, 4, 4);
    w.addFramebufferPair(0x300000, 0, 2, 320, 0);
    projection(1);
    for (int i = 0; i < 16; i++) {
        triangles({});
    }
    EXPECT_EQ(Tolvo::pickedCallLabel(w, {2, 0, 15}), "Framebuffers #2 - Perspective #0 - Call #15");
    EXPECT_EQ(Tolvo::pickedCallLabel(w, {0, 0, 0}), "Framebuffers #0 - Rectangle #0 - Call #0");
    EXPECT_TRUE(Tolvo::holdsDrawCall(w, {2, 0, 15}));
    for (const PickedDrawCall gone : {PickedDrawCall{3, 0, 0}, PickedDrawCall{2, 1, 0}, PickedDrawCall{2, 0, 16}}) {
        EXPECT_FALSE(Tolvo::holdsDrawCall(w, gone)) << gone.pairIndex << " " << gone.projectionIndex << " " << gone.callIndex;
    }
}

} // namespace
