// Once per VI tick: the VI history, the framebuffer the VI shows, pixels the CPU drew into it,
// and the present request for the present thread.

#include "tolvo/state.h"

#include "tolvo/configuration.h"
#include "tolvo/present_queue.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/workload_queue.h"

#include <xxhash.h>

#include <unordered_set>

namespace Tolvo {

namespace {

// The present's id, the workload it shows and waits for, and the image the inspector views.
void stampPresent(PresentSlot &slot, uint64_t presentId, uint64_t workloadId, const Debugger &debugger, bool rePresent) {
    slot.presentId = presentId;
    slot.workloadId = workloadId;
    slot.waitWorkloadId = workloadId;
    slot.rePresent = rePresent;
    slot.presentEarlyAddress = debugger.viewedImageAddress;
    // A negative viewFramebuffer means no framebuffer is being viewed, so the flag is false and
    // the address stored just above carries no meaning.
    slot.hasPresentEarlyAddress = debugger.viewFramebuffer >= 0;
}

} // namespace

// While paused the newest workload and present are shown again, with the inspector's view.
void State::rePresentWhilePaused() {
    WorkloadQueue &workloads = *setupRecord.workloadQueue;
    PresentQueue &presents = *setupRecord.presentQueue;
    if (userConfig().developerMode) {
        renderInspectorWindow(workloads.workloads[workloads.newestSlot()]);
    }
    // The last workload and present must be finished and both threads idle before the newest slots
    // are written again, or a thread could read a slot while it changes.
    workloads.waitForProcessed(workloadCount);
    presents.waitForPresentId(presentCount);
    workloads.waitForIdle();
    presents.waitForIdle();
    // Raises workloadCount, so it has to run before stampPresent, which passes the new count as
    // the workload to wait for.
    setWorkloadIdentity(workloads.workloads[workloads.newestSlot()], true);
    presentCount++;
    stampPresent(presents.slots[presents.newestSlot()], presentCount, workloadCount, debugger, true);
    workloads.rewindWrite();
    presents.rewindWrite();
}

// Returns whether the VI differs from the last one, even with the display off. firstShown is
// written only for an enabled, changed VI, so the caller must set it beforehand.
bool State::recordVIChange(const VI &vi, const VI::Rectangle &rect, bool &firstShown) {
    const uint32_t address = vi.framebufferAddress();
    const uint8_t siz = vi.imageSize();
    const bool enabled = vi.isDisplayEnabled();
    const bool changed = vi.differs(lastVI);
    lastVI = vi;
    if (enabled && changed) {
        // A frame drawn into an image the VI had not shown could not be presented early.
        firstShown = framebufferManager.find(address) != nullptr;
        // The new VI is pushed into the history only after this loop; pushed earlier, it would
        // match itself and firstShown would always be false.
        for (uint32_t e = 0; e < 3; e++) {
            const VIHistory::Entry &entry = viHistory.entry(e);
            firstShown = firstShown && !(entry.vi.framebufferAddress() == address && entry.width == rect.width &&
                                         entry.vi.imageSize() == siz);
        }
        viChangedTimer.logAndRestart();
        viHistory.pushVI(vi, rect.width);
        // The tick of the change belongs to the frame that ends: after two unchanged ticks the
        // duration is 2 + 1 = 3.
        viHistory.pushFrameDuration(viTicksSinceChange + 1);
        viTicksSinceChange = 0;
        uint32_t key = address;
        // The list is keyed by the raw origin only when no framebuffer is known at the computed
        // address and the one at the origin has the same width and pixel size.
        if (address != vi.origin && framebufferManager.find(address) == nullptr) {
            const Framebuffer *atOrigin = framebufferManager.find(vi.origin);
            if (atOrigin != nullptr && atOrigin->width == rect.width && atOrigin->siz == siz) {
                key = vi.origin;
            }
        }
        bool known = false;
        for (const VIFramebuffer &entry : viFramebuffers) {
            known = known || (entry.address == key && entry.width == rect.width && entry.siz == siz);
        }
        // Eight entries are kept without duplicates; a ninth distinct image overwrites the oldest.
        // setWorkloadIdentity searches them for what a workload drew.
        if (!known) {
            viFramebuffers[viFramebufferIndex] = {key, rect.width, siz, 0};
            viFramebufferIndex = (viFramebufferIndex + 1) % 8;
        }
    } else if (enabled) {
        viTicksSinceChange++;
    }
    return changed;
}

// Ends a frame that no VI change marks. It adds no 1, unlike recordVIChange: at a VI tick the
// current tick has already been counted, and at an early present there is none to count.
void State::endGameFrame() {
    viHistory.pushFrameDuration(viTicksSinceChange);
    viTicksSinceChange = 0;
}

bool State::uploadShownFramebuffer(const VI &vi, const VI::Rectangle &rect, const RDRAMSpan &span, PresentSlot &slot) {
    Framebuffer *shown = vi.isDisplayEnabled() ? framebufferManager.find(vi.framebufferAddress()) : nullptr;
    if (shown == nullptr || shown->width != rect.width || shown->siz != vi.imageSize() || setupRecord.worker == nullptr) {
        return false;
    }
    // The hash of the image's bytes in RAM is compared with the one stored for the framebuffer;
    // equal hashes mean there is nothing to upload.
    const uint64_t hash = hashRAMImage(span, shown->address, shown->imageBytes);
    if (hash == shown->ramHash) {
        return false;
    }
    PresentQueue &presents = *setupRecord.presentQueue;
    RenderWorkerScope scope(setupRecord.worker);
    std::lock_guard lock(presents.ramUploadMutex);
    std::vector<uint32_t> unusedForget;
    framebufferManager.uploadChangedFramebuffers(setupRecord.worker, {shown}, presents.uploadPool, span, false, slot.ramUploads,
                                                 unusedForget, setupRecord.shaderLibrary);
    static thread_local std::unordered_set<RenderTarget *> resizedTargets;
    resizedTargets.clear();
    static const RangedByteBuffer noSnapshots;
    framebufferManager.prepareForPresent(setupRecord.worker, presents.uploadPool, noSnapshots, setupRecord.shaderLibrary,
                                         textureCache(), slot.ramUploads, renderTargetManager, ResolutionScale{}, 0, frameCounter,
                                         resizedTargets);
    // Only a list that starts with a copy of the RAM image counts as picked up. Otherwise it is
    // emptied and ramHash stays as it was, so the next call tries again.
    if (slot.ramUploads.empty() || slot.ramUploads.front().kind != FramebufferOperation::CopyRAMImage) {
        slot.ramUploads.clear();
        return false;
    }
    shown->ramHash = hash;
    return true;
}

bool State::readRAMImage(const VI &vi, const VI::Rectangle &rect, const RDRAMSpan &span, PresentSlot &slot) {
    const uint8_t siz = vi.imageSize();
    // Sizes 0 and 1 leave the slot's image empty and the last hash untouched.
    if (siz <= 1) {
        return false;
    }
    // Size 2 takes 2 bytes per pixel and size 3 takes 4: 320 by 240 at size 2 gives 240 * (320 <<
    // 1) = 153600 bytes.
    const uint64_t bytes = uint64_t(rect.height) * (uint64_t(rect.width) << (siz - 1));
    slot.ramImage.resize(size_t(bytes));
    // The origin is the game's: whatever lies past the end of RDRAM reads as 0.
    span.read(vi.framebufferAddress(), slot.ramImage.data(), uint32_t(bytes));
    const uint64_t hash = XXH3_64bits(slot.ramImage.data(), slot.ramImage.size());
    const bool ramChanged = hash != lastRAMImageHash;
    lastRAMImageHash = hash;
    return ramChanged;
}

void State::updateScreen(const VI &vi, bool presentEarly) {
    PresentQueue &presents = *setupRecord.presentQueue;
    if (!presentEarly && debugger.paused) {
        rePresentWhilePaused();
        // The inspector drawn by the call above can end the pause, in which case this tick goes on
        // as usual.
        if (debugger.paused) {
            return;
        }
    }

    PresentSlot &slot = presents.writeSlot();
    {
        std::lock_guard lock(presents.ramUploadMutex);
        slot.ramUploads.clear();
    }
    slot.ramImage.clear();
    const bool earlyMode = !presents.presentFromRdram.load() &&
                           enhancementConfig().presentation.mode == EnhancementConfiguration::PresentationMode::PresentEarly;
    const VI::Rectangle rect = vi.viewRectangle();
    bool changed = false;
    if (!presentEarly) {
        bool firstShown = false;
        changed = recordVIChange(vi, rect, firstShown);
        // In early mode fullSync has already presented frames drawn into recently shown images, so
        // a VI tick presents only an image seen for the first time. The VI change is recorded
        // before this return.
        if (earlyMode && !firstShown) {
            return;
        }
    } else if (!vi.differs(lastVI)) {
        // Drawn into the image on screen, the frame ends at its hand-over: no change of the VI
        // marks it.
        endGameFrame();
    }

    updateScreenTimer.start();
    const RDRAMSpan span = rdramSpan();
    const bool picked = uploadShownFramebuffer(vi, rect, span, slot);
    // Runs whatever the upload found, so that lastRAMImageHash follows RAM on each tick that gets
    // here.
    const bool ramChanged = readRAMImage(vi, rect, span, slot);
    // If nothing changed, the slot is not advanced and no id is used up; the next call fills the
    // same slot again.
    if (presentEarly || changed || picked || ramChanged) {
        slot.vi = vi;
        presentCount++;
        stampPresent(slot, presentCount, workloadCount, debugger, false);
        presents.advanceWrite();
        // Only the pixels in RAM changed, so the game redrew the image in place and its frame ends
        // here; for a changed VI recordVIChange has already stored the duration.
        if (!presentEarly && !changed && !picked) {
            endGameFrame();
        }
    }
    updateScreenTimer.end();
}

} // namespace Tolvo
