#pragma once

// The frames on their way from the graphics thread to the GPU: the shared slot ring of four
// workloads, the "Tolvo Workload" thread that turns each into one or more output frames, and the
// "Tolvo Idle" thread that keeps the GPU busy between frames.

#include "tolvo/frame_planner.h"
#include "tolvo/framebuffer_storage.h"
#include "tolvo/interpolated_draw_data.h"
#include "tolvo/interpolation_state.h"
#include "tolvo/profiling_timer.h"
#include "tolvo/render_target_manager.h"
#include "tolvo/slot_ring.h"
#include "tolvo/workload.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace drenn {
class RenderDevice;
struct RenderQueryPool;
}

namespace Tolvo {

class BufferUploader;
class FramebufferRenderer;
class PresentQueue;
class RasterShaderCache;
class RenderFramebufferManager;
class RenderTarget;
class TextureCache;
struct Framebuffer;
struct FramebufferRendererDescriptorSets;
struct RenderWorker;
struct ShaderLibrary;
struct SharedRenderState;
class WorkloadQueue;

// One output frame of a workload, as the workload thread hands it to the frame processing.
struct WorkloadFrame {
    InterpolationState *current = nullptr;
    InterpolationState *previous = nullptr;
    const FrameParameters *params = nullptr;
    PresentCut presentCut;
    float weight = 1.0f;
    float previousWeight = 0.0f;
    float deltaTime = 0.0f;
    RenderTargetKey displayedKey;
    int32_t displayedWorkload = -1;
    int32_t displayedPair = -1;
    RenderTarget *frameTarget = nullptr;
    // 0 without a frame target, else its index + 1.
    uint32_t frameTargetIndex = 0;
    bool deltasUploaded = false;
    bool tilesMatched = false;
    bool lookAtsMatched = false;
};

// One framebuffer pair's framebuffers and targets in a frame, at the scale it is drawn at.
struct PairTargets {
    Framebuffer *colorFramebuffer = nullptr;
    Framebuffer *depthFramebuffer = nullptr;
    RenderTarget *colorTarget = nullptr;
    RenderTarget *depthTarget = nullptr;
    // The colour image's width and the bottom of the drawn area, in game pixels.
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t scaledWidth = 0;
    uint32_t scaledHeight = 0;
    int32_t misalignment = 0;
    // The largest target sizes seen.
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    ResolutionScale pairScale;
    uint32_t downsampleMultiplier = 1;
    RenderFramebufferKey framebufferKey;
};

// Records, submits and waits for one output frame.
class FrameProcessor {
public:
    virtual ~FrameProcessor() = default;
    virtual void processWorkloadFrame(WorkloadQueue &queue, const WorkloadFrame &frame) = 0;
};

class WorkloadQueue : public SlotRing {
public:
    struct Setup {
        drenn::RenderDevice *device = nullptr;
        // "Workload Graphics": records every frame and the idle dispatches.
        RenderWorker *worker = nullptr;
        // The second takes the vertex-delta uploads of frame matching, the third the draw-call records.
        std::array<BufferUploader *, 3> uploaders{};
        PresentQueue *presentQueue = nullptr;
        SharedRenderState *sharedState = nullptr;
        const ShaderLibrary *shaderLibrary = nullptr;
        uint32_t graphicsAPI = 1;
        // Draws are specialised through the cache; textures come from the texture cache.
        RasterShaderCache *rasterShaderCache = nullptr;
        TextureCache *textureCache = nullptr;
        FrameProcessor *frameProcessor = nullptr;
        // Steady-clock microseconds, unless another clock is given.
        std::function<int64_t()> clock{};
    };

    WorkloadQueue();
    // Stops and joins both threads.
    ~WorkloadQueue();
    WorkloadQueue(const WorkloadQueue &) = delete;
    WorkloadQueue &operator=(const WorkloadQueue &) = delete;

    // Creates the queue's GPU objects when a device is given and starts both threads.
    void start(const Setup &setup);
    Workload &writeSlot() { return workloads[writeCursor]; }
    // Returns once the workload of this id has its first frame recorded, or the queue stopped.
    void waitForProcessed(uint64_t id);
    // Derives the view parameters of one workload from the shared state.
    void updateFrameParameters(const VI::Rectangle &viView, FrameParameters &params);
    // Drops the render framebuffers and the dummy depth target after a multisampling change.
    void releaseTargets();
    // Finds or makes the pair's framebuffers and targets for the frame; false, with only
    // pairScale set, when the pair drew no colour pixel.
    bool resolvePairTargets(PairTargets &targets, const WorkloadFrame &frame, Workload &workload, uint32_t pairIndex);

    Setup setup;
    std::array<Workload, SlotCount> workloads;
    uint64_t processedWorkloadId = 0;
    uint64_t lastPresentId = 0;
    std::mutex processedMutex;
    std::condition_variable processedCondition;
    bool idleActive = false;
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    // The workload worker's command list, shared with the idle thread.
    std::mutex commandListMutex;
    // Inspector options.
    std::atomic<bool> ubershadersOnly{false};
    std::atomic<bool> ubershadersVisible{false};
    // The developer hotkey F2 flips it; nothing reads it yet.
    std::atomic<bool> debugToggle{false};
    std::unique_ptr<RenderFramebufferManager> renderFramebufferManager;
    InterpolationUploadGroup interpolationGroups[UploadKindCount];
    std::unique_ptr<WorldTransformDispatch> worldTransformDispatch;
    // The frame processing's own GPU objects, made by start when a device is given.
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    std::unique_ptr<FramebufferRendererDescriptorSets> descriptorSets;
    std::unique_ptr<drenn::RenderQueryPool> queryPool;
    // Depth target of pairs without a depth image; only grows.
    std::unique_ptr<RenderTarget> dummyDepthTarget;
    FramebufferStoragePool storagePool;
    // GPU timestamps of the last frame, in nanoseconds.
    uint64_t frameTimestamps[2] = {};
    ProfilingTimer matchingTimer{120};
    ProfilingTimer workloadTimer{120};
    ProfilingTimer recordTimer{120};
    ProfilingTimer gpuTimer{120};
    InterpolationState interpolationStates[2];
    uint32_t previousStateIndex = 1;
    uint32_t currentStateIndex = 0;

private:
    void workloadLoop();
    void processWorkload(uint32_t slotIndex);
    // What the steps of one workload share.
    struct WorkloadRun;
    // The steps of processWorkload, in order.
    void chooseInterpolationStates(WorkloadRun &run);
    void findDisplayedPair(WorkloadRun &run);
    void matchFrames(WorkloadRun &run);
    void planFrames(WorkloadRun &run);
    void beginPacingRecord(WorkloadRun &run);
    void prepareFrameTargets(WorkloadRun &run);
    void recordFrames(WorkloadRun &run);
    // True when frame i comes too late for its share of the game frame's time.
    bool lateForFrame(const WorkloadRun &run, uint32_t i) const;
    // The frame target frame i goes into, once the present thread has shown what it held.
    RenderTarget *takeFrameTarget(WorkloadRun &run, uint32_t &targetIndex);
    // Records one frame; returns its duration.
    int64_t recordFrame(WorkloadRun &run, const FrameWeights &weights, RenderTarget *target, uint32_t targetIndex);
    // Counts a frame target as ready; true when a newer workload supersedes the rest.
    bool publishFrameTarget(WorkloadRun &run, uint32_t i);
    void finishWorkload(WorkloadRun &run);
    void idleLoop();
    int64_t now() const;

    FramePlanner planner;
    // A user-configuration snapshot this workload took up; applied once the workload is done.
    bool userConfigTaken = false;
    std::thread workloadThread;
    std::thread idleThread;
};

} // namespace Tolvo
