#pragma once

// The frames on their way from the graphics thread to the workload thread, in the shared slot
// ring; the consumer reports the id of each workload it processed in processedWorkloadId.

#include "tolvo/slot_ring.h"
#include "tolvo/workload.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Tolvo {

class WorkloadQueue : public SlotRing {
public:
    WorkloadQueue();

    Workload &writeSlot() { return workloads[writeCursor]; }
    // Returns once the workload of this id was processed, or the consumer stopped.
    void waitForProcessed(uint64_t id);

    std::array<Workload, SlotCount> workloads;
    uint64_t processedWorkloadId = 0;
    std::mutex processedMutex;
    std::condition_variable processedCondition;
};

} // namespace Tolvo
