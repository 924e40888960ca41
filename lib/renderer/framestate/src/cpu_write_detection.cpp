// After a frame rendered into RDRAM: framebuffers the game's CPU wrote since are uploaded before
// the next display list uses them, and those it mostly rewrote are forgotten.

#include "tolvo/state.h"

#include "tolvo/render_worker.h"
#include "tolvo/workload_queue.h"

namespace Tolvo {

void State::checkFramebufferChanges() {
    // Until every write-back reached RDRAM the comparison would see stale images; a later list compares.
    if (!compareWithRDRAM || !framebufferManager.readbacksReady()) {
        return;
    }
    Workload &workload = currentWorkload();
    const RDRAMSpan span = rdramSpan();
    framebufferManager.storeRAMImages(workload.ramImages, span, workload.currentPairIndex());
    framebufferManager.findChangedInRAM(span, changedFramebuffers, true);
    if (!changedFramebuffers.empty() && setupRecord.worker != nullptr) {
        RenderWorkerScope scope(setupRecord.worker);
        framebufferManager.uploadChangedFramebuffers(setupRecord.worker, changedFramebuffers, workload.storagePool, span, true,
                                                     framebufferOperations, ramChangeAddresses, setupRecord.shaderLibrary);
    }
    framebufferManager.removeFramebuffers(ramChangeAddresses);
    compareWithRDRAM = false;
}

} // namespace Tolvo
