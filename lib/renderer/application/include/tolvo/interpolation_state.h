#pragma once

// Which transforms, tiles and lookAts of the newest game frame continue those of the frame
// before it, found once per game frame on the workload thread.

#include "tolvo/presets.h"
#include "tolvo/slot_ring.h"
#include "tolvo/transform_interpolation.h"
#include "tolvo/workload.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace Tolvo {

class BufferUploader;
struct RenderWorker;

using WorkloadSlots = std::array<Workload, SlotRing::SlotCount>;

struct ProjectionRef {
    uint32_t workload = 0;
    uint32_t pair = 0;
    uint32_t projection = 0;
};

// Projections sharing one view and projection; the first member decides the matrices.
struct TransformGroup {
    std::vector<ProjectionRef> members;

    bool accepts(const WorkloadSlots &workloads, const ProjectionRef &candidate) const;
    // The first member's view and projection are finite.
    bool isFinite(const WorkloadSlots &workloads) const;
};

// Scroll history of one draw tile; entries are uls, ult, lrs, lrt.
struct TileInterpolation {
    float lastDelta[4] = {};
    float start[4] = {};
    float end[4] = {};
    float deltaSum[4] = {};
    float deltaMax[4] = {};
    float correction[4] = {};
    uint16_t sampleCount[4] = {};
    uint16_t movePattern[4] = {};
    uint8_t interpolate = 0;
};

struct LookAtInterpolation {
    float4 delta0;
    float4 delta1;
    uint8_t interpolate = 0;
};

struct WorkloadInterpolation {
    std::vector<TransformInterpolation> projectionTransforms;
    std::vector<TransformInterpolation> worldTransforms;
    std::vector<TileInterpolation> tiles;
    std::vector<LookAtInterpolation> lookAts;
    std::vector<bool> usedWorldTransforms;
    std::vector<bool> usedTiles;
    std::vector<bool> usedLookAts;
    uint32_t previousWorkload = 0;
    uint8_t hasPrevious = 0;
};

struct DrawCallMatchKey {
    uint64_t hash = 0;
    // Draw-call index in bits 10-29, member index in 0-9, bit 30 automatic, bit 31 tiled.
    uint32_t bits = 0;
    // Bit 0: some world transform has automatic tiles.
    uint32_t flags = 0;
};

struct TransformMatchScore {
    float worldDistance;
    float rotationDifference;
    float screenDistance;
    float scaleDifference;
    uint8_t valid = 0;
};

// Vertex-upload map: workload slot -> (positions moved, texture coordinates moved).
using VertexUploadMap = std::map<uint32_t, std::array<bool, 2>>;

struct InterpolationState {
    PresetScene scene;
    std::vector<WorkloadInterpolation> slots;
    std::vector<TransformGroup> typeOneGroups;
    std::vector<TransformGroup> typeTwoGroups;
    std::vector<uint32_t> workloadIndices;
    uint8_t matched = 0;

    void build(WorkloadSlots &workloads, const uint32_t *indices, uint32_t count);
    // Pairs this state with previous; the flags say what moved. The uploader may be null when
    // no vertex uploads are wanted (nothing then reaches the GPU).
    void matchPrevious(RenderWorker *worker, WorkloadSlots &workloads, InterpolationState &previous,
                       BufferUploader *uploader, bool &vertexFlag, bool &tileFlag, bool &lookAtFlag);
    bool hasCameraOverride(const WorkloadSlots &workloads) const;
};

void buildMatrixIdMap(const Workload &workload, std::map<uint32_t, uint32_t> &idMap, std::vector<uint32_t> &idZero);
// Pairs world transform i of m with j of n; the flags say whether vertices or texture
// coordinates moved.
void matchWorldTransform(Workload &m, const Workload &n, WorkloadInterpolation &s, const WorkloadInterpolation *q,
                         uint32_t i, uint32_t j, std::array<bool, 2> &flags);
void collectDrawCallKeys(uint32_t memberIndex, const Workload &workload, const Projection &projection,
                         std::vector<DrawCallMatchKey> &keys);
TransformMatchScore scoreTransformMatch(const float4x4 &current, const float4x4 &currentViewProjection,
                                        const float4x4 &previous, const float4x4 &previousViewProjection,
                                        const TransformInterpolation *record);
bool similarMotion(float a, float previousA, float b, float previousB);

// The tile scroll step for current tile a and previous tile b; true when the tile flag is to be set.
bool matchTile(const Workload &m, const Workload &n, WorkloadInterpolation &s, const WorkloadInterpolation *q,
               uint32_t a, uint32_t b);

} // namespace Tolvo
