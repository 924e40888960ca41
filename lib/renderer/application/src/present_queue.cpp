#include "tolvo/present_queue.h"

namespace Tolvo {

void PresentQueue::advanceWrite() {
    if (timingEnabled) {
        slots[writeCursor].publishTime = clock();
    }
    const uint32_t next = (writeCursor + 1) % SlotCount;
    for (;;) {
        std::unique_lock lock(ringMutex);
        if (next != releasedCursor) {
            writeCursor = next;
            break;
        }
    }
    ringCondition.notify_all();
}

void PresentQueue::rewindWrite() {
    {
        std::lock_guard lock(ringMutex);
        readCursor = newestSlot();
    }
    ringCondition.notify_all();
}

void PresentQueue::waitForIdle() {
    std::lock_guard lock(processingMutex);
}

void PresentQueue::waitForPresentId(uint64_t id) {
    std::unique_lock lock(presentedMutex);
    presentedCondition.wait(lock, [&] { return presentedId >= id || !running.load(); });
}

} // namespace Tolvo
