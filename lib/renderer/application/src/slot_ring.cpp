#include "tolvo/slot_ring.h"

namespace Tolvo {

void SlotRing::advanceWrite() {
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

void SlotRing::rewindWrite() {
    {
        std::lock_guard lock(ringMutex);
        readCursor = newestSlot();
    }
    ringCondition.notify_all();
}

void SlotRing::waitForIdle() {
    std::lock_guard lock(processingMutex);
}

} // namespace Tolvo
