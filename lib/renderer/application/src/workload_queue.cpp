#include "tolvo/workload_queue.h"

namespace Tolvo {

WorkloadQueue::WorkloadQueue() {
    for (Workload &workload : workloads) {
        workload.reset();
    }
}

void WorkloadQueue::advanceWrite() {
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

void WorkloadQueue::rewindWrite() {
    {
        std::lock_guard lock(ringMutex);
        readCursor = newestSlot();
    }
    ringCondition.notify_all();
}

void WorkloadQueue::waitForIdle() {
    std::lock_guard lock(processingMutex);
}

void WorkloadQueue::waitForProcessed(uint64_t id) {
    std::unique_lock lock(processedMutex);
    processedCondition.wait(lock, [&] { return processedWorkloadId >= id || !running.load(); });
}

} // namespace Tolvo
