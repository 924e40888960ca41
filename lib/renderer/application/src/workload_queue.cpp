#include "tolvo/workload_queue.h"

#include "tolvo/framebuffer_renderer.h"
#include "tolvo/present_queue.h"
#include "tolvo/render_target_manager.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/thread.h"

namespace Tolvo {

WorkloadQueue::WorkloadQueue() {
    for (Workload &workload : workloads) {
        workload.reset();
    }
}

WorkloadQueue::~WorkloadQueue() {
    running.exchange(false);
    {
        std::lock_guard ring(ringMutex);
    }
    ringCondition.notify_all();
    {
        std::lock_guard idle(idleMutex);
    }
    idleCondition.notify_all();
    // The workload thread may wait for the present side in a pacing record.
    if (setup.sharedState != nullptr) {
        {
            std::lock_guard pacing(setup.sharedState->pacingMutex);
        }
        setup.sharedState->pacingCondition.notify_all();
    }
    if (workloadThread.joinable()) {
        workloadThread.join();
    }
    if (idleThread.joinable()) {
        idleThread.join();
    }
    {
        std::lock_guard processed(processedMutex);
    }
    processedCondition.notify_all();
}

void WorkloadQueue::start(const Setup &value) {
    setup = value;
    if (setup.device != nullptr) {
        renderFramebufferManager = std::make_unique<RenderFramebufferManager>(setup.device);
        descriptorSets = std::make_unique<FramebufferRendererDescriptorSets>(setup.device);
        queryPool = setup.device->createQueryPool(2);
        if (setup.shaderLibrary != nullptr) {
            framebufferRenderer = std::make_unique<FramebufferRenderer>(setup.device, setup.shaderLibrary);
        }
        worldTransformDispatch = std::make_unique<WorldTransformDispatch>(setup.device);
        for (InterpolationUploadKind kind : {ProjectionUploads, WorldTransformUploads, TileUploads, LookAtUploads}) {
            interpolationGroups[kind].createUploader(setup.device);
        }
    }
    running.exchange(true);
    workloadThread = std::thread([this] { workloadLoop(); });
    idleThread = std::thread([this] { idleLoop(); });
}

void WorkloadQueue::waitForProcessed(uint64_t id) {
    std::unique_lock lock(processedMutex);
    processedCondition.wait(lock, [&] { return processedWorkloadId >= id || !running.load(); });
}

void WorkloadQueue::releaseTargets() {
    if (renderFramebufferManager != nullptr) {
        renderFramebufferManager->destroyAll();
    }
    dummyDepthTarget.reset();
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->releaseDummyTargets();
    }
}

int64_t WorkloadQueue::now() const {
    return setup.clock ? setup.clock() : steadyClockNs() / 1000;
}

void WorkloadQueue::updateFrameParameters(const VI::Rectangle &viView, FrameParameters &params) {
    SharedRenderState &shared = *setup.sharedState;
    std::lock_guard lock(shared.mutex);
    const bool sizeChanged = shared.swapChainSizeChanged;
    shared.swapChainSizeChanged = false;
    const FrameParameterInputs inputs{viView.width, viView.height, shared.swapChainWidth,
                                      shared.swapChainHeight.load(std::memory_order_relaxed),
                                      shared.displayRefreshRate.load(std::memory_order_relaxed)};
    params = computeFrameParameters(inputs, shared.userConfig, shared.emulatorConfig);
    shared.resolutionScale[0] = params.resolutionScale[0];
    shared.resolutionScale[1] = params.resolutionScale[1];
    shared.targetRate = params.targetRate;
    if (sizeChanged || shared.resolutionChanged) {
        {
            // Frames already handed over must be shown before their targets go.
            std::unique_lock pacing(shared.pacingMutex);
            const FramePacingRecord &record = shared.pacing[shared.pacingIndex];
            shared.pacingCondition.wait(pacing, [&] { return !record.presentPending() || !running.load(); });
        }
        std::lock_guard targets(shared.targetMutex);
        if (renderFramebufferManager != nullptr) {
            renderFramebufferManager->destroyAll();
        }
        shared.renderTargetManager.destroyAll();
        shared.framebufferManager.destroyTileCopies();
        shared.resolutionChanged = false;
        shared.frameTargets.clear();
    }
    if (shared.userConfigChanged) {
        shared.userConfigChanged = false;
        userConfigTaken = true;
        {
            std::lock_guard idle(idleMutex);
            idleActive = shared.userConfig.idleWorkActive;
        }
        idleCondition.notify_all();
    }
}

void WorkloadQueue::workloadLoop() {
    Thread::setCurrentThreadName("Tolvo Workload");
    while (running.load()) {
        uint32_t slot = 0;
        bool taken = false;
        {
            std::unique_lock lock(ringMutex);
            ringCondition.wait(lock, [&] { return readCursor != writeCursor || !running.load(); });
            if (running.load()) {
                slot = readCursor;
                readCursor = (slot + 1) % SlotCount;
                taken = true;
            }
        }
        if (taken) {
            processWorkload(slot);
        }
    }
}

void WorkloadQueue::processWorkload(uint32_t e) {
    std::lock_guard processing(processingMutex);
    Workload &slot = workloads[e];
    if (setup.presentQueue != nullptr) {
        setup.presentQueue->waitForPresentId(slot.presentId);
    }
    if (!running.load()) {
        return;
    }
    SharedRenderState &shared = *setup.sharedState;
    const int64_t startTime = now();
    workloadTimer.start();
    FrameParameters params;
    updateFrameParameters(slot.displayRectangle, params);
    const bool rePresent = slot.paused != 0;

    InterpolationState &listed = interpolationStates[currentStateIndex];
    if (!(rePresent && (listed.workloadIndices.empty() || listed.workloadIndices[0] == e))) {
        previousStateIndex = currentStateIndex;
        currentStateIndex = 1 - currentStateIndex;
    }
    InterpolationState &current = interpolationStates[currentStateIndex];
    InterpolationState &previousState = interpolationStates[previousStateIndex];
    current.build(workloads, &e, 1);

    RenderTargetKey displayedKey;
    int32_t displayedWorkload = -1;
    int32_t displayedPair = -1;
    {
        std::lock_guard targets(shared.targetMutex);
        shared.presentAddresses.clear();
        shared.presentAddressMap.clear();
        for (int32_t j = int32_t(slot.framebufferPairCount) - 1; j >= 0; j--) {
            const FramebufferPair &pair = slot.framebufferPairs[j];
            if (pair.drawArea.isEmpty() || shared.presentAddressMap.contains(pair.colorAddress)) {
                continue;
            }
            const bool presentable = pair.fastPathCompatible();
            if (presentable) {
                shared.presentAddresses.push_back(pair.colorAddress);
            }
            shared.presentAddressMap.insert(pair.colorAddress);
            const Framebuffer *framebuffer = presentable && displayedPair < 0 ? shared.framebufferManager.find(pair.colorAddress) : nullptr;
            if (framebuffer != nullptr && framebuffer->displayed) {
                displayedKey = RenderTargetKey(pair.colorAddress, pair.colorWidth, pair.colorSiz, 1);
                displayedPair = j;
                displayedWorkload = 0;
            }
        }
    }

    bool deltasUploaded = false, tilesMatched = false, lookAtsMatched = false;
    if (params.targetRate != 0) {
        matchingTimer.reset();
        matchingTimer.start();
        current.matchPrevious(setup.worker, workloads, previousState, setup.uploaders[1], deltasUploaded, tilesMatched, lookAtsMatched);
        matchingTimer.end();
        matchingTimer.log();
    }

    const uint32_t gameRate = slot.frameRate;
    const uint32_t m = planner.begin(gameRate, params.targetRate, !rePresent && displayedPair >= 0);
    const bool interpolating = planner.interpolating();
    shared.gameFrameRate.store(gameRate, std::memory_order_relaxed);

    FramePacingRecord *previous = nullptr;
    FramePacingRecord *record = nullptr;
    bool flipped = false;
    {
        std::unique_lock pacing(shared.pacingMutex);
        previous = &shared.pacing[shared.pacingIndex];
        if (slot.presentId != lastPresentId) {
            shared.pacingIndex ^= 1;
            lastPresentId = slot.presentId;
            flipped = true;
        } else if (interpolating) {
            shared.pacingCondition.wait(pacing, [&] {
                return !previous->presentPending() || !running.load();
            });
        }
        record = &shared.pacing[shared.pacingIndex];
        *record = FramePacingRecord{.total = m};
    }

    uint32_t sampleCount = 1;
    {
        std::lock_guard targets(shared.targetMutex);
        sampleCount = shared.renderTargetManager.sampleCount();
    }
    const bool intoFrameTargets = interpolating && sampleCount >= 2;
    const uint32_t needed = !interpolating || sampleCount < 2 ? m - 1 : m;
    if (needed > 0 && shared.frameTargets.size() < needed) {
        std::lock_guard pacing(shared.pacingMutex);
        while (shared.frameTargets.size() < needed) {
            shared.frameTargets.push_back(std::make_unique<RenderTarget>(displayedKey.address, 1, drenn::RenderMultisampling{.sampleCount = 1},
                                                                         shared.renderTargetManager.getUsesHDR()));
        }
    }

    const int64_t budget = gameRate != 0 ? 1000000 / gameRate : 0;
    const int64_t t0 = now() - startTime;
    const int64_t remaining = budget - t0;
    const int64_t perFrame = m != 0 ? remaining / m : 0;
    uint32_t targetCounter = 0;
    int64_t frameTimeSum = 0;
    uint32_t framesDone = 0;
    bool skipped = false;
    bool superseded = false;
    for (uint32_t i = 0; i < m && !superseded; i++) {
        if (i > 0 && budget != 0) {
            const int64_t t = now() - startTime - t0;
            if (t > int64_t(i) * perFrame || (framesDone != 0 && t + frameTimeSum / framesDone > remaining)) {
                planner.advance();
                skipped = true;
                continue;
            }
        }
        const FrameWeights weights = planner.weights(rePresent, slot.presentCut.weight);
        const bool ownsFrameTarget = interpolating && (i > 0 || intoFrameTargets);
        RenderTarget *target = nullptr;
        uint32_t targetIndex = 0;
        if (ownsFrameTarget) {
            const uint32_t size = uint32_t(shared.frameTargets.size());
            const uint32_t k = targetCounter % size;
            target = shared.frameTargets[k].get();
            if (flipped) {
                std::unique_lock pacing(shared.pacingMutex);
                const uint32_t ready = previous->ready;
                if (k < ready) {
                    // The last frame of the previous workload that went into target k.
                    const uint32_t threshold = ready - 1 - ((ready - 1 - k) % size);
                    if (previous->presented <= threshold) {
                        planner.markWaitedForTarget();
                        shared.pacingCondition.wait(pacing, [&] { return previous->presented > threshold || !running.load(); });
                    }
                }
            }
            targetCounter++;
            targetIndex = k + 1;
        }
        WorkloadFrame frame;
        frame.current = &current;
        frame.previous = &previousState;
        frame.params = &params;
        frame.presentCut = slot.presentCut;
        frame.weight = weights.weight;
        frame.previousWeight = weights.previousWeight;
        frame.deltaTime = planner.deltaTime();
        frame.displayedKey = displayedKey;
        frame.displayedWorkload = displayedWorkload;
        frame.displayedPair = displayedPair;
        frame.frameTarget = target;
        frame.frameTargetIndex = targetIndex;
        frame.deltasUploaded = deltasUploaded;
        frame.tilesMatched = tilesMatched;
        frame.lookAtsMatched = lookAtsMatched;
        const int64_t frameStart = now();
        if (setup.frameProcessor != nullptr) {
            setup.frameProcessor->processWorkloadFrame(*this, frame);
        }
        const int64_t duration = now() - frameStart;
        if (i == 0) {
            {
                std::lock_guard processed(processedMutex);
                processedWorkloadId = slot.id;
            }
            processedCondition.notify_all();
        }
        if (ownsFrameTarget) {
            bool newer = false;
            {
                std::lock_guard ring(ringMutex);
                newer = readCursor != writeCursor;
            }
            superseded = i + 1 < m && newer;
            {
                std::lock_guard pacing(shared.pacingMutex);
                record->finished = superseded ? 1 : 0;
                record->ready++;
            }
            if (superseded) {
                planner.abandon(m - i - 1);
            }
            shared.pacingCondition.notify_all();
        }
        frameTimeSum += duration;
        framesDone++;
        planner.advance();
    }
    if (skipped && !superseded) {
        {
            std::lock_guard pacing(shared.pacingMutex);
            record->finished = 1;
        }
        shared.pacingCondition.notify_all();
    }
    {
        std::lock_guard lock(shared.mutex);
        // A snapshot stored while this workload ran is taken up by the next one.
        if (userConfigTaken && !shared.userConfigChanged) {
            shared.userConfigApplied = true;
        }
        userConfigTaken = false;
    }
    if (!rePresent) {
        releaseSlot();
    }
    workloadTimer.end();
    workloadTimer.log();
    workloadTimer.reset();
}

void WorkloadQueue::idleLoop() {
    Thread::setCurrentThreadName("Tolvo Idle");
    while (running.load()) {
        {
            std::unique_lock lock(idleMutex);
            idleCondition.wait(lock, [&] { return idleActive || !running.load(); });
        }
        if (running.load() && setup.worker != nullptr && setup.shaderLibrary != nullptr && commandListMutex.try_lock()) {
            drenn::RenderCommandList *list = setup.worker->commandList.get();
            list->begin();
            list->setPipeline(setup.shaderLibrary->idle.pipeline.get());
            list->setComputePipelineLayout(setup.shaderLibrary->idle.pipelineLayout.get());
            list->dispatch(1, 1, 1);
            list->end();
            setup.worker->execute();
            setup.worker->wait();
            commandListMutex.unlock();
        }
        Thread::sleepMilliseconds(1);
    }
}

} // namespace Tolvo
