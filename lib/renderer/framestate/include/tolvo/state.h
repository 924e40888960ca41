#pragma once

// The renderer's per-frame state: owns the RSP and RDP state machines the display-list
// interpreter drives, forms draw calls from them and groups them into the current workload.
// Runs on the graphics thread only and takes no locks.

#include "tolvo/debugger.h"
#include "tolvo/draw_attribute.h"
#include "tolvo/draw_call.h"
#include "tolvo/framebuffer_manager.h"
#include "tolvo/framebuffer_renderer.h"
#include "tolvo/preset_library.h"
#include "tolvo/profiling_timer.h"
#include "tolvo/render_target_manager.h"
#include "tolvo/texture_dumper.h"
#include "tolvo/video_interface.h"
#include "tolvo/workload.h"

#include <atomic>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Tolvo {

class Application;
class ApplicationWindow;
class Interpreter;
class RasterShaderCache;
class RDP;
class RSP;
class TextureCache;
struct EmulatorConfiguration;
struct ShaderLibrary;
struct EnhancementConfiguration;
struct GBICommand;
struct UserConfiguration;
class PresentQueue;
struct PresentSlot;
class WorkloadQueue;
struct SharedRenderState;

class State {
public:
    // The working values of one full sync's in-place rendering of framebuffer pairs.
    struct FramebufferPairContext {
        Workload *workload = nullptr;
        // Of the pair last prepared; no depth framebuffer when the pair uses none.
        Framebuffer *colorFramebuffer = nullptr;
        Framebuffer *depthFramebuffer = nullptr;
        uint32_t colorHeight = 0;
        uint32_t colorWidth = 0;
        uint32_t depthWidth = 0;
        uint32_t colorTop = 0;
        uint32_t colorBottom = 0;
        uint32_t depthTop = 0;
        uint32_t depthBottom = 0;
        RenderFramebufferKey framebufferKey;
        RenderTarget *colorTarget = nullptr;
        RenderTarget *depthTarget = nullptr;
        // Every target of the pair is grown to this.
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        // The first pair not yet processed, and the pair records replayed in this recording cycle.
        uint32_t nextPairIndex = 0;
        uint32_t processedPairCount = 0;
        bool drawDataBound = false;
        // The TMEM load replay's counters; draw tiles before the first one not uploaded are on the GPU.
        uint32_t loadCounter = 0;
        uint32_t tileCounter = 0;
        uint32_t firstTileNotUploaded = 0;
        // Kept from frame to frame for their storage.
        std::unordered_set<RenderTarget *> resizedTargets;
        std::vector<std::pair<RenderTarget *, RenderTarget *>> targetCouples;
        std::vector<BufferUploader *> batchUploaders;
    };

    // Links handed over by the renderer application once its objects exist.
    struct Setup {
        // The renderer application and its window; none in tests.
        Application *application = nullptr;
        ApplicationWindow *window = nullptr;
        Interpreter *interpreter = nullptr;
        // Creates the framebuffers of the State's render targets and its framebuffer renderer;
        // none without a GPU.
        drenn::RenderDevice *device = nullptr;
        drenn::RenderSwapChain *swapChain = nullptr;
        // Its colour-format choice; with the device it makes the framebuffer renderer.
        const ShaderLibrary *shaderLibrary = nullptr;
        // Records and waits for the State's own GPU work; none without a GPU.
        RenderWorker *worker = nullptr;
        // Draw data, transforms and texture tiles; with a worker.
        std::array<BufferUploader *, 3> uploaders{};
        // Required: the State fills the slot at its write cursor.
        WorkloadQueue *workloadQueue = nullptr;
        // Required by screen updates.
        PresentQueue *presentQueue = nullptr;
        // What the workload and present threads share.
        SharedRenderState *sharedState = nullptr;
        RasterShaderCache *rasterShaderCache = nullptr;
        TextureCache *textureCache = nullptr;
        const EmulatorConfiguration *emulatorConfig = nullptr;
        const EnhancementConfiguration *enhancementConfig = nullptr;
        const UserConfiguration *userConfig = nullptr;
        // The application's "Display List (API)" and "Update Screen (API)" timers; with the
        // links above, what the inspector shows beside the State's own.
        ProfilingTimer *displayListTimer = nullptr;
        ProfilingTimer *screenUpdateTimer = nullptr;
        // A UserConfiguration::GraphicsAPI value: 0 D3D12, 1 Vulkan, 2 Metal.
        uint32_t graphicsAPI = 1;
        // The application asks that a full sync right before the end of the outermost list ends it.
        bool lastSyncEndsList = false;
    };

    // A framebuffer the video interface showed recently.
    struct VIFramebuffer {
        uint32_t address = 0;
        uint32_t width = 0;
        uint8_t siz = 0;
        uint64_t lastWorkloadId = 0;
    };

    // rdramSize is the committed guest memory behind rdram; nothing outside it is read or written.
    State(uint8_t *rdram, uint32_t rdramSize, uint32_t *miInterrupt, std::function<void()> checkInterrupts);
    ~State();
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    void setup(const Setup &setupRecord);
    // After the user changed antialiasing: targets and framebuffers go, the renderer's dummies
    // come back with the new sample count.
    void updateMultisampling();
    void reset();
    // log2 of a power-of-two sample count up to 8; any other count keeps the previous shift.
    static uint32_t sampleShift(uint32_t sampleCount, uint32_t previous);

    // Guest memory. rdramPointer does no check; callers pass addresses they bounded.
    uint8_t *rdramPointer(uint32_t address) const { return rdram + address; }
    // Null unless [address, address + size) lies inside committed guest memory.
    uint8_t *checkedRdramPointer(uint64_t address, uint64_t size) const;
    // The command under the pointer lies inside committed guest memory and is word aligned.
    bool isCommandInRdram(const GBICommand *command) const;

    void pushReturnAddress(GBICommand *command) { displayListReturnStack.push_back(command); }
    // Null once the outermost list's end is reached.
    GBICommand *popReturnAddress();

    void triggerSPInterrupt();
    void triggerDPInterrupt();
    void enableExtendedGBI(uint8_t opcode);
    void disableExtendedGBI();
    void setExtendedAddressing(uint8_t enabled) { extendedAddressing = enabled; }
    // 0xFFFF: estimate the frame rate from the video-interface history.
    void setExtendedFramerate(uint16_t framerate) { extendedFramerate = framerate; }
    // Render-to-RAM override of this frame; 0xFF leaves the configuration's choice.
    void setExtendedByteSetting(uint8_t value) { renderToRAMOverride = value; }
    void setExtendedScale(float scale) { extendedScale = scale; }
    // Texture-coordinate wrap periods in 10.2 fixed point.
    void setExtendedPoint(int16_t s, int16_t t);

    // Draw calls between the two form one group when they share a non-zero key.
    void beginDrawCallGroup(uint64_t key);
    void endDrawCallGroup();

    void updateDrawStatusAttribute(DrawAttribute attribute) { drawStatus.mask |= 1u << (uint32_t(attribute) & 31); }
    bool flushIfChanged();
    void flush();
    void updateDrawCall();
    void submitFramebufferPair(uint32_t reason);
    void fullSync();
    void startDisplayListTimer() { displayListTimer.start(); }
    double stopDisplayListTimer() { return displayListTimer.end(); }
    // Before every display list: after a frame rendered into RDRAM, uploads the framebuffers the
    // CPU wrote since and forgets those it mostly rewrote.
    void checkFramebufferChanges();
    // Once per VI tick with presentEarly false; by the full sync to present a frame early.
    void updateScreen(const VI &vi, bool presentEarly);
    // Executes the pair's recorded TMEM loads draw call by draw call and turns each sampled tile
    // into a texture-cache entry or a reinterpreted tile copy. The counters are the next load
    // operation and draw tile, carried from pair to pair.
    void replayTMEMLoads(Workload &workload, FramebufferPair &pair, uint32_t &loadCounter, uint32_t &tileCounter);
    // In-place rendering of the current full sync's pairs (renderToRAM). prepareFramebufferPair
    // and resolvePairTargets fill the context for one pair and are false when its drawn colour
    // rectangle is empty; processFramebufferPairsUpTo renders, waits for and writes back every
    // pair before index not yet processed.
    bool prepareFramebufferPair(uint32_t pairIndex);
    bool resolvePairTargets(uint32_t pairIndex);
    void dropResizedTargets(bool resizeDepth);
    void processFramebufferPairsUpTo(uint32_t index);
    // One frame of the developer inspector's window, while the present queue holds an inspector.
    void renderInspectorWindow(Workload &shown);

    // Full-sync steps over a finished workload: tile checks before the draw-call preparation,
    // scene lights before the materials.
    void checkTextureTiles(Workload &workload, bool developer);
    void prepareDrawCalls(Workload &workload, bool developer, bool defaultLinear);
    void addSceneLights(Workload &workload);
    void applyMaterials(Workload &workload);
    // Numbers the workload and finds the pair the video interface shows.
    void setWorkloadIdentity(Workload &workload, bool paused);

    Workload &currentWorkload();
    const EmulatorConfiguration &emulatorConfig() const { return *setupRecord.emulatorConfig; }
    const EnhancementConfiguration &enhancementConfig() const { return *setupRecord.enhancementConfig; }
    const UserConfiguration &userConfig() const { return *setupRecord.userConfig; }
    Interpreter *interpreter() const { return setupRecord.interpreter; }
    TextureCache *textureCache() const { return setupRecord.textureCache; }
    bool lastSyncEndsList() const { return setupRecord.lastSyncEndsList; }
    bool usesHDR() const;

    // Host links.
    uint8_t *const rdram;
    const uint32_t rdramSize;
    // Null, or counters: element 0 the generation, element 1 + n the n-th 256-byte block of the
    // first 8 MiB of RDRAM that held executed display-list commands.
    uint32_t *displayListCoverage = nullptr;
    uint32_t *const miInterrupt;
    const std::function<void()> checkInterrupts;
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    FramebufferManager framebufferManager;
    // The targets and framebuffers used when framebuffer pairs are processed in place.
    RenderTargetManager renderTargetManager;
    std::unique_ptr<RenderFramebufferManager> renderFramebufferManager;
    // Renders pairs processed in place, with the descriptor sets of its RSP passes.
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    std::unique_ptr<FramebufferRendererDescriptorSets> rendererDescriptorSets;
    // Decoded RAM images of the in-place rendering; its usage marks go with each recording cycle.
    FramebufferStoragePool storagePool;
    // Depth target of pairs drawn in place without a depth image; only grows.
    std::unique_ptr<RenderTarget> dummyDepthTarget;
    FramebufferPairContext pairContext;
    // Dither seed of the next read-back.
    uint32_t ramUploadCounter = 0;
    uint64_t frameCounter = 0;
    // Draw-call formation.
    DrawCall drawCall;
    DrawStatus drawStatus;
    DrawCallGroup drawCallGroup;
    // Framebuffer work queued since the last pair was closed.
    std::vector<FramebufferOperation> framebufferOperations;
    // Framebuffers whose RAM image changed since the last pair was closed.
    std::vector<uint32_t> ramChangeAddresses;
    std::vector<GBICommand *> displayListReturnStack;
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    VIFramebuffer viFramebuffers[8];
    uint32_t viFramebufferIndex = 0;
    uint32_t rdpHalf1 = 0;
    uint32_t rdpHalf2 = 0;
    // Set by the full-sync handler while fullSync runs when the list ends right after it.
    uint8_t lastSync = 0;
    // Inspector and developer state.
    // Set by the inspector (present thread) after an edit of the user configuration; the
    // application (graphics thread) saves the configuration once the workload side has applied
    // it, and clears the flag.
    std::atomic<bool> saveConfigurationRequested = false;
    // Presets by name (nothing fills them) and the draw-call preset library that matches draw calls
    // to the materials.
    PresetLibrary presetLibrary;
    std::map<std::string, PresetLights> lightPresets;
    std::map<std::string, PresetMaterial> materialPresets;
    std::map<std::string, PresetScene> scenePresets;
    DrawCallLibraryEditor drawCallLibraryEditor;
    Debugger debugger;
    // The free camera's cursor of the previous inspector frame.
    CursorPosition previousCursor;
    ProfilingTimer displayListTimer{120};
    // The workload slot of the last frame handed over.
    uint32_t presentSlot = 0;
    std::vector<uint64_t> evictedHashes;
    ProfilingTimer updateScreenTimer{120};
    ProfilingTimer viChangedTimer{120};
    VIHistory viHistory;
    // The VI of the last tick, the ticks since it changed and the hash of the last RAM image
    // handed to the present queue.
    VI lastVI;
    uint32_t viTicksSinceChange = 0;
    uint64_t lastRAMImageHash = 0;
    // Set after a frame rendered into RDRAM: the next display list compares the framebuffers.
    bool compareWithRDRAM = false;
    std::vector<Framebuffer *> changedFramebuffers;
    TextureDumper textureDumper;
    // While not empty, the textures the replay hashes are dumped here for pack authors.
    std::filesystem::path textureDumpDirectory;
    // Workloads handed over (the newest one's id) and present requests made.
    uint64_t workloadCount = 0;
    uint64_t presentCount = 0;
    // log2 of the render targets' sample count.
    uint32_t msaaSampleShift = 0;
    // Extended settings, back at these defaults after every full sync.
    float texcoordWrapPeriod[2] = {8092.0f, 8092.0f};
    uint8_t texcoordWrapReserved[8] = {};
    uint16_t extendedFramerate = 0xFFFF;
    uint8_t renderToRAMOverride = 0xFF;
    uint8_t extendedVertexCounting = 0;
    float extendedScale = 1.0f;
    uint8_t extendedAddressing = 0;
    uint8_t extendedReserved = 0;

private:
    void applyMultisampling();
    // The steps of fullSync, in order.
    void attachPendingFramebufferWork(Workload &workload);
    void storeExtendedSettings(Workload &workload);
    // Submits the draw data and the transforms to their uploaders; false without uploaders.
    bool uploadDrawData(Workload &workload);
    void beginPairReplay(Workload &workload);
    // Without rendering in place: records and runs the uploaders' copies and waits for them.
    void copyUploadsAndWait();
    void evictTextures(bool inPlace);
    void finishRenderToRAM(bool inPlace);
    void completeWorkload(Workload &workload, bool developer);
    void beginNextWorkload();
    void presentEarlyAfterHandOver(const Workload &workload);
    // The steps of updateScreen, in order.
    void rePresentWhilePaused();
    // Keeps the VI history and the framebuffers the VI showed; true when the registers changed.
    // firstShown: the VI now shows a framebuffer the renderer drew that it had not shown.
    bool recordVIChange(const VI &vi, const VI::Rectangle &rect, bool &firstShown);
    // The game frame ends at this tick: its length in ticks goes to the VI history.
    void endGameFrame();
    // Pixels the CPU drew into the shown framebuffer go into the slot's uploads; true when taken.
    bool uploadShownFramebuffer(const VI &vi, const VI::Rectangle &rect, const RDRAMSpan &span, PresentSlot &slot);
    // The RDRAM image the VI shows, into the slot; true when it differs from the last one.
    bool readRAMImage(const VI &vi, const VI::Rectangle &rect, const RDRAMSpan &span, PresentSlot &slot);
    // Full sync with renderToRAM: the pairs drawn here, batch by batch, reach RDRAM.
    void renderPairsInPlace(Workload &workload);
    // Storage marks, command list, operation count and dummy targets of a new batch.
    void beginRecordingCycle(Workload &workload);
    // Executes the recorded loads from the counter up to end into TMEM.
    void replayLoads(Workload &workload, uint32_t &loadCounter, uint64_t end);
    RDRAMSpan rdramSpan() const { return {rdram, rdramSize}; }
    TextureDumpSource dumpSource() const;
    // A sampled tile served by a tile copy of another pixel size gets its reinterpreted copy.
    void reinterpretTileCopy(Workload &workload, FramebufferPair &pair, const DrawCall &drawCall, DrawCallTile &tile);
    void resetExtendedSettings();
    void buildDrawCallTiles();

    Setup setupRecord;
};

// The host's frame while no game runs: a 320 x 240 16-bit fill of the framebuffer, then a full
// sync; the display-list time in milliseconds.
double runDummyWorkload(State &state, uint32_t framebufferAddress);

} // namespace Tolvo
