#pragma once

// The renderer's per-frame state: owns the RSP and RDP state machines the display-list
// interpreter drives, forms draw calls from them and groups them into the current workload.
// Runs on the graphics thread only and takes no locks.

#include "tolvo/debugger_camera.h"
#include "tolvo/draw_attribute.h"
#include "tolvo/draw_call.h"
#include "tolvo/framebuffer_manager.h"
#include "tolvo/framebuffer_renderer.h"
#include "tolvo/preset_library.h"
#include "tolvo/profiling_timer.h"
#include "tolvo/render_target_manager.h"
#include "tolvo/workload.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Tolvo {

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
struct WorkloadQueue;

class State {
public:
    // Links handed over by the renderer application once its objects exist.
    struct Setup {
        Interpreter *interpreter = nullptr;
        // Creates the framebuffers of the State's render targets and its framebuffer renderer;
        // none without a GPU.
        drenn::RenderDevice *device = nullptr;
        // Its colour-format choice; with the device it makes the framebuffer renderer.
        const ShaderLibrary *shaderLibrary = nullptr;
        // Required: the State fills the slot at its write cursor.
        WorkloadQueue *workloadQueue = nullptr;
        RasterShaderCache *rasterShaderCache = nullptr;
        TextureCache *textureCache = nullptr;
        const EmulatorConfiguration *emulatorConfig = nullptr;
        const EnhancementConfiguration *enhancementConfig = nullptr;
        const UserConfiguration *userConfig = nullptr;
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
    void checkFramebufferChanges();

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
    // Renders pairs processed in place.
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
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
    uint32_t rdpHalf1 = 0;
    uint32_t rdpHalf2 = 0;
    // Set by the full-sync handler while fullSync runs when the list ends right after it.
    uint8_t lastSync = 0;
    // Inspector and developer state.
    PresetLibrary presetLibrary;
    DebuggerCamera debuggerCamera;
    ProfilingTimer displayListTimer{120};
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
    void replayTMEMLoads();
    void resetExtendedSettings();
    void buildDrawCallTiles();

    Setup setupRecord;
};

} // namespace Tolvo
