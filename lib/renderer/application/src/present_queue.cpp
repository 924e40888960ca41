#include "tolvo/present_queue.h"

namespace Tolvo {

void PresentQueue::advanceWrite() {
    if (timingEnabled) {
        slots[writeCursor].publishTime = clock();
    }
    SlotRing::advanceWrite();
}

void PresentQueue::waitForPresentId(uint64_t id) {
    std::unique_lock lock(presentedMutex);
    presentedCondition.wait(lock, [&] { return presentedId >= id || !running.load(); });
}

} // namespace Tolvo
