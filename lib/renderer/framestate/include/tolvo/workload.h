#pragma once

// One game frame on its way to the workload thread: framebuffer pairs with their projections and
// draw calls, beside the frame's flat draw-data lists. Lists are emptied, never freed.

#include "tolvo/buffer_uploader.h"
#include "tolvo/debugger.h"
#include "tolvo/draw_call.h"
#include "tolvo/fixed_rect.h"
#include "tolvo/framebuffer_manager.h"
#include "tolvo/gpu_records.h"
#include "tolvo/load_operation.h"
#include "tolvo/renderer_math.h"
#include "tolvo/rsp_records.h"
#include "tolvo/video_interface.h"

#include <array>
#include <map>
#include <memory>

#include <cstdint>
#include <string>
#include <vector>

namespace drenn {
class RenderBuffer;
class RenderDevice;
}

namespace Tolvo {

struct RenderWorker;

// The draw calls of one pair that share a transform.
struct Projection {
    uint32_t type = 0; // 1 perspective, 2 other RSP projection, 3 RDP rectangles, 4 RDP triangles
    uint32_t transformIndex = 0;
    std::vector<DrawCall> drawCalls;
    uint32_t drawCallCount = 0;
    std::vector<SceneLight> sceneLights;
    uint32_t sceneLightCount = 0;
    // Union of the scissors of its draw calls.
    FixedRect scissorArea;
    uint8_t flag = 0;

    void addDrawCall(const DrawCall &drawCall);
    void addLight(const SceneLight &light);
    bool is3D() const { return type == 1 || type == 2; }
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
    // Bit 0: this pair only filled the next pair's depth image.
    uint8_t depthClearFlags = 0;
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    std::vector<Projection> projections;
    uint32_t projectionCount = 0;
    uint32_t drawCallCount = 0;
    uint8_t depthRead = 0;
    uint8_t depthWrite = 0;
    // Its draws read TMEM filled from a framebuffer of this frame without a tile copy, or its
    // images changed shape or were drawn over: it must be rendered before later pairs read it.
    uint8_t syncRequired = 0;
    // Stays 1 while every draw call is a fill-cycle rectangle.
    uint8_t fillRectsOnly = 1;
    // Framebuffer work to run before the pair's draws, and after them.
    std::vector<FramebufferOperation> startFbOperations;
    std::vector<FramebufferOperation> endFbOperations;
    // Framebuffers whose RAM image changed, to forget before the pair is drawn.
    std::vector<uint32_t> ramChangeAddresses;
    // By RGB dither pattern: magic square, Bayer, noise, none (copy and fill count as none).
    uint32_t ditherPatternCounts[4] = {};
    FixedRect drawArea;
    FixedRect drawColorArea;
    FixedRect drawViewportArea;
    FixedRect drawDepthArea;
    uint32_t flushReason = 0;

    void reset();
    // Neither draws nor framebuffer work: a new pair may take its place.
    bool isEmpty() const { return drawCallCount == 0 && startFbOperations.empty() && endFbOperations.empty(); }
    uint32_t addProjection(uint32_t transformIndex, uint32_t type);
    bool findLastProjection(uint32_t transformIndex, uint32_t type) const;
    void addDrawCall(const DrawCall &drawCall);
    void extendDrawRect(const FixedRect &rect) { drawArea.merge(rect); }
    // False only for a lone rectangle whose blender reads the framebuffer.
    bool fastPathCompatible() const;
};

// Why a pair was closed, as the debugger words it: 1 and 2 a texture load samples the colour or
// depth image, 3 and 4 that image changed, 5 the frame ended.
const char *flushReasonText(uint32_t reason);

// Draw calls that one command expanded into, treated as one by the texture replacement.
struct DrawCallGroup {
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t drawCallIndex = 0;
    uint32_t drawCallCount = 0;
    uint64_t key = 0;
};

// A problem in the game's data that the frame works around, for the inspector.
struct WorkloadMessage {
    enum Kind : uint32_t {
        LoadOperation = 0,
        TextureTile = 1,
        Blender = 2,
    };
    uint32_t kind = 0;
    std::string text;
    // The load operation, the tile or the framebuffer pair, by kind.
    uint32_t index = 0;
    uint32_t projectionIndex = 0;
    uint32_t drawCallIndex = 0;
};

// A GPU buffer written by the RSP passes, grown by half again beyond the need.
struct OutputBuffer {
    std::unique_ptr<drenn::RenderBuffer> buffer;
    uint64_t capacity = 0;
    uint64_t writeOffset = 0;
};

// Where a partial presentation stopped the frame.
struct PresentCut {
    uint32_t reserved = 0;
    // -1: every pair, every draw call.
    int32_t lastPairIndex = -1;
    uint32_t address = 0;
    int32_t lastDrawCallIndex = -1;
    // The weight a re-presented slot is shown at.
    float weight = 1.0f;
};

struct Workload {
    struct DrawRange {
        uint64_t start = 0;
        uint64_t end = 0;
    };
    // The uploaded lists, in the order of drawRanges.
    enum DrawList : uint32_t {
        SrcPos, SrcVel, SrcTc, SrcTcVel, SrcCol, SrcViewProjIndices, SrcWorldIndices, SrcFogIndices,
        SrcLightIndices, SrcLightCounts, SrcLookAtIndices, SrcFaceIndices, SrcModifyPos, RDPParamsList,
        Materials, RenderParamsList, ViewProjTransforms, WorldTransforms, RDPTiles, GPUTiles, DrawCallTiles,
        RSPViewports, RSPFogs, RSPLights, RSPLookAts, LoadOperations, RectPositions, RectTexcoords, RectColors,
        DrawRangeCount
    };
    static constexpr uint32_t DrawDataBufferCount = 30;
    // Entries of drawDataBuffers past the first fourteen, which follow the DrawList order.
    enum DrawBuffer : uint32_t {
        RenderParamsBuffer = 16, RDPTilesBuffer = 17, GPUTilesBuffer = 18, RSPViewportsBuffer = 19, RSPFogsBuffer = 20,
        RSPLightsBuffer = 21, RSPLookAtsBuffer = 22, WorldTransformsBuffer = 23, ViewProjTransformsBuffer = 24,
        RectPositionsBuffer = 27, RectTexcoordsBuffer = 28, RectColorsBuffer = 29
    };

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
    // Per draw call, written by the full sync.
    std::vector<RDPParams> rdpParams;
    std::vector<DrawCallMaterial> materials;
    std::vector<RenderParams> renderParams;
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
    std::vector<RDPTile> rdpTiles;
    std::vector<GPUTile> gpuTiles;
    std::vector<DrawCallTile> drawCallTiles;
    std::vector<LoadOperation> loadOperations;
    // Screen-space vertices of RDP rectangles and triangles: four, two and four floats each.
    std::vector<float> rectPositions;
    std::vector<float> rectTexcoords;
    std::vector<float> rectColors;
    // Per shown frame, written by the frame interpolation: transforms at the frame's weight and
    // at the weight of the frame shown before it, the normal transforms, moved tiles and lookAts.
    std::vector<float4x4> viewTransformsAtWeight, projTransformsAtWeight, viewProjTransformsAtWeight;
    std::vector<float4x4> viewTransformsAtPreviousWeight, projTransformsAtPreviousWeight, viewProjTransformsAtPreviousWeight;
    std::vector<float4x4> worldTransformsAtWeight, worldTransformsAtPreviousWeight, normalTransforms;
    std::vector<RDPTile> interpolatedRDPTiles;
    std::vector<RSPLookAt> interpolatedLookAts;
    BufferPair previousWorldTransformsBuffer;
    BufferPair normalTransformsBuffer;
    DrawRange drawRanges[DrawRangeCount];
    std::array<BufferPair, DrawDataBufferCount> drawDataBuffers;
    OutputBuffer dstPosBuffer;
    OutputBuffer dstTcBuffer;
    OutputBuffer dstColBuffer;
    OutputBuffer worldPosBuffer;
    OutputBuffer worldNormBuffer;
    OutputBuffer worldVelBuffer;
    OutputBuffer testZIndexBuffer;
    std::vector<FramebufferPair> framebufferPairs;
    std::vector<WorkloadMessage> messages;
    std::vector<SceneLight> sceneLights;
    uint32_t framebufferPairCount = 0;
    uint32_t submittedPairCount = 0;
    uint32_t drawCallCount = 0;
    // RAM images of framebuffers that the recording side uploads, snapshotted by pair index.
    FramebufferStoragePool storagePool;
    RangedByteBuffer ramImages;
    uint32_t frameRate = 0;
    // The view rectangle of the newest VI snapshot with its display enabled.
    VI::Rectangle displayRectangle;
    // The pairs did draw colour, the video interface showed framebuffers, and none matched.
    uint8_t presentAddressMissing = 0;
    uint8_t presentAddressFound = 0;
    uint32_t presentAddress = 0;
    DebuggerCamera debuggerCamera;
    uint64_t id = 0;
    uint64_t presentId = 0;
    // The slot was published again by a screen update instead of a new frame.
    uint8_t paused = 0;
    // Drawn by the stand-in display list of a VI that no game drives yet.
    uint8_t standIn = 0;
    PresentCut presentCut;
    // Indices inside vertex-test groups.
    uint32_t extendedVertexCount = 0;
    float extendedScale = 1.0f;
    // The enhancement configuration's "Scale LOD" when the frame was built.
    uint8_t scaleLOD = 0;
    float texcoordWrapPeriod[2] = {};
    uint8_t texcoordWrapReserved[8] = {};
    uint8_t reserved = 0;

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

    // Every range end to the current length of its list, in elements.
    void computeDrawRangeEnds();
    void advanceDrawRanges();
    // The new slice of every uploaded list, for the buffer uploader.
    std::vector<BufferUploader::Upload> drawDataUploads(bool raytracing);
    void uploadDrawData(RenderWorker *worker, BufferUploader *uploader);
    void ensureOutputBuffers(drenn::RenderDevice *device);
    void resetDrawBufferOffsets();
    void resetSecondDrawBufferOffsets();
};

} // namespace Tolvo
