#include "tolvo/slot_ring.h"

namespace Tolvo {

void SlotRing::advanceWrite() {
    const uint32_t next = (writeCursor + 1) % SlotCount;
    {
        // A spin here would keep taking ringMutex from the consumer that is to free the slot.
        std::unique_lock lock(ringMutex);
        releasedCondition.wait(lock, [&] { return next != releasedCursor; });
        writeCursor = next;
    }
    ringCondition.notify_all();
}

void SlotRing::releaseSlot() {
    {
        std::lock_guard lock(ringMutex);
        releasedCursor = (releasedCursor + 1) % SlotCount;
    }
    releasedCondition.notify_all();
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
