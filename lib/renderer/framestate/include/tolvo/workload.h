#pragma once

// One game frame on its way to the workload thread: framebuffer pairs with their projections and
// draw calls, beside the frame's flat draw-data lists. Lists are emptied, never freed.

#include "tolvo/draw_call.h"
#include "tolvo/fixed_rect.h"
#include "tolvo/load_operation.h"
#include "tolvo/renderer_math.h"
#include "tolvo/rsp_records.h"

#include <array>
#include <map>

#include <cstdint>
#include <string>
#include <vector>

namespace Tolvo {

// The draw calls of one pair that share a transform.
struct Projection {
    uint32_t type = 0; // 1 perspective, 2 other RSP projection, 3 RDP rectangles, 4 RDP triangles
    uint32_t transformIndex = 0;
    std::vector<DrawCall> drawCalls;
    uint32_t drawCallCount = 0;
    FixedRect scissorArea;

    void addDrawCall(const DrawCall &drawCall);
};

// One colour image, and optionally a depth image, drawn in sequence.
struct FramebufferPair {
    uint32_t colorAddress = 0;
    uint8_t colorFormat = 0;
    uint8_t colorSiz = 0;
    uint16_t colorWidth = 0;
    uint8_t colorChanged = 0;
    uint32_t depthAddress = 0;
    uint8_t depthChanged = 0;
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    std::vector<Projection> projections;
    uint32_t projectionCount = 0;
    uint32_t drawCallCount = 0;
    uint8_t depthRead = 0;
    uint8_t depthWrite = 0;
    uint8_t fillRectsOnly = 1;
    uint32_t ditherPatternCounts[4] = {};
    FixedRect drawArea;
    FixedRect drawColorArea;
    FixedRect drawViewportArea;
    FixedRect drawDepthArea;
    uint32_t flushReason = 0;

    void reset();
    bool isEmpty() const { return drawCallCount == 0; }
    uint32_t addProjection(uint32_t transformIndex, uint32_t type);
    bool findLastProjection(uint32_t transformIndex, uint32_t type) const;
    void addDrawCall(const DrawCall &drawCall);
    void extendDrawRect(const FixedRect &rect) { drawArea.merge(rect); }
};

// Draw calls that one command expanded into, treated as one by the texture replacement.
struct DrawCallGroup {
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t drawCallIndex = 0;
    uint32_t drawCallCount = 0;
    uint64_t key = 0;
};

struct WorkloadMessage {
    uint32_t kind = 0;
    std::string text;
    uint32_t loadOperation = 0;
};

struct Workload {
    struct DrawRange {
        uint64_t start = 0;
        uint64_t end = 0;
    };
    static constexpr uint32_t DrawRangeCount = 29;
    static constexpr uint32_t LoadOperationsRange = 25;

    uint64_t frame = 0;
    // Per loaded vertex.
    std::vector<float> srcPos;
    std::vector<float> srcVel;
    std::vector<float> srcTc;
    std::vector<float> srcTcVel;
    std::vector<uint8_t> srcCol;
    std::vector<uint16_t> srcViewProjIndices;
    std::vector<uint16_t> srcWorldIndices;
    std::vector<uint16_t> srcFogIndices;
    std::vector<uint16_t> srcLightIndices;
    std::vector<uint8_t> srcLightCounts;
    std::vector<uint16_t> srcLookAtIndices;
    // CPU clip-space and screen-space positions, for culling decisions and drawn areas.
    std::vector<std::array<float, 4>> transformedPositions;
    std::vector<std::array<float, 4>> screenPositions;
    std::vector<uint32_t> srcFaceIndices;
    std::vector<ModifyPosition> srcModifyPos;
    // Transforms; entry 0 of each list is a default.
    std::vector<float4x4> viewTransforms;
    std::vector<float4x4> projTransforms;
    std::vector<float4x4> viewProjTransforms;
    std::vector<float4x4> worldTransforms;
    std::vector<RSPViewport> rspViewports;
    std::vector<uint16_t> viewportOrigins;
    std::vector<int16_t> viewportClipRatios;
    std::vector<RSPFog> rspFogs;
    std::vector<RSPLight> rspLights;
    std::vector<RSPLookAt> rspLookAts;
    std::vector<MatrixGroup> transformGroups;
    std::vector<uint32_t> worldTransformGroups;
    std::vector<uint32_t> viewProjTransformGroups;
    std::vector<uint32_t> worldTransformSegmentedAddresses;
    std::vector<uint32_t> worldTransformPhysicalAddresses;
    std::vector<uint32_t> worldTransformVertexStarts;
    // Physical transform address -> index into the matching transform-group list.
    std::multimap<uint32_t, uint32_t> worldTransformIndices;
    std::multimap<uint32_t, uint32_t> viewProjTransformIndices;
    std::vector<DrawCallGroup> drawCallGroups;
    std::vector<DrawCallTile> drawCallTiles;
    std::vector<LoadOperation> loadOperations;
    // Screen-space vertices of RDP rectangles and triangles: four, two and four floats each.
    std::vector<float> rectPositions;
    std::vector<float> rectTexcoords;
    std::vector<float> rectColors;
    DrawRange drawRanges[DrawRangeCount];
    std::vector<FramebufferPair> framebufferPairs;
    std::vector<WorkloadMessage> messages;
    uint32_t framebufferPairCount = 0;
    uint32_t submittedPairCount = 0;
    uint32_t drawCallCount = 0;

    Workload();
    void begin(uint64_t frame);
    void reset();
    // Empties the draw data and puts back the default entries.
    void resetDrawData();
    uint32_t vertexCount() const { return uint32_t(srcWorldIndices.size()); }
    // Starts a new pair unless the last one is still empty; true when one was appended.
    bool addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSiz, uint16_t colorWidth, uint32_t depthAddress);
    uint32_t currentPairIndex() const { return framebufferPairCount == 0 ? 0 : framebufferPairCount - 1; }
    FramebufferPair &currentPair() { return framebufferPairs[currentPairIndex()]; }
};

} // namespace Tolvo
