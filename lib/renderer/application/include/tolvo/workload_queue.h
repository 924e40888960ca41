#pragma once

// The frames on their way from the graphics thread to the workload thread: a ring of four
// workload slots. The producer fills the slot at the write cursor and publishes it with
// advanceWrite; the consumer takes slots from the read cursor under ringMutex, holds
// processingMutex while it works on one, then gives it back by advancing the released cursor and
// reports its id in processedWorkloadId.

#include "tolvo/workload.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Tolvo {

class WorkloadQueue {
public:
    static constexpr uint32_t SlotCount = 4;

    WorkloadQueue();

    Workload &writeSlot() { return workloads[writeCursor]; }
    // Publishes the slot at the write cursor; spins while the ring holds no free slot.
    void advanceWrite();
    // The consumer takes the newest published slot once more.
    void rewindWrite();
    uint32_t newestSlot() const { return (writeCursor + SlotCount - 1) % SlotCount; }
    // Returns once the consumer is between slots.
    void waitForIdle();
    // Returns once the workload of this id was processed, or the consumer stopped.
    void waitForProcessed(uint64_t id);

    std::array<Workload, SlotCount> workloads;
    uint32_t readCursor = 0;
    // Only the producer's thread moves it.
    uint32_t writeCursor = 0;
    uint32_t releasedCursor = SlotCount - 1;
    std::mutex ringMutex;
    std::condition_variable ringCondition;
    uint64_t processedWorkloadId = 0;
    std::mutex processedMutex;
    std::condition_variable processedCondition;
    std::mutex processingMutex;
    std::atomic<bool> running{true};
};

} // namespace Tolvo
