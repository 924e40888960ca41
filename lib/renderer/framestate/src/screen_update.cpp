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

void State::updateScreen(const VI &vi, bool presentEarly) {
    WorkloadQueue &workloads = *setupRecord.workloadQueue;
    PresentQueue &presents = *setupRecord.presentQueue;
    if (!presentEarly && debugger.paused) {
        if (userConfig().developerMode) {
            renderInspectorWindow(workloads.workloads[workloads.newestSlot()]);
        }
        workloads.waitForProcessed(workloadCount);
        presents.waitForPresentId(presentCount);
        workloads.waitForIdle();
        presents.waitForIdle();
        setWorkloadIdentity(workloads.workloads[workloads.newestSlot()], true);
        PresentSlot &newest = presents.slots[presents.newestSlot()];
        presentCount++;
        newest.presentId = presentCount;
        newest.workloadId = workloadCount;
        newest.waitWorkloadId = workloadCount;
        newest.rePresent = true;
        newest.presentEarlyAddress = debugger.viewedImageAddress;
        newest.hasPresentEarlyAddress = debugger.viewFramebuffer >= 0;
        workloads.rewindWrite();
        presents.rewindWrite();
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
    const uint32_t address = vi.framebufferAddress();
    const VI::Rectangle rect = vi.viewRectangle();
    const uint8_t siz = vi.imageSize();
    const bool enabled = vi.isDisplayEnabled();
    bool changed = false;
    if (!presentEarly) {
        changed = vi.differs(lastVI);
        lastVI = vi;
        if (enabled && changed) {
            viChangedTimer.logAndRestart();
            viHistory.pushVI(vi, rect.width);
            viHistory.pushFrameDuration(viTicksSinceChange + 1);
            viTicksSinceChange = 0;
            uint32_t key = address;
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
            if (!known) {
                viFramebuffers[viFramebufferIndex] = {key, rect.width, siz, 0};
                viFramebufferIndex = (viFramebufferIndex + 1) % 8;
            }
        } else if (enabled) {
            viTicksSinceChange++;
        }
        if (earlyMode) {
            return;
        }
    }

    updateScreenTimer.start();
    const RDRAMSpan span = rdramSpan();
    bool picked = false;
    Framebuffer *shown = enabled ? framebufferManager.find(address) : nullptr;
    if (shown != nullptr && shown->width == rect.width && shown->siz == siz && setupRecord.worker != nullptr) {
        const uint64_t hash = hashRAMImage(span, shown->address, shown->imageBytes);
        if (hash != shown->ramHash) {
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
            if (slot.ramUploads.empty() || slot.ramUploads.front().kind != FramebufferOperation::CopyRAMImage) {
                slot.ramUploads.clear();
            } else {
                shown->ramHash = hash;
                picked = true;
            }
        }
    }

    bool ramChanged = false;
    if (siz > 1) {
        const uint64_t bytes = uint64_t(rect.height) * (uint64_t(rect.width) << (siz - 1));
        slot.ramImage.resize(size_t(bytes));
        // The origin is the game's: whatever lies past the end of RDRAM reads as 0.
        span.read(address, slot.ramImage.data(), uint32_t(bytes));
        const uint64_t hash = XXH3_64bits(slot.ramImage.data(), slot.ramImage.size());
        ramChanged = hash != lastRAMImageHash;
        lastRAMImageHash = hash;
    }

    if (presentEarly || changed || picked || ramChanged) {
        slot.vi = vi;
        presentCount++;
        slot.presentId = presentCount;
        slot.workloadId = workloadCount;
        slot.waitWorkloadId = workloadCount;
        slot.rePresent = false;
        slot.presentEarlyAddress = debugger.viewedImageAddress;
        slot.hasPresentEarlyAddress = debugger.viewFramebuffer >= 0;
        presents.advanceWrite();
        if (!presentEarly && !changed && !picked) {
            viHistory.pushFrameDuration(viTicksSinceChange);
            viTicksSinceChange = 0;
        }
    }
    updateScreenTimer.end();
}

} // namespace Tolvo
