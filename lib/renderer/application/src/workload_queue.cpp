/*
 * Runs queued workloads on a thread of its own. The workload thread takes slots from a ring, and
 * for each one it settles the frame parameters, matches the workload with the previous one, plans
 * how many frames to render, records them and publishes those with a frame target through a pacing
 * record shared with the present side. A second thread submits a tiny compute dispatch over and
 * over while idle work is active. start must come before any workload, and the destructor clears
 * running, on which the waits here also end.
 */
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

// Clears running first, then locks and releases each mutex before notifying. A waiter that has
// tested its condition but is not yet asleep still holds the mutex, so the empty lock makes the
// notification come after it sleeps. Without that the wake-up could be lost and join would hang.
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
        // Callers of waitForProcessed are woken last, once both threads have ended.
        std::lock_guard processed(processedMutex);
    }
    processedCondition.notify_all();
}

// The threads start last because their loops read setup and the objects built here. running must
// be true before that, or both loops would end at once. Without a device no rendering objects are
// made.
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

// Also returns when the queue stops, so a return does not prove that the workload was processed.
// The id is published after the workload's first frame, so later interpolated frames may still be
// in the making.
void WorkloadQueue::waitForProcessed(uint64_t id) {
    std::unique_lock lock(processedMutex);
    processedCondition.wait(lock, [&] { return processedWorkloadId >= id || !running.load(); });
}

void WorkloadQueue::releaseTargets() {
    // The pointers are null when start had no device or shader library.
    if (renderFramebufferManager != nullptr) {
        renderFramebufferManager->destroyAll();
    }
    dummyDepthTarget.reset();
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->releaseDummyTargets();
    }
}

int64_t WorkloadQueue::now() const {
    // Microseconds. A clock given in setup must use the same unit, since the frame budget is
    // worked out as 1000000 divided by the game rate.
    return setup.clock ? setup.clock() : steadyClockNs() / 1000;
}

// Takes the settings for the next workload under shared.mutex and drops every size-dependent
// target when the swap chain or resolution has changed. It must run before beginPacingRecord, so
// that pacingIndex still names the last workload's record.
void WorkloadQueue::updateFrameParameters(const VI::Rectangle &viView, FrameParameters &params) {
    SharedRenderState &shared = *setup.sharedState;
    std::lock_guard lock(shared.mutex);
    const bool sizeChanged = shared.swapChainSizeChanged;
    // Cleared under the lock that it was read under, so each change is handled once.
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
            // shared.mutex stays held during this wait, so the present side must be able to finish
            // the record without taking it.
            shared.pacingCondition.wait(pacing, [&] { return !record.presentPending() || !running.load(); });
        }
        std::lock_guard targets(shared.targetMutex);
        if (renderFramebufferManager != nullptr) {
            renderFramebufferManager->destroyAll();
        }
        shared.renderTargetManager.destroyAll();
        shared.framebufferManager.destroyTileCopies();
        shared.resolutionChanged = false;
        // prepareFrameTargets makes new ones when a workload next needs them.
        shared.frameTargets.clear();
    }
    if (shared.userConfigChanged) {
        shared.userConfigChanged = false;
        // Remembered until finishWorkload, which reports the configuration as applied only after a
        // workload has run with it.
        userConfigTaken = true;
        {
            // idleActive changes under the mutex its waiter uses, so the idle thread cannot miss
            // the change.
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
            // Equal cursors mean an empty ring.
            ringCondition.wait(lock, [&] { return readCursor != writeCursor || !running.load(); });
            // The wait can also end because the queue stops, perhaps with an empty ring, so
            // running decides whether there is a slot to take.
            if (running.load()) {
                slot = readCursor;
                // The cursor moves on before the workload is processed, wrapping from SlotCount -
                // 1 to 0. While a workload runs, differing cursors therefore mean that a newer one
                // is queued, which publishFrameTarget relies on.
                readCursor = (slot + 1) % SlotCount;
                taken = true;
            }
        }
        if (taken) {
            processWorkload(slot);
        }
    }
}

// What the steps of one workload hand on to each other. It lives on the stack of processWorkload,
// and its pointers refer to the queue's own states and slots and to the shared pacing records.
struct WorkloadQueue::WorkloadRun {
    uint32_t slotIndex = 0;
    Workload *slot = nullptr;
    int64_t startTime = 0;
    FrameParameters params;
    bool rePresent = false;
    InterpolationState *current = nullptr;
    InterpolationState *previousState = nullptr;
    // The pair whose framebuffer the present thread shows.
    RenderTargetKey displayedKey;
    // Both stay -1 when no displayed pair is found.
    int32_t displayedWorkload = -1;
    int32_t displayedPair = -1;
    // From matching with the previous workload.
    bool deltasUploaded = false;
    bool tilesMatched = false;
    bool lookAtsMatched = false;
    uint32_t gameRate = 0;
    // Frames to render for the workload.
    uint32_t m = 1;
    bool interpolating = false;
    FramePacingRecord *previous = nullptr;
    FramePacingRecord *record = nullptr;
    // Set when this workload moved to the other pacing record. Otherwise previous and record are
    // the same one.
    bool flipped = false;
    // Interpolated frames go into frame targets, the first too with multisampling.
    bool intoFrameTargets = false;
    // Frame budget, in microseconds.
    int64_t budget = 0;
    // Time used before the first frame; remaining is what the budget leaves after it, and perFrame
    // is an equal share of that.
    int64_t t0 = 0;
    int64_t remaining = 0;
    int64_t perFrame = 0;
    // Counts targets taken, not frames, so skipped frames leave no gaps in the rotation.
    uint32_t targetCounter = 0;
    int64_t frameTimeSum = 0;
    uint32_t framesDone = 0;
    // skipped means frames were dropped for lateness; superseded means a newer workload cut this
    // one short.
    bool skipped = false;
    bool superseded = false;
};

// The steps depend on their order: the target rate must be known before matching and planning, the
// states chosen before matching, the displayed pair found before planning, and the frame count
// planned before the pacing record and targets are set up.
void WorkloadQueue::processWorkload(uint32_t e) {
    std::lock_guard processing(processingMutex);
    Workload &slot = workloads[e];
    if (setup.presentQueue != nullptr) {
        setup.presentQueue->waitForPresentId(slot.presentId);
    }
    // The queue may have been stopped during the wait above, so this is tested before any state
    // changes.
    if (!running.load()) {
        return;
    }
    WorkloadRun run;
    run.slotIndex = e;
    run.slot = &slot;
    run.startTime = now();
    workloadTimer.start();
    updateFrameParameters(slot.displayRectangle, run.params);
    run.rePresent = slot.paused != 0;
    chooseInterpolationStates(run);
    findDisplayedPair(run);
    matchFrames(run);
    planFrames(run);
    beginPacingRecord(run);
    prepareFrameTargets(run);
    recordFrames(run);
    finishWorkload(run);
}

// Two states take turns: with current 0, a new workload makes 0 the previous state and builds into
// 1. A paused workload that the current state already lists, or one meeting an empty current
// state, rebuilds in place, so the previous state is kept.
void WorkloadQueue::chooseInterpolationStates(WorkloadRun &run) {
    const InterpolationState &listed = interpolationStates[currentStateIndex];
    if (!(run.rePresent && (listed.workloadIndices.empty() || listed.workloadIndices[0] == run.slotIndex))) {
        previousStateIndex = currentStateIndex;
        currentStateIndex = 1 - currentStateIndex;
    }
    run.current = &interpolationStates[currentStateIndex];
    run.previousState = &interpolationStates[previousStateIndex];
    run.current->build(workloads, &run.slotIndex, 1);
}

// The present addresses of the workload's pairs, newest first, and the pair whose framebuffer
// the present thread shows.
void WorkloadQueue::findDisplayedPair(WorkloadRun &run) {
    SharedRenderState &shared = *setup.sharedState;
    const Workload &slot = *run.slot;
    std::lock_guard targets(shared.targetMutex);
    shared.presentAddresses.clear();
    shared.presentAddressMap.clear();
    // The index is signed so that a workload without pairs starts at -1 and skips the loop.
    for (int32_t j = int32_t(slot.framebufferPairCount) - 1; j >= 0; j--) {
        const FramebufferPair &pair = slot.framebufferPairs[j];
        if (pair.drawArea.isEmpty() || shared.presentAddressMap.contains(pair.colorAddress)) {
            continue;
        }
        const bool presentable = pair.fastPathCompatible();
        if (presentable) {
            shared.presentAddresses.push_back(pair.colorAddress);
        }
        // Recorded even when the pair is not presentable, so an older pair at the same address is
        // passed over too. Only the newest drawn pair speaks for an address.
        shared.presentAddressMap.insert(pair.colorAddress);
        // The lookup stops once a pair is chosen, so the newest displayed one wins.
        const Framebuffer *framebuffer = presentable && run.displayedPair < 0 ? shared.framebufferManager.find(pair.colorAddress) : nullptr;
        if (framebuffer != nullptr && framebuffer->displayed) {
            run.displayedKey = RenderTargetKey(pair.colorAddress, pair.colorWidth, pair.colorSiz, 1);
            run.displayedPair = j;
            run.displayedWorkload = 0;
        }
    }
}

void WorkloadQueue::matchFrames(WorkloadRun &run) {
    // Without a target rate the matching results keep their false defaults, and recordFrame passes
    // them on as such.
    if (run.params.targetRate == 0) {
        return;
    }
    matchingTimer.reset();
    matchingTimer.start();
    run.current->matchPrevious(setup.worker, workloads, *run.previousState, setup.uploaders[1], run.deltasUploaded, run.tilesMatched,
                               run.lookAtsMatched);
    matchingTimer.end();
    matchingTimer.log();
}

void WorkloadQueue::planFrames(WorkloadRun &run) {
    run.gameRate = run.slot->frameRate;
    // The last argument is true only for a workload that is not paused and has a displayed pair.
    run.m = planner.begin(run.gameRate, run.params.targetRate, !run.rePresent && run.displayedPair >= 0);
    run.interpolating = planner.interpolating();
    setup.sharedState->gameFrameRate.store(run.gameRate, std::memory_order_relaxed);
}

// Two records alternate, so the present side can go on with the previous workload's frames while
// this one fills the other. A workload with an unchanged present id reuses its record, and when
// interpolating it must first wait until nothing in that record is pending, because the record is
// reset below.
void WorkloadQueue::beginPacingRecord(WorkloadRun &run) {
    SharedRenderState &shared = *setup.sharedState;
    std::unique_lock pacing(shared.pacingMutex);
    run.previous = &shared.pacing[shared.pacingIndex];
    if (run.slot->presentId != lastPresentId) {
        shared.pacingIndex ^= 1;
        lastPresentId = run.slot->presentId;
        run.flipped = true;
    } else if (run.interpolating) {
        shared.pacingCondition.wait(pacing, [&] {
            return !run.previous->presentPending() || !running.load();
        });
    }
    run.record = &shared.pacing[shared.pacingIndex];
    *run.record = FramePacingRecord{.total = run.m};
}

void WorkloadQueue::prepareFrameTargets(WorkloadRun &run) {
    SharedRenderState &shared = *setup.sharedState;
    uint32_t sampleCount = 1;
    {
        std::lock_guard targets(shared.targetMutex);
        sampleCount = shared.renderTargetManager.sampleCount();
    }
    run.intoFrameTargets = run.interpolating && sampleCount >= 2;
    // Without multisampling the first frame needs no frame target: three interpolated frames take
    // two targets with one sample, but three with four samples.
    const uint32_t needed = !run.interpolating || sampleCount < 2 ? run.m - 1 : run.m;
    if (needed > 0 && shared.frameTargets.size() < needed) {
        std::lock_guard pacing(shared.pacingMutex);
        while (shared.frameTargets.size() < needed) {
            shared.frameTargets.push_back(std::make_unique<RenderTarget>(run.displayedKey.address, 1, drenn::RenderMultisampling{.sampleCount = 1},
                                                                         shared.renderTargetManager.getUsesHDR()));
        }
    }
}

void WorkloadQueue::recordFrames(WorkloadRun &run) {
    // At a game rate of 30 the budget is 33333. If 3333 have passed, 30000 remain, and three
    // frames get 10000 each. A rate of 0 gives no budget, which turns the lateness test off.
    run.budget = run.gameRate != 0 ? 1000000 / run.gameRate : 0;
    run.t0 = now() - run.startTime;
    run.remaining = run.budget - run.t0;
    run.perFrame = run.m != 0 ? run.remaining / run.m : 0;
    for (uint32_t i = 0; i < run.m && !run.superseded; i++) {
        if (lateForFrame(run, i)) {
            // A skipped frame still advances the planner, so the next one gets the weights of its
            // own position.
            planner.advance();
            run.skipped = true;
            continue;
        }
        const FrameWeights weights = planner.weights(run.rePresent, run.slot->presentCut.weight);
        const bool ownsFrameTarget = run.interpolating && (i > 0 || run.intoFrameTargets);
        uint32_t targetIndex = 0;
        RenderTarget *target = ownsFrameTarget ? takeFrameTarget(run, targetIndex) : nullptr;
        const int64_t duration = recordFrame(run, weights, target, targetIndex);
        // The first frame is never skipped as late, so waiters are released here even when the
        // rest are dropped.
        if (i == 0) {
            {
                std::lock_guard processed(processedMutex);
                processedWorkloadId = run.slot->id;
            }
            processedCondition.notify_all();
        }
        if (ownsFrameTarget) {
            // Only after recordFrame has returned, since publishing raises the count of ready
            // frames.
            run.superseded = publishFrameTarget(run, i);
        }
        run.frameTimeSum += duration;
        run.framesDone++;
        planner.advance();
    }
}

bool WorkloadQueue::lateForFrame(const WorkloadRun &run, uint32_t i) const {
    if (i == 0 || run.budget == 0) {
        return false;
    }
    const int64_t t = now() - run.startTime - run.t0;
    // Late when the earlier frames' shares are used up, or when a frame of average length would
    // overrun what remains. With 30000 for three frames and a first frame of 16000, frame 1 is
    // late as 16000 exceeds 10000. Frame 2 is within 20000, but 16000 + 16000 exceeds 30000, so it
    // is dropped too.
    return t > int64_t(i) * run.perFrame || (run.framesDone != 0 && t + run.frameTimeSum / run.framesDone > run.remaining);
}

// Hands out the frame targets in rotation, waiting while the previous workload's last frame in the
// chosen target is still to be presented. prepareFrameTargets must have run, because the pool size
// is a divisor here.
RenderTarget *WorkloadQueue::takeFrameTarget(WorkloadRun &run, uint32_t &targetIndex) {
    SharedRenderState &shared = *setup.sharedState;
    const uint32_t size = uint32_t(shared.frameTargets.size());
    const uint32_t k = run.targetCounter % size;
    RenderTarget *target = shared.frameTargets[k].get();
    // Without a flip, previous is this workload's own record, already reset.
    if (run.flipped) {
        std::unique_lock pacing(shared.pacingMutex);
        const uint32_t ready = run.previous->ready;
        // Otherwise the previous workload never reached this target.
        if (k < ready) {
            // The last frame of the previous workload that went into target k.
            const uint32_t threshold = ready - 1 - ((ready - 1 - k) % size);
            if (run.previous->presented <= threshold) {
                planner.markWaitedForTarget();
                shared.pacingCondition.wait(pacing, [&] { return run.previous->presented > threshold || !running.load(); });
            }
        }
    }
    run.targetCounter++;
    // Counted from 1, as 0 stands for a frame without a frame target.
    targetIndex = k + 1;
    return target;
}

int64_t WorkloadQueue::recordFrame(WorkloadRun &run, const FrameWeights &weights, RenderTarget *target, uint32_t targetIndex) {
    WorkloadFrame frame;
    frame.current = run.current;
    frame.previous = run.previousState;
    frame.params = &run.params;
    frame.presentCut = run.slot->presentCut;
    frame.weight = weights.weight;
    frame.previousWeight = weights.previousWeight;
    frame.deltaTime = planner.deltaTime();
    frame.displayedKey = run.displayedKey;
    frame.displayedWorkload = run.displayedWorkload;
    frame.displayedPair = run.displayedPair;
    frame.frameTarget = target;
    frame.frameTargetIndex = targetIndex;
    frame.deltasUploaded = run.deltasUploaded;
    frame.tilesMatched = run.tilesMatched;
    frame.lookAtsMatched = run.lookAtsMatched;
    // Only the processor's work is timed; a wait in takeFrameTarget stays out of the average that
    // lateForFrame uses.
    const int64_t frameStart = now();
    if (setup.frameProcessor != nullptr) {
        setup.frameProcessor->processWorkloadFrame(*this, frame);
    }
    return now() - frameStart;
}

// Makes a recorded frame available to the present side and decides whether to give up the rest for
// a newer workload. The ring and pacing locks are taken one after the other, never nested.
bool WorkloadQueue::publishFrameTarget(WorkloadRun &run, uint32_t i) {
    SharedRenderState &shared = *setup.sharedState;
    bool newer = false;
    {
        std::lock_guard ring(ringMutex);
        newer = readCursor != writeCursor;
    }
    // The last frame cannot be superseded, as nothing is left to drop.
    const bool superseded = i + 1 < run.m && newer;
    {
        std::lock_guard pacing(shared.pacingMutex);
        // Set together with ready under one lock, so a reader never sees the last frame counted
        // without the mark that no more follow.
        run.record->finished = superseded ? 1 : 0;
        run.record->ready++;
    }
    if (superseded) {
        // With four frames and a stop after frame 1, 4 - 1 - 1 = 2 are abandoned.
        planner.abandon(run.m - i - 1);
    }
    shared.pacingCondition.notify_all();
    return superseded;
}

void WorkloadQueue::finishWorkload(WorkloadRun &run) {
    SharedRenderState &shared = *setup.sharedState;
    // Late frames never raise ready, so the record is closed by hand. A superseded workload was
    // already closed in publishFrameTarget.
    if (run.skipped && !run.superseded) {
        {
            std::lock_guard pacing(shared.pacingMutex);
            run.record->finished = 1;
        }
        shared.pacingCondition.notify_all();
    }
    {
        std::lock_guard lock(shared.mutex);
        // A snapshot stored while this workload ran is taken up by the next one.
        if (userConfigTaken && !shared.userConfigChanged) {
            shared.userConfigApplied = true;
        }
        // Cleared in either case; if a newer snapshot is waiting, updateFrameParameters sets it
        // again.
        userConfigTaken = false;
    }
    if (!run.rePresent) {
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
        // The wait may have ended because the queue stops, hence the second test of running. If
        // the command list is in use, this round is passed over instead of blocking.
        if (running.load() && setup.worker != nullptr && setup.shaderLibrary != nullptr && commandListMutex.try_lock()) {
            drenn::RenderCommandList *list = setup.worker->commandList.get();
            list->begin();
            list->setPipeline(setup.shaderLibrary->idle.pipeline.get());
            list->setComputePipelineLayout(setup.shaderLibrary->idle.pipelineLayout.get());
            list->dispatch(1, 1, 1);
            list->end();
            setup.worker->execute();
            // The mutex is kept until the worker is done, so nobody else that takes it can record
            // into the list before then.
            setup.worker->wait();
            commandListMutex.unlock();
        }
        // Keeps the loop from spinning, also when no work was submitted.
        Thread::sleepMilliseconds(1);
    }
}

} // namespace Tolvo
