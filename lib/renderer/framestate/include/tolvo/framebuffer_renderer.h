#pragma once

// Turns the draw calls of a frame's framebuffer pairs into GPU work: records each pair into
// render commands, uploads the per-draw records, keeps the raster descriptor sets current and
// replays the commands into a worker's command list. One thread uses an instance.
//
// Order for one recorded frame: bindDrawBuffers, takeTextureCacheSnapshot, prepareDummyTargets,
// recordFramebufferPair per drawn pair, addTextureUploads, submit, recordBufferUploads,
// replayFramebufferPair per drawn pair, then waitForUploads before the list executes;
// nextFrame once per workload.

#include "drenn/drenn.h"
#include "tolvo/buffer_uploader.h"
#include "tolvo/descriptor_sets.h"
#include "tolvo/gpu_records.h"
#include "tolvo/shader_description.h"
#include "tolvo/workload.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Tolvo {

class FramebufferManager;
class RasterShaderCache;
class TextureCache;
class UberShader;
struct RenderFramebufferEntry;
struct RenderWorker;
struct ShaderLibrary;
struct Texture;

struct RSPProcessCB {
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 0.0f;
};

struct RSPModifyCB {
    uint32_t modifyCount = 0;
};

struct RSPVertexTestZCB {
    float resolutionScale[2];
    uint32_t vertexIndex;
    uint32_t srcIndexStart;
    uint32_t dstIndexStart;
    uint32_t indexCount;
};
static_assert(sizeof(RSPVertexTestZCB) == 24);

enum class RenderCommandType : uint32_t { None = 0, Triangles = 2, RawTriangles = 3, Rectangles = 4, Clear = 5, VertexTestZ = 6 };

struct RenderCommand {
    struct Draw {
        ShaderDescription shaderDesc;
        uint32_t unused;
        const drenn::RenderPipeline *pipeline;
    };
    struct Clear {
        drenn::RenderRect clearRect;
        float clearValue[4];
    };
    // By type.
    union Payload {
        Draw draw;
        Clear clear;
        RSPVertexTestZCB testZ;
        Payload() : draw{} {}
    };
    static_assert(sizeof(Payload) == 32);

    RenderCommandType type = RenderCommandType::None;
    Payload payload;
    float screenScale[2] = {1.0f, 1.0f};
    float screenOffset[2] = {};
    drenn::RenderRect scissor;
    // First index (Triangles) or first vertex (RawTriangles, Rectangles); 3 per triangle.
    uint32_t firstIndex = 0;
    uint32_t triangleCount = 0;
    // Bit 0: inside a vertex-test block, drawn from the test's output indices; bit 1 post-blend
    // noise; bit 2 its negative form.
    uint8_t flags = 0;
    // Clear: when clearRectCount is not 0, the rectangles [clearRectStart, + count) of the
    // renderer's clearRects are cleared in place of clearRect.
    uint32_t clearRectStart = 0;
    uint32_t clearRectCount = 0;
};

// What the workload code hands over for one pair.
struct FramebufferPairInput {
    RenderWorker *worker = nullptr;
    // Always with a depth target; a missing colour target is stood in for by the colour dummy.
    RenderFramebufferEntry *renderFramebuffer = nullptr;
    const Workload *workload = nullptr;
    uint32_t pairIndex = 0;
    // In game pixels.
    uint32_t framebufferWidth = 0;
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;
    RasterShaderCache *shaderCache = nullptr;
    // Game pixels to target pixels.
    float resolutionScale[2] = {1.0f, 1.0f};
    float gameAspect = 1.0f;
    float outputAspect = 1.0f;
    // 0 to 1: how far origin-aligned elements move towards the edges of a wider target.
    float extensionWeight = 0.0f;
    float horizontalMisalignment = 0.0f;
    uint8_t ubershadersOnly = 0;
    uint8_t postBlendNoise = 0;
    uint8_t postBlendNoiseNegative = 0;
    uint32_t drawLimit = 0xFFFFFFFF;
};

// One recorded pair, kept from frame to frame with its buffer and descriptor sets.
struct FramebufferPairRecord {
    struct RunEntry {
        uint32_t runIndex = 0;
        bool flag = false;
    };
    // 256 bytes, host-visible; holds the pair's FramebufferParams.
    std::unique_ptr<drenn::RenderBuffer> paramsBuffer;
    // Reads the pair's depth target, and the depth dummy in its place.
    std::unique_ptr<RasterParamsDescriptorSet> paramsSet;
    std::unique_ptr<RasterParamsDescriptorSet> paramsSetNoDepth;
    RenderFramebufferEntry *renderFramebuffer = nullptr;
    // Indices into the renderer's commands.
    std::vector<std::vector<uint32_t>> commandRuns;
    std::vector<RunEntry> runOrder;
    drenn::RenderViewport viewport;
};

// Holds the descriptor sets and push constants of the two RSP compute passes.
struct FramebufferRendererDescriptorSets {
    RSPProcessCB processConstants;
    RSPModifyCB modifyConstants;
    std::unique_ptr<RSPProcessDescriptorSet> processSet;
    std::unique_ptr<RSPModifyDescriptorSet> modifySet;

    explicit FramebufferRendererDescriptorSets(drenn::RenderDevice *device);
    ~FramebufferRendererDescriptorSets();
};

// The RSP pass outputs a frame draws from: processed positions, texture coordinates and colours,
// and the vertex test's output indices.
struct VertexOutputs {
    OutputBuffer *positions = nullptr;
    OutputBuffer *texcoords = nullptr;
    OutputBuffer *colors = nullptr;
    OutputBuffer *testZIndices = nullptr;

    static VertexOutputs of(Workload &workload) {
        return {&workload.dstPosBuffer, &workload.dstTcBuffer, &workload.dstColBuffer, &workload.testZIndexBuffer};
    }
};

struct DrawBuffersInput {
    RenderWorker *worker = nullptr;
    // Its CPU lists and the GPU buffers they were uploaded into.
    Workload *workload = nullptr;
    VertexOutputs outputs;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
};

// A texture sampled at an index of the frame's texture set outside the texture map.
struct TextureBinding {
    drenn::RenderTexture *texture = nullptr;
    uint32_t textureIndex = 0;
    drenn::RenderTextureView *textureView = nullptr;
};

// Per tile slot: (upload identifier << 4) | sampler index.
struct TileSetKey {
    uint64_t words[8] = {};

    bool operator==(const TileSetKey &) const = default;
    static uint64_t hash(const TileSetKey &key);
};
static_assert(sizeof(TileSetKey) == 64);

struct TileSetKeyHash {
    size_t operator()(const TileSetKey &key) const { return size_t(TileSetKey::hash(key)); }
};

class FramebufferRenderer {
public:
    // A texture the shaders can sample without descriptor indexing, with the upload identifier
    // that names its contents (0: the tile dummy).
    struct TextureSlot {
        drenn::RenderTexture *texture = nullptr;
        drenn::RenderTextureView *textureView = nullptr;
        uint64_t uploadIdentifier = 0;
    };
    struct BlockRange {
        uint32_t first = 0;
        uint32_t end = 0;
    };
    // 4096 bytes of TMEM per texture index.
    struct TMEMStaging {
        std::vector<uint8_t> bytes;
        std::vector<BlockRange> dirtyRanges;
    };
    static constexpr uint32_t TMEMBlockBytes = 4096;

    FramebufferRenderer(drenn::RenderDevice *device, const ShaderLibrary *shaderLibrary);
    ~FramebufferRenderer();
    FramebufferRenderer(const FramebufferRenderer &) = delete;
    FramebufferRenderer &operator=(const FramebufferRenderer &) = delete;

    // Set-up and resources.
    // scaleLOD: texture LOD steps are measured in console pixels at every resolution scale.
    void prepareDummyTargets(RenderWorker *worker, uint32_t viewUbershaders, float ditherNoiseStrength, bool scaleLOD,
                             const drenn::RenderMultisampling &multisampling);
    void releaseDummyTargets();
    void nextFrame() { frameParams.frameCount++; }

    // Recording and replay.
    void recordFramebufferPair(const FramebufferPairInput &input);
    void replayFramebufferPair(RenderWorker *worker, uint32_t recordIndex);

    // Uploads, descriptors and submission.
    static void bindDrawBuffers(FramebufferRendererDescriptorSets &sets, const DrawBuffersInput &input);
    static void recordRSPPasses(FramebufferRendererDescriptorSets &sets, RenderWorker *worker, const ShaderLibrary *library,
                                const VertexOutputs &outputs);
    void takeTextureCacheSnapshot(TextureCache &textureCache);
    // Fills the GPUTile of every textured tile, the tile copies taking extra indices.
    void addTextureUploads(const DrawCallTile *tiles, size_t count, GPUTile *gpuTiles, const FramebufferManager &framebufferManager,
                           TextureCache &textureCache, uint64_t frame);
    void submit(RenderWorker *worker, const Workload &workload, const VertexOutputs &outputs);
    // uploaders: the frame's other uploaders; sets may be null.
    void recordBufferUploads(RenderWorker *worker, const std::vector<BufferUploader *> &uploaders, FramebufferRendererDescriptorSets *sets,
                             const VertexOutputs &outputs);
    void waitForUploads();

    // Scissor or clear rectangle in target pixels of a game rectangle (10.2 fixed point).
    static drenn::RenderRect scaleRectangle(const FixedRect &rect, const float scale[2], uint32_t framebufferWidth, float weight,
                                            float extensionWeight, int32_t offset, uint16_t leftOrigin, uint16_t rightOrigin);

    // The largest texture set with descriptor indexing; indices from here on have no slot.
    static constexpr uint32_t MaxBoundTextures = BoundlessTextureDescriptorSet::TextureCount;

    // Snapshot of the texture map.
    std::vector<uint32_t> versions;
    std::vector<Texture *> textures;
    std::vector<Texture *> replacements;
    std::vector<uint32_t> freeIndices;
    uint32_t textureCount = 0;
    uint32_t mapVersion = 0;
    bool replacementsEnabled = false;

    // Per-frame command data.
    std::vector<RenderCommand> commands;
    std::vector<RenderIndices> renderIndices;
    std::vector<drenn::RenderRect> clearRects;
    std::vector<TextureBinding> extraTextureBindings;
    std::vector<drenn::RenderTextureBarrier> textureBarriers;
    std::unique_ptr<BufferUploader> uploader;

    // Geometry bindings, rewritten for every pair.
    drenn::RenderInputSlot inputSlots[3];
    drenn::RenderVertexBufferView triangleVertexViews[3];
    drenn::RenderVertexBufferView rectangleVertexViews[3];
    drenn::RenderIndexBufferView triangleIndexView;
    drenn::RenderIndexBufferView testZIndexView;

    BufferPair renderIndicesBuffer;
    BufferPair frameParamsBuffer;

    // From the uber shader, for every pair.
    const drenn::RenderPipelineLayout *rasterPipelineLayout = nullptr;
    const drenn::RenderPipeline *postBlendNoisePipelines[3] = {};

    std::unique_ptr<RasterMainDescriptorSet> rasterMainSet;
    std::unique_ptr<BoundlessTextureDescriptorSet> textureSet;
    std::unique_ptr<drenn::RenderTexture> colorDummy;
    std::unique_ptr<drenn::RenderTexture> depthDummy;
    std::unique_ptr<drenn::RenderTextureView> colorDummyView;
    std::unique_ptr<drenn::RenderTextureView> depthDummyView;
    bool colorDummyReady = false;
    bool depthDummyReady = false;
    std::vector<uint32_t> boundVersions;
    uint32_t boundMapVersion = 0;
    bool boundReplacementsEnabled = false;
    bool noDescriptorIndexing = false;

    // Only without descriptor indexing.
    uint64_t uploadCounter = 0;
    std::vector<TextureSlot> tmemSlots;
    std::unordered_map<uint32_t, TextureSlot> extraTextureSlots;
    TMEMStaging tmemStaging;
    BufferPair tmemBuffer;
    const drenn::RenderBuffer *boundTmemBuffer = nullptr;
    std::unique_ptr<ByteAddressBufferDescriptorSet> tmemSet;
    std::vector<std::unique_ptr<TextureSamplerDescriptorSet>> tileSets;
    std::vector<TileSetKey> tileSetKeys;
    std::vector<uint32_t> commandTileSets;
    std::unordered_map<TileSetKey, uint32_t, TileSetKeyHash> tileSetIndex;
    std::unique_ptr<drenn::RenderTexture> tileDummy;
    bool tileDummyReady = false;
    std::unique_ptr<RSPVertexTestZDescriptorSet> vertexTestZSet;

    FrameParams frameParams;
    const ShaderLibrary *shaderLibrary = nullptr;
    std::vector<FramebufferPairRecord> pairRecords;
    std::vector<BufferUploader *> pendingUploaders;
    uint32_t pairRecordCount = 0;

private:
    struct ReplayState;
    struct PairRecording;

    // The steps of recordFramebufferPair.
    FramebufferPairRecord &nextPairRecord(drenn::RenderDevice *device);
    void bindPairTextures(FramebufferPairRecord &record, const RenderFramebufferEntry &entry);
    void takeUberShaderState(const UberShader *uber);
    void bindGeometry(const Workload &workload);
    void recordDrawCall(PairRecording &recording, const DrawCall &call);
    void recordFill(PairRecording &recording, const DrawCall &call, uint32_t highlightColor, RenderCommand &command);
    void recordDraw(PairRecording &recording, const DrawCall &call, RenderCommand &command);

    void updateDescriptorSets(RenderWorker *worker, const Workload &workload);
    void updateVertexTestZSet(RenderWorker *worker, const Workload &workload, const VertexOutputs &outputs);
    void stageTMEMBlocks(std::vector<BufferUploader::Upload> &requests);
    void updateTileSets(RenderWorker *worker, const std::vector<GPUTile> &gpuTiles, const std::vector<RDPTile> &rdpTiles);
    void resetBoundState();
    uint64_t newUploadIdentifier() { return ++uploadCounter; }
    void replayCommands(RenderWorker *worker, FramebufferPairRecord &record, const std::vector<uint32_t> &run, bool &depthReadOnly);
    // The steps of replayCommands, one per command type.
    void replayClear(drenn::RenderCommandList *list, const RenderFramebufferEntry &entry, const RenderCommand &command);
    void replayVertexTestZ(RenderWorker *worker, FramebufferPairRecord &record, const RenderCommand &command, ReplayState &state,
                           bool &depthReadOnly);
    void replayDraw(RenderWorker *worker, FramebufferPairRecord &record, uint32_t commandIndex, ReplayState &state, bool &depthReadOnly);
    void bindDrawBuffers(drenn::RenderCommandList *list, const RenderCommand &command, ReplayState &state);
    void rebindPairState(RenderWorker *worker, FramebufferPairRecord &record, ReplayState &state, bool depthReadOnly);
};

} // namespace Tolvo
