/*
 * Finds the draw calls of a workload that cover a screen point, nearest first, and builds the text
 * that names them. pickDrawCalls walks framebuffer pairs, projections and calls, testing
 * rectangles by their bounds and other calls triangle by triangle through the two helpers. Its
 * results are plain indices, so holdsDrawCall has to accept them for a workload before a label is
 * built or a call is looked up.
 */
#include "tolvo/draw_call_picking.h"

#include "tolvo/renderer_math.h"
#include "tolvo/workload.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace Tolvo {

namespace {

// The depth where the triangle covers (x, y), or NaN.
float triangleDepth(const float3 (&v)[3], float x, float y) {
    const float2 w = Math::barycentricCoordinates({x, y, 0.0f}, v[0], v[1], v[2]);
    // The weights belong to v[1] and v[2], and v[0] takes the rest; points on an edge count as
    // covered. Depths 0.2, 0.6 and 0.4 with weights 0.5 and 0.25 give 0.2 + 0.2 + 0.05 = 0.45.
    if (w.x >= 0.0f && w.y >= 0.0f && w.x + w.y <= 1.0f) {
        return v[0].z + (v[1].z - v[0].z) * w.x + (v[2].z - v[0].z) * w.y;
    }
    return NAN;
}

// The vertices of triangle n of a draw call; false when the workload does not hold them.
bool triangleVertices(const Workload &workload, const Projection &projection, const DrawCall &d, uint32_t n, float3 (&v)[3]) {
    for (uint32_t i = 0; i < 3; i++) {
        if (projection.is3D()) {
            // Computed in 64 bits so that a large start or n cannot wrap around and pass the size
            // check. A start of 6 with n = 2 and i = 1 gives entry 13.
            const uint64_t face = uint64_t(d.faceIndicesStart) + 3 * uint64_t(n) + i;
            if (face >= workload.srcFaceIndices.size() || workload.srcFaceIndices[face] >= workload.screenPositions.size()) {
                return false;
            }
            const std::array<float, 4> &p = workload.screenPositions[workload.srcFaceIndices[face]];
            v[i] = {p[0], p[1], p[2]};
        }
        else {
            const uint64_t vertex = uint64_t(d.rectIndexStart) + 3 * uint64_t(n) + i;
            // Each vertex takes four floats: vertex 2 fills entries 8 to 11, so the array must
            // hold at least 12.
            if (4 * vertex + 3 >= workload.rectPositions.size()) {
                return false;
            }
            v[i] = {workload.rectPositions[4 * vertex], workload.rectPositions[4 * vertex + 1], workload.rectPositions[4 * vertex + 2]};
        }
    }
    return true;
}

} // namespace

std::vector<PickedDrawCall> pickDrawCalls(const Workload &workload, float x, float y) {
    // Rectangles are tested in quarter units: x = 10.3 becomes lround(41.2) = 41.
    const int32_t xq = int32_t(std::lround(4.0f * x));
    const int32_t yq = int32_t(std::lround(4.0f * y));
    const float total = float(workload.drawCallCount);
    uint32_t counter = 0;
    std::vector<DrawCallHit> hits;
    for (uint32_t i = 0; i < workload.framebufferPairCount; i++) {
        const FramebufferPair &pair = workload.framebufferPairs[i];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            const Projection &projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.drawCallCount; k++, counter++) {
                const DrawCall &d = projection.drawCalls[k];
                if (projection.type == 3) {
                    if (d.rect.contains(xq, yq)) {
                        // Position in the workload stands in for depth: of 4 calls the first gets
                        // 1.0 and the last 0.25, so later rectangles sort in front.
                        hits.push_back({i, j, k, 1.0f - float(counter) / total});
                    }
                    continue;
                }
                for (uint32_t n = 0; n < d.triangleCount; n++) {
                    float3 v[3];
                    if (!triangleVertices(workload, projection, d, n, v)) {
                        break;
                    }
                    const float depth = triangleDepth(v, x, y);
                    // NaN fails both comparisons, so a miss never reaches the sort, whose ordering
                    // it would break.
                    if (depth >= 0.0f && depth <= 1.0f) {
                        hits.push_back({i, j, k, depth});
                        break;
                    }
                }
            }
        }
    }
    std::stable_sort(hits.begin(), hits.end(), [](const DrawCallHit &a, const DrawCallHit &b) { return a.depth < b.depth; });
    std::vector<PickedDrawCall> picked;
    std::set<PickedDrawCall> seen;
    for (const DrawCallHit &hit : hits) {
        const PickedDrawCall call{hit.pairIndex, hit.projectionIndex, hit.callIndex};
        if (seen.insert(call).second) {
            picked.push_back(call);
        }
    }
    return picked;
}

bool holdsDrawCall(const Workload &workload, const PickedDrawCall &call) {
    // The pair index must be checked before the pair is read; below, && guards the projection in
    // the same way.
    if (call.pairIndex >= workload.framebufferPairCount) {
        return false;
    }
    const FramebufferPair &pair = workload.framebufferPairs[call.pairIndex];
    return call.projectionIndex < pair.projectionCount && call.callIndex < pair.projections[call.projectionIndex].drawCallCount;
}

std::string Debugger::framebufferPairLabel(uint32_t index) {
    return "Framebuffers #" + std::to_string(index);
}

std::string Debugger::projectionLabel(const Workload &workload, uint32_t pairIndex, uint32_t projectionIndex) {
    static const char *const Names[] = {"Unknown", "Perspective", "Orthographic", "Rectangle", "Triangle"};
    // The indices are used unchecked, but a type outside the table is labelled "Unknown".
    const uint32_t type = workload.framebufferPairs[pairIndex].projections[projectionIndex].type;
    return std::string(type < std::size(Names) ? Names[type] : Names[0]) + " #" + std::to_string(projectionIndex);
}

std::string pickedCallLabel(const Workload &workload, const PickedDrawCall &call) {
    return Debugger::framebufferPairLabel(call.pairIndex) + " - " + Debugger::projectionLabel(workload, call.pairIndex, call.projectionIndex) + " - Call #" +
           std::to_string(call.callIndex);
}

} // namespace Tolvo
