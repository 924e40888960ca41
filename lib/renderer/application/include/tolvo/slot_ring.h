#pragma once

// The hand-over ring of four slots that the workload and present queues share. The producer
// fills the slot at the write cursor and publishes it with advanceWrite; the consumer takes slots
// from the read cursor under ringMutex, holds processingMutex while it works on one, then gives
// it back with releaseSlot.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Tolvo {

class SlotRing {
public:
    static constexpr uint32_t SlotCount = 4;

    // Publishes the slot at the write cursor; waits while the ring holds no free slot.
    void advanceWrite();
    // The consumer gives back the oldest slot it took.
    void releaseSlot();
    // The consumer takes the newest published slot once more.
    void rewindWrite();
    uint32_t newestSlot() const { return (writeCursor + SlotCount - 1) % SlotCount; }
    // Returns once the consumer is between slots.
    void waitForIdle();

    uint32_t readCursor = 0;
    // Only the producer's thread moves it.
    uint32_t writeCursor = 0;
    uint32_t releasedCursor = SlotCount - 1;
    std::mutex ringMutex;
    std::condition_variable ringCondition;
    // Signalled when a slot is given back; the producer waits on it while the ring is full.
    std::condition_variable releasedCondition;
    std::mutex processingMutex;
    std::atomic<bool> running{true};
};

} // namespace Tolvo
