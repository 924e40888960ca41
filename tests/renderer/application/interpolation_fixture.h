/*
 * Fills pairs of workloads by hand and runs the interpolation's matching over them. A FrameBuilder
 * appends to one workload's parallel lists and returns the new indices, which later calls take as
 * arguments: group first, then projection or world, then draw. TwoFrames owns the workload ring
 * and both states. Its match() has to come after both workloads are filled, and it leaves the
 * results in the current state's slot and in the three flags.
 */
#pragma once

// Builds small workloads for the frame interpolation: projections, world transforms with their
// vertices, framebuffer pairs and draw calls, in the shapes the interpreter leaves them.

#include "tolvo/interpolation_state.h"

#include <memory>
#include <vector>

namespace interpolation_test {

using Tolvo::float3;
using Tolvo::float4x4;

// Vectors are rows multiplied from the left, so the offset sits in the last row and a view
// precedes its projection in a product.
inline float4x4 translation(float x, float y, float z) {
    float4x4 m = float4x4::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// The -1 at [2][3] makes w equal to -z, which is what sets a perspective projection apart from an
// orthographic one.
inline float4x4 perspective() {
    float4x4 m;
    m.m[0][0] = 1.0f;
    m.m[1][1] = 1.333f;
    m.m[2][2] = -1.0f;
    m.m[2][3] = -1.0f;
    m.m[3][2] = -2.0f;
    return m;
}

// Holds only a reference, so copies of a builder write to the same workload, which must outlive
// them.
class FrameBuilder {
public:
    explicit FrameBuilder(Tolvo::Workload &workload) : w(workload) {}

    uint32_t group(const Tolvo::MatrixGroup &g) {
        w.transformGroups.push_back(g);
        return uint32_t(w.transformGroups.size() - 1);
    }
    // The lists are indexed by the same transform number, so each must grow by one entry (the clip
    // ratios by four) in every call. Index 0 is already taken by the identity slot, hence the
    // first call returns 1.
    uint32_t projection(const float4x4 &view, const float4x4 &proj, uint32_t groupIndex = 0) {
        w.viewTransforms.push_back(view);
        w.projTransforms.push_back(proj);
        w.viewProjTransforms.push_back(view * proj);
        w.viewProjTransformGroups.push_back(groupIndex);
        w.rspViewports.push_back({});
        w.viewportClipRatios.insert(w.viewportClipRatios.end(), {1, 1, -1, -1});
        w.viewportOrigins.push_back(0x800);
        return uint32_t(w.viewTransforms.size() - 1);
    }
    uint32_t world(const float4x4 &m, uint32_t groupIndex = 0, const std::vector<float3> &vertices = {},
                   const std::vector<Tolvo::float2> &texcoords = {}) {
        w.worldTransforms.push_back(m);
        w.worldTransformGroups.push_back(groupIndex);
        // Has to be read before the vertices are appended; afterwards it would point past them.
        w.worldTransformVertexStarts.push_back(w.vertexCount());
        const uint32_t index = uint32_t(w.worldTransforms.size() - 1);
        for (size_t i = 0; i < vertices.size(); i++) {
            w.srcPos.insert(w.srcPos.end(), {vertices[i].x, vertices[i].y, vertices[i].z});
            // Vertices beyond the end of the texture coordinate list get a default one, so callers
            // may leave the list out.
            const Tolvo::float2 tc = i < texcoords.size() ? texcoords[i] : Tolvo::float2{};
            w.srcTc.insert(w.srcTc.end(), {tc.x, tc.y});
            w.srcVel.insert(w.srcVel.end(), {0.0f, 0.0f, 0.0f});
            w.srcTcVel.insert(w.srcTcVel.end(), {0.0f, 0.0f});
            w.srcWorldIndices.push_back(uint16_t(index));
            w.srcLookAtIndices.push_back(0);
        }
        return index;
    }
    void pair(uint32_t colorAddress, uint16_t width = 320) {
        w.addFramebufferPair(colorAddress, 0, 2, width, 0);
    }
    // A draw call under projection transform t using world transforms first..last.
    Tolvo::DrawCall &draw(uint32_t t, uint32_t type, uint16_t first, uint16_t last, uint32_t combiner = 0) {
        if (w.framebufferPairCount == 0) {
            pair(0x100000);
        }
        Tolvo::FramebufferPair &p = w.currentPair();
        // Successive draws under the same transform and type share one projection.
        if (!p.findLastProjection(t, type)) {
            p.addProjection(t, type);
        }
        Tolvo::DrawCall d;
        d.minWorldTransform = first;
        d.maxWorldTransform = last;
        d.colorCombiner[0] = combiner;
        d.triangleCount = 1;
        d.scissor = Tolvo::FixedRect(0, 0, 1280, 960);
        p.addDrawCall(d);
        p.drawArea.merge(d.scissor);
        Tolvo::Projection &projection = p.projections[p.projectionCount - 1];
        // Returns the stored call and not the local copy, so that a test can go on to set tiles or
        // geometry mode on it.
        return projection.drawCalls[projection.drawCallCount - 1];
    }

    Tolvo::Workload &w;
};

// Two states over one ring of workloads: slot 0 the previous frame, slot 1 the newest.
struct TwoFrames {
    std::unique_ptr<Tolvo::WorkloadSlots> workloads = std::make_unique<Tolvo::WorkloadSlots>();
    Tolvo::InterpolationState previous;
    Tolvo::InterpolationState current;
    // Set by matchPrevious() when it finds motion of that kind.
    bool vertexFlag = false, tileFlag = false, lookAtFlag = false;

    FrameBuilder previousFrame() { return FrameBuilder((*workloads)[0]); }
    FrameBuilder currentFrame() { return FrameBuilder((*workloads)[1]); }
    Tolvo::Workload &previousWorkload() { return (*workloads)[0]; }
    Tolvo::Workload &currentWorkload() { return (*workloads)[1]; }
    const Tolvo::WorkloadInterpolation &slot() const { return current.slots[1]; }

    // Builds the previous state, then the current one, and matches them.
    void match() {
        // Ring positions of the two frames. Each state is built from a list of one workload, and
        // slot() relies on the newest being at 1.
        const uint32_t p = 0, c = 1;
        previous.build(*workloads, &p, 1);
        current.build(*workloads, &c, 1);
        current.matchPrevious(nullptr, *workloads, previous, nullptr, vertexFlag, tileFlag, lookAtFlag);
    }
};

} // namespace interpolation_test
