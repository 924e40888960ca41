/*
 * Shows the slots of a ring on a thread of its own. The producer fills a slot and calls
 * advanceWrite; threadLoop takes it, resizes the swap chain if needed, waits for the slot's
 * workload and then either reports it as skipped or hands it to presentFrame, which picks an image
 * and records, reports and presents one or more frames. Interpolated frames come from the workload
 * side through the pacing counters, guarded by pacingMutex, while presentedId tells waiters how
 * far the queue has come. start must run before a slot can be consumed, since the thread works
 * from setupRecord.
 */
#include "tolvo/present_queue.h"

#include "tolvo/application_window.h"
#include "tolvo/precise_sleep.h"
#include "tolvo/render_hooks.h"
#include "tolvo/render_target_manager.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/thread.h"
#include "tolvo/workload_queue.h"

#include <SDL.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace Tolvo {

using drenn::RenderTextureBarrier;
using drenn::RenderTextureLayout;

PresentQueue::PresentQueue(SteadyClock clock, std::function<void(int64_t)> sleepUntil)
    : clock(clock), sleepUntil(std::move(sleepUntil)) {
    // The parameter shadows the member and has been moved from, so the test must go through
    // this->. The fallback lets pacePresent call sleepUntil without a check.
    if (!this->sleepUntil) {
        this->sleepUntil = [](int64_t target) { preciseSleepUntil(target); };
    }
}

// The thread is joined first because recordFrame draws the inspector on it.
PresentQueue::~PresentQueue() {
    stop();
    inspector.reset();
}

// An earlier thread is stopped before setupRecord and viRenderer are replaced, as it uses both
// without a lock. running is set before the new thread exists, or its loop could end at once.
void PresentQueue::start(const Setup &setup) {
    stop();
    setupRecord = setup;
    viRenderer = std::make_unique<VIRenderer>();
    running = true;
    thread = std::thread([this] {
        threadLoop();
        // The UI's draw hook calls SDL here (a message box sets its error text); SDL releases its
        // per-thread data by itself only on threads it made.
        SDL_TLSCleanup();
    });
}

void PresentQueue::stop() {
    {
        // Cleared under the lock: otherwise the thread could test the predicate, miss the
        // notification and then sleep for good.
        std::lock_guard lock(ringMutex);
        running = false;
    }
    ringCondition.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    {
        // The empty critical section closes the same gap for waitForPresentId. A waiter that still
        // saw running as true is asleep by the time this lock is obtained, so the notification
        // below reaches it.
        std::lock_guard lock(presentedMutex);
    }
    presentedCondition.notify_all();
}

// The stamp is written before the base class moves writeCursor, because from then on the present
// thread may read the slot. pacePresent measures unpaced lateness from it.
void PresentQueue::advanceWrite() {
    if (timingEnabled) {
        slots[writeCursor].publishTime = clock();
    }
    SlotRing::advanceWrite();
}

// Returns once the id or a later one has been reported, and also when the queue stops, so a return
// does not prove that the id was shown. The comparison relies on ids that grow from slot to slot.
void PresentQueue::waitForPresentId(uint64_t id) {
    std::unique_lock lock(presentedMutex);
    presentedCondition.wait(lock, [&] { return presentedId >= id || !running.load(); });
}

// Closes an update that is not drawn: presented jumps to total and presentedId moves to this slot,
// so threads waiting on either condition go on as if its frames had been shown.
void PresentQueue::reportSkipped(const PresentSlot &slot) {
    SharedRenderState &shared = *setupRecord.sharedState;
    {
        std::lock_guard lock(shared.pacingMutex);
        FramePacingRecord &record = shared.pacing[shared.pacingIndex];
        record.presented = record.total;
    }
    shared.pacingCondition.notify_all();
    {
        std::lock_guard lock(presentedMutex);
        presentedId = slot.presentId;
    }
    presentedCondition.notify_all();
}

void PresentQueue::threadLoop() {
    Thread::setCurrentThreadName("Tolvo Present");
    drenn::RenderDevice *device = setupRecord.device;
    drenn::RenderSwapChain *swapChain = setupRecord.swapChain;
    RenderWorker *worker = setupRecord.worker;
    SharedRenderState &shared = *setupRecord.sharedState;
    ApplicationWindow *window = setupRecord.window;

    // One acquire semaphore is enough because recordFrame waits for the GPU before the next
    // acquire. The render semaphores are kept per texture: the present that waits on one is not
    // covered by that fence, so it is used again only with the same image.
    acquireSemaphore = device->createCommandSemaphore();
    renderSemaphores.clear();
    while (renderSemaphores.size() < swapChain->getTextureCount()) {
        renderSemaphores.push_back(device->createCommandSemaphore());
    }
    presentWaitSupported = device->getCapabilities().presentWait;
    const bool displayTiming = device->getCapabilities().displayTiming;
    bool swapChainValid = !swapChain->needsResize();
    uint32_t lastSwapChainRate = 0xFFFFFFFF;

    while (running) {
        uint32_t slotIndex = 0;
        bool newerPending = false;
        {
            std::unique_lock lock(ringMutex);
            ringCondition.wait(lock, [&] { return readCursor != writeCursor || !running; });
            if (!running) {
                break;
            }
            slotIndex = readCursor;
            // Taking a slot does not free it: advanceWrite checks releasedCursor, which moves in
            // releaseSlot. With readCursor 2 and writeCursor 4, slot 2 is taken, readCursor
            // becomes 3 and newerPending is true, so slot 2 is skipped; slot 3 then leaves both
            // cursors at 4 and is shown.
            readCursor = (readCursor + 1) % SlotCount;
            newerPending = writeCursor != readCursor;
        }
        // Held for the rest of the iteration, which is what SlotRing::waitForIdle blocks on.
        std::lock_guard processing(processingMutex);
        PresentSlot &slot = slots[slotIndex];

        bool resized = false;
        if (swapChain->needsResize() || !swapChainValid) {
            // The GPU is idle before the chain's textures go.
            worker->commandList->begin();
            worker->commandList->end();
            worker->execute();
            worker->wait();
            swapChainValid = swapChain->resize();
            // These framebuffers refer to the old textures. Emptying the list makes
            // createSwapChainFramebuffers build new ones at the next presentFrame.
            swapChainFramebuffers.clear();
            if (swapChainValid) {
                storeSwapChainSize(shared, swapChain->getWidth(), swapChain->getHeight());
            }
            // The list grows and does not shrink; after a resize to fewer textures the extra
            // semaphores stay unused.
            while (renderSemaphores.size() < swapChain->getTextureCount()) {
                renderSemaphores.push_back(device->createCommandSemaphore());
            }
            resized = true;
        }

        // The published rate is the smaller of the window's and the swap chain's. While the swap
        // chain's is unknown it is held as 0xFFFFFFFF, so a 60 Hz window gives 60; a swap chain
        // rate of 120 would still leave 60.
        if (window != nullptr && (window->detectWindowMoved() || resized)) {
            window->detectRefreshRate();
            std::lock_guard lock(shared.mutex);
            shared.displayRefreshRate = std::min(window->getRefreshRate(), lastSwapChainRate);
        }
        if (displayTiming) {
            uint32_t rate = swapChain->getRefreshRate();
            // Zero means no rate is known. Left as it is, it would win every std::min.
            if (rate == 0) {
                rate = 0xFFFFFFFF;
            }
            if (rate != lastSwapChainRate) {
                const uint32_t monitorRate = window != nullptr ? window->getRefreshRate() : 0xFFFFFFFF;
                std::lock_guard lock(shared.mutex);
                shared.displayRefreshRate = std::min(rate, monitorRate);
                lastSwapChainRate = rate;
            }
        }

        const bool skip = newerPending || swapChain->isEmpty();
        // A slot about to be skipped waits too, so its counters and uploads are not closed before
        // its workload has been processed.
        setupRecord.workloadQueue->waitForProcessed(slot.waitWorkloadId);
        // stop() may have been called during the wait above.
        if (!running) {
            break;
        }
        if (skip) {
            reportSkipped(slot);
        } else {
            presentFrame(slot, swapChainValid);
        }
        // A slot shown again keeps its place in the ring: releasing it a second time would move
        // releasedCursor one slot too far, and advanceWrite could hand out a slot still in use.
        if (!slot.rePresent) {
            {
                std::lock_guard lock(ramUploadMutex);
                if (!slot.ramUploads.empty()) {
                    // One storage id, taken from the first entry, is released for the whole list.
                    // This comes after presentFrame, whose upload work has finished on the GPU by
                    // then.
                    uploadPool.release(slot.ramUploads.front().storageId);
                    slot.ramUploads.clear();
                }
            }
            releaseSlot();
        }
    }

    // The acquired image goes back without a present.
    uint32_t index = 0;
    if (!swapChain->isEmpty() && swapChain->acquireTexture(acquireSemaphore.get(), &index)) {
        drenn::RenderCommandList *list = worker->commandList.get();
        list->begin();
        const RenderTextureBarrier barrier = {swapChain->getTexture(index), RenderTextureLayout::COLOR_WRITE};
        list->barriers(drenn::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->end();
        const drenn::RenderCommandList *lists[] = {list};
        // Waiting on acquireSemaphore uses up its signal, and the fence wait keeps the thread from
        // ending while the GPU still works on the image.
        drenn::RenderCommandSemaphore *waits[] = {acquireSemaphore.get()};
        worker->commandQueue->executeCommandLists(lists, 1, waits, 1, nullptr, 0, worker->commandFence.get());
        worker->wait();
    }
}

// A snapshot taken once per slot, so the frames of one update share the same settings and no
// settings lock is held while recording. record is not a copy: it points at the live counters in
// the shared state.
struct PresentQueue::UpdateSettings {
    ResolutionScale resolutionScale;
    EnhancementConfiguration::PresentationMode mode;
    bool removeBlackBorders = false;
    UserConfiguration::Filtering filtering;
    uint32_t gameFrameRate = 0;
    uint32_t rate = 0;
    uint32_t sampleCount = 1;
    FramePacingRecord *record = nullptr;
};

// The defaults describe a single frame without a picture, which recordFrame turns into a cleared
// window with the hook's and the inspector's drawing on top. takeFrame may lower frameCount while
// presentFrame loops over it.
struct PresentQueue::ChosenImage {
    RenderTarget *target = nullptr;
    uint32_t frameCount = 1;
    // The image is one the game drew, not the stand-in workload's.
    bool gamePicture = false;
};

void PresentQueue::presentFrame(PresentSlot &slot, bool &swapChainValid) {
    const UpdateSettings settings = readUpdateSettings();
    applyRAMUploads(slot, settings.resolutionScale);
    // chooseImage takes this lock when the display is on. It comes back unlocked for a displayed
    // framebuffer; otherwise it is held until the first frame has been drawn from the target.
    std::unique_lock<std::mutex> presentTargetLock(setupRecord.sharedState->presentTargetMutex, std::defer_lock);
    ChosenImage image = chooseImage(slot, settings, presentTargetLock);
    createSwapChainFramebuffers();

    // 5. Each frame of the update, paced on the display's grid when presenting faster than the
    // game runs.
    const bool paced = settings.rate != 0 && settings.rate > settings.gameFrameRate;
    const int64_t period = paced ? 1000000000 / int64_t(settings.rate) : 0;
    if (!paced) {
        grid.point = 0;
    }
    for (uint32_t f = 0; f < image.frameCount; f++) {
        bool inBetween = false;
        const std::optional<uint32_t> newPresented = takeFrame(f, settings, image, inBetween);
        // An in-between frame ready too late for its point is left out: shown, it would push
        // the frames after it off the grid.
        const bool dropped = paced && inBetween && dropLateFrame(period);
        bool drawn = false;
        bool drawnGamePicture = false;
        uint32_t index = 0;
        // frameCount is tested again because takeFrame may just have cut it to f or less, in which
        // case there is no image for this pass.
        if (f < image.frameCount && swapChainValid && !dropped) {
            swapChainValid = setupRecord.swapChain->acquireTexture(acquireSemaphore.get(), &index);
            if (swapChainValid) {
                drawn = true;
                drawnGamePicture = recordFrame(slot, settings, image, index);
            }
        }
        // recordFrame has waited for the GPU, so the target is no longer being read and other
        // threads may change it.
        if (f == 0 && presentTargetLock.owns_lock()) {
            presentTargetLock.unlock();
        }
        // Runs for dropped and undrawn frames too, or the counters would stall. It comes before
        // pacePresent so that waiters are not held up by the sleep or the display.
        reportFrameShown(slot, settings, f, newPresented);
        if (drawn && swapChainValid) {
            pacePresent(slot, paced, period, index, drawnGamePicture, swapChainValid);
        }
    }
}

// 1. The settings of this update.
PresentQueue::UpdateSettings PresentQueue::readUpdateSettings() const {
    SharedRenderState &shared = *setupRecord.sharedState;
    UpdateSettings settings;
    {
        std::lock_guard lock(shared.mutex);
        settings.resolutionScale = {shared.resolutionScale[0], shared.resolutionScale[1]};
        settings.mode = shared.enhancementConfig.presentation.mode;
        settings.removeBlackBorders = shared.enhancementConfig.removeBlackBorders;
        settings.filtering = shared.userConfig.filtering;
        settings.gameFrameRate = shared.gameFrameRate.load(std::memory_order_relaxed);
        settings.rate = shared.targetRate;
    }
    {
        std::lock_guard lock(shared.targetMutex);
        settings.sampleCount = shared.renderTargetManager.sampleCount();
    }
    uint32_t pacingIndex = 0;
    {
        // The workload thread flips it under the pacing lock.
        std::lock_guard lock(shared.pacingMutex);
        pacingIndex = shared.pacingIndex;
    }
    settings.record = &shared.pacing[pacingIndex];
    return settings;
}

// 2. CPU writes into framebuffers.
void PresentQueue::applyRAMUploads(PresentSlot &slot, const ResolutionScale &resolutionScale) {
    SharedRenderState &shared = *setupRecord.sharedState;
    std::lock_guard uploads(ramUploadMutex);
    if (slot.ramUploads.empty()) {
        return;
    }
    // Taken while ramUploadMutex is held; code that needs both must keep this order. The worker
    // scope is declared after the two locks and so ends before them: the uploads are submitted and
    // finished on the GPU before another thread can touch the list or the targets.
    std::lock_guard targets(shared.presentTargetMutex);
    RenderWorkerScope scope(setupRecord.worker);
    std::unordered_set<RenderTarget *> resizedTargets;
    static const RangedByteBuffer noImages;
    shared.framebufferManager.prepareForPresent(setupRecord.worker, uploadPool, noImages, setupRecord.shaderLibrary, nullptr,
                                                slot.ramUploads, shared.renderTargetManager, resolutionScale, 0, 0, resizedTargets);
}

// 3. The image.
PresentQueue::ChosenImage PresentQueue::chooseImage(PresentSlot &slot, const UpdateSettings &settings,
                                                    std::unique_lock<std::mutex> &presentTargetLock) {
    // With the display off the default image is returned and the lock is left alone.
    if (!slot.vi.isDisplayEnabled()) {
        return {};
    }
    presentTargetLock.lock();
    FramebufferManager &framebuffers = setupRecord.sharedState->framebufferManager;
    Framebuffer *viFramebuffer = presentFromRdram ? nullptr : framebuffers.find(slot.vi.framebufferAddress());
    Framebuffer *chosen = viFramebuffer;
    // An early address replaces the VI's framebuffer only if a framebuffer exists there; otherwise
    // the VI's choice stands.
    if (slot.hasPresentEarlyAddress) {
        if (Framebuffer *early = framebuffers.find(slot.presentEarlyAddress)) {
            chosen = early;
        }
    }
    // Without a framebuffer at the VI's own address the picture comes from the slot's bytes, even
    // if the early address found one. presentFrame then unlocks after the first frame.
    if (viFramebuffer != nullptr && chosen != nullptr) {
        return chooseDrawnImage(slot, settings, *viFramebuffer, *chosen, presentTargetLock);
    }
    return {.target = drawRAMImage(slot)};
}

// 3.3 The framebuffer the VI shows, or the one that qualifies in its place.
PresentQueue::ChosenImage PresentQueue::chooseDrawnImage(const PresentSlot &slot, const UpdateSettings &settings,
                                                         const Framebuffer &viFramebuffer, Framebuffer &viChosen,
                                                         std::unique_lock<std::mutex> &presentTargetLock) {
    SharedRenderState &shared = *setupRecord.sharedState;
    FramebufferManager &framebuffers = shared.framebufferManager;
    Framebuffer *chosen = &viChosen;
    {
        std::lock_guard targets(shared.targetMutex);
        const bool matchHistory =
            settings.mode == EnhancementConfiguration::PresentationMode::SkipBuffering && !slot.hasPresentEarlyAddress;
        // The first address that qualifies wins, and displayed is cleared on those passed before
        // it. Say the list is B, A and the VI shows A: normally B is passed over and A is marked.
        // In SkipBuffering mode, if one of three history entries matches B in address, width,
        // pixel size and display area, B is marked and shown in place of A.
        for (uint32_t address : shared.presentAddresses) {
            Framebuffer *framebuffer = framebuffers.find(address);
            if (framebuffer == nullptr) {
                continue;
            }
            framebuffer->displayed = false;
            bool qualifies = framebuffer == chosen;
            if (!qualifies && matchHistory) {
                for (uint32_t e = 0; e < 3 && !qualifies; e++) {
                    const VIHistory::Entry &entry = viHistory.entry(e);
                    qualifies = entry.vi.framebufferAddress() == framebuffer->address && entry.width == framebuffer->width &&
                                entry.vi.imageSize() == framebuffer->siz && entry.vi.sameDisplayArea(slot.vi);
                }
                if (qualifies) {
                    chosen = framebuffer;
                }
            }
            if (qualifies) {
                framebuffer->displayed = true;
                break;
            }
        }
    }
    ChosenImage image;
    // A framebuffer that is not displayed keeps the single frame of the default, drawn straight
    // from its target.
    if (chosen->displayed) {
        image.frameCount = settings.record->total;
    }
    image.target = shared.renderTargetManager.get({chosen->address, chosen->width, chosen->siz, RenderTarget::Color}, true);
    // An empty target has nothing to show, so the frame falls back to a cleared window.
    if (image.target->isEmpty()) {
        image.target = nullptr;
    }
    image.gamePicture = image.target != nullptr && !chosen->standIn;
    // The changed region may sit in the target of another kind at the same address. It is copied
    // into the color target first, and the scope waits for that copy, so recordFrame can begin the
    // same command list again.
    if (image.target != nullptr && chosen->hasRAMChanges(RenderTarget::Color)) {
        RenderTarget *other =
            shared.renderTargetManager.get({chosen->address, chosen->width, chosen->siz, chosen->modifiedKind}, true);
        if (!other->isEmpty()) {
            RenderWorkerScope scope(setupRecord.worker);
            const FixedRect &region = chosen->modifiedRegion;
            image.target->copyFromTarget(setupRecord.worker, other, region.left(false), region.top(false),
                                         region.width(false, true), region.height(false, true), setupRecord.shaderLibrary);
        }
    }
    // Repeats of the same VI state are not pushed, as they would crowd out the older buffers that
    // the matching above looks for. The width stored is that of the VI's framebuffer, even if
    // another was chosen.
    if (!slot.rePresent && slot.vi.differs(viHistory.current().vi)) {
        viHistory.pushVI(slot.vi, viFramebuffer.width);
    }
    if (chosen->displayed) {
        // Interpolated frames are handed over through the pacing counters.
        presentTargetLock.unlock();
    }
    return image;
}

// 3.4 An image the renderer never drew.
RenderTarget *PresentQueue::drawRAMImage(const PresentSlot &slot) {
    RenderWorker *worker = setupRecord.worker;
    const ShaderLibrary *shaders = setupRecord.shaderLibrary;
    const VI::Rectangle view = slot.vi.viewRectangle();
    ramFramebuffer.address = slot.vi.framebufferAddress();
    ramFramebuffer.siz = slot.vi.imageSize();
    ramFramebuffer.width = view.width;
    ramFramebuffer.height = view.height;
    RenderTarget *target = setupRecord.sharedState->renderTargetManager.get(
        {ramFramebuffer.address, ramFramebuffer.width, ramFramebuffer.siz, RenderTarget::Color}, true);
    // The bytes are in the game's own resolution, so the target must not keep a scale from earlier
    // rendering; recordFrame passes these values on to the VI renderer.
    target->resolutionScale = {1.0f, 1.0f};
    target->downsampleMultiplier = 1;
    if (view.width > 0 && view.height > 0) {
        RenderWorkerScope scope(worker);
        target->resize(worker, view.width, view.height);
        ramFramebuffer.uploadRing.reset();
        target->clearColorTarget(worker);
        // Only the rows the slot's bytes hold.
        const uint32_t rowBytes = std::max(1u, ramFramebuffer.imageRowBytes(view.width));
        const uint32_t rows = uint32_t(std::min<size_t>(view.height, slot.ramImage.size() / rowBytes));
        FramebufferStorage *storage = rows == 0 ? nullptr
                                                : ramFramebuffer.uploadRAMChanges(worker, ramImagePool, RenderTarget::Color, 0,
                                                                                  slot.ramImage.data(), rows, shaders);
        if (storage != nullptr) {
            target->copyFromRAM(worker, *storage, view.width, rows, 0, shaders);
        }
    } else {
        target = nullptr;
    }
    // The pool's storage can be reused here because the scope above has already waited for the GPU
    // to finish reading it.
    ramImagePool.resetUsage();
    if (!slot.rePresent && slot.vi.differs(viHistory.current().vi)) {
        viHistory.pushVI(slot.vi, view.width);
    }
    return target;
}

// 4. Framebuffers over the swap chain's textures.
void PresentQueue::createSwapChainFramebuffers() {
    // Built on first use and kept until threadLoop empties the list after a resize.
    if (!swapChainFramebuffers.empty()) {
        return;
    }
    drenn::RenderSwapChain *swapChain = setupRecord.swapChain;
    for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
        const drenn::RenderTexture *attachments[] = {swapChain->getTexture(i)};
        swapChainFramebuffers.push_back(
            setupRecord.device->createFramebuffer({.colorAttachments = attachments, .colorAttachmentsCount = 1}));
    }
}

// 5.1-5.2 The frame's target.
std::optional<uint32_t> PresentQueue::takeFrame(uint32_t f, const UpdateSettings &settings, ChosenImage &image, bool &inBetween) {
    SharedRenderState &shared = *setupRecord.sharedState;
    FramePacingRecord &record = *settings.record;
    inBetween = false;
    // Without multisampling frame 0 is the image's own target and the interpolated ones start at f
    // = 1 with t = 0. With two or more samples frame 0 is taken from the interpolated targets as
    // well, so t equals f. For three frames that means t = 0, 1 in the first case and 0, 1, 2 in
    // the second.
    if (image.frameCount >= 2 && (f > 0 || settings.sampleCount >= 2)) {
        const uint32_t t = settings.sampleCount >= 2 ? f : f - 1;
        std::unique_lock pacingLock(shared.pacingMutex);
        // The wait ends when frame t is ready or when the workload finished after exactly t
        // frames. In the second case the update is cut to t frames and total is returned, which
        // reports it as complete.
        shared.pacingCondition.wait(pacingLock, [&] { return record.ready > t || (record.ready == t && record.finished); });
        if (record.ready > t) {
            // The targets are used as a ring: with four of them, frame 5 is in target 1. taken
            // stands one above presented while this frame is being drawn, and reportFrameShown
            // then raises presented to it.
            image.target = shared.frameTargets[t % shared.frameTargets.size()].get();
            record.taken = record.presented + 1;
            inBetween = true;
            return record.taken;
        }
        image.frameCount = t;
        image.target = nullptr;
        return record.total;
    }
    if (image.frameCount == 1) {
        return record.total;
    }
    // The first frame of a longer update is not an interpolated one, so the counters stay as they
    // are.
    return std::nullopt;
}

// Moves the grid on as pacePresent would, so the next frame is measured against a point still
// ahead. presentFrame still reports the dropped frame as presented.
bool PresentQueue::dropLateFrame(int64_t period) {
    const int64_t now = clock();
    if (!grid.missed(now, period)) {
        return false;
    }
    grid.point = grid.next(now, period);
    droppedFrames.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// 5.3 The frame's commands.
bool PresentQueue::recordFrame(const PresentSlot &slot, const UpdateSettings &settings, const ChosenImage &image, uint32_t index) {
    drenn::RenderSwapChain *swapChain = setupRecord.swapChain;
    RenderWorker *worker = setupRecord.worker;
    const ShaderLibrary *shaders = setupRecord.shaderLibrary;
    RenderTarget *target = image.target;
    drenn::RenderCommandList *list = worker->commandList.get();
    drenn::RenderTexture *swapTexture = swapChain->getTexture(index);
    list->begin();
    const RenderTextureBarrier toColor = {swapTexture, RenderTextureLayout::COLOR_WRITE};
    list->barriers(drenn::RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    drenn::RenderTexture *texture = nullptr;
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    if (target != nullptr) {
        // A supersampled target is reduced first: 1280 wide with a multiplier of 2 gives a texture
        // 640 wide. Others are resolved at their full size.
        if (target->downsampleMultiplier >= 2) {
            target->downsampleTarget(worker, shaders);
            texture = target->downsampledTexture.get();
            textureWidth = target->width / target->downsampleMultiplier;
            textureHeight = target->height / target->downsampleMultiplier;
        } else {
            target->resolveTarget(worker, shaders);
            texture = target->getResolvedTexture();
            textureWidth = target->width;
            textureHeight = target->height;
        }
    }
    VIRenderer::RenderParams params;
    if (texture != nullptr) {
        // Before the framebuffer: a barrier would end its pass.
        const RenderTextureBarrier toRead = {texture, RenderTextureLayout::SHADER_READ};
        list->barriers(drenn::RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        params.device = setupRecord.device;
        params.commandList = list;
        params.texture = texture;
        params.swapChain = swapChain;
        params.shaderLibrary = shaders;
        params.resolutionScale[0] = target->resolutionScale.x;
        params.resolutionScale[1] = target->resolutionScale.y;
        params.downsampleMultiplier = target->downsampleMultiplier;
        params.textureWidth = textureWidth;
        params.textureHeight = textureHeight;
        params.filtering = settings.filtering;
        params.vi = slot.vi;
        params.removeBlackBorders = settings.removeBlackBorders;
    }
    drenn::RenderFramebuffer *framebuffer = swapChainFramebuffers[index].get();
    list->setFramebuffer(framebuffer);
    // A picture over the whole window leaves nothing to clear.
    if (!VIRenderer::coversSwapChain(params)) {
        list->clearColor(0, drenn::RenderColor(0.0f, 0.0f, 0.0f, 0.0f));
    }
    if (texture != nullptr) {
        viRenderer->render(params);
    }
    const bool gamePicture = image.gamePicture && texture != nullptr;
    if (gamePicture) {
        count_game_picture_presented();
    }
    // The pointer is read once, so clearing the hook from another thread cannot come between the
    // test and the call. The hook draws over the picture, and the inspector over both.
    if (RenderHookDraw draw = get_render_hook_draw()) {
        draw(list, framebuffer);
    }
    // Held until the function returns, past the GPU wait, so the inspector cannot be replaced
    // while its commands are still running.
    std::unique_lock inspectorLock(inspectorMutex);
    if (inspector != nullptr) {
        inspector->draw(list);
    }
    const RenderTextureBarrier toPresent = {swapTexture, RenderTextureLayout::PRESENT};
    list->barriers(drenn::RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
    list->end();
    const drenn::RenderCommandList *lists[] = {list};
    drenn::RenderCommandSemaphore *waits[] = {acquireSemaphore.get()};
    drenn::RenderCommandSemaphore *signals[] = {renderSemaphores[index].get()};
    // The GPU waits for the acquired image and signals the semaphore that pacePresent hands to the
    // present. The fence wait that follows lets the next frame reuse the command list and
    // acquireSemaphore.
    worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker->commandFence.get());
    worker->wait();
    return gamePicture;
}

// 5.5-5.6
void PresentQueue::reportFrameShown(const PresentSlot &slot, const UpdateSettings &settings, uint32_t f,
                                    std::optional<uint32_t> newPresented) {
    SharedRenderState &shared = *setupRecord.sharedState;
    if (newPresented) {
        {
            std::lock_guard lock(shared.pacingMutex);
            settings.record->presented = *newPresented;
        }
        shared.pacingCondition.notify_all();
    }
    // The id is reported with the first frame, whose GPU work is done but whose present is still
    // to come.
    if (f == 0) {
        {
            std::lock_guard lock(presentedMutex);
            presentedId = slot.presentId;
        }
        presentedCondition.notify_all();
    }
}

// 5.7 Pacing and the present.
void PresentQueue::pacePresent(const PresentSlot &slot, bool paced, int64_t period, uint32_t index, bool gamePicture,
                               bool &swapChainValid) {
    drenn::RenderSwapChain *swapChain = setupRecord.swapChain;
    // Unpaced frames are measured from the time the slot was published; a zero there means no time
    // was taken, and nothing is logged.
    int64_t due = slot.publishTime;
    if (paced) {
        const int64_t now = clock();
        due = grid.next(now, period);
        if (due > now) {
            sleepUntil(due);
        }
        grid.point = due;
    }
    if (presentWaitSupported) {
        swapChain->wait();
    }
    if (due != 0) {
        // Logged after the sleep and the swap chain's wait, so it includes both. 2500000 ns late
        // is logged as 2.5 ms.
        presentLateness.logValue(double(clock() - due) * 1e-6);
    }
    drenn::RenderCommandSemaphore *waits[] = {renderSemaphores[index].get()};
    if (gamePicture && firstGamePictureTime.load(std::memory_order_relaxed) == 0) {
        firstGamePictureTime.store(clock(), std::memory_order_relaxed);
    }
    // A failed present ends drawing for the rest of this update and makes threadLoop resize the
    // chain at the next slot.
    swapChainValid = swapChain->present(index, waits, 1);
    presentTimer.logAndRestart();
}

} // namespace Tolvo
