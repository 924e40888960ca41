#pragma once

// Screen updates on their way from the graphics thread to the present thread: the shared slot
// ring of four present slots. The producer prepares
// the slot at the write cursor (its RAM uploads under ramUploadMutex) and publishes it with
// advanceWrite; the consumer reports the id of each update shown in presentedId.

#include "tolvo/framebuffer_manager.h"
#include "tolvo/framebuffer_storage.h"
#include "tolvo/slot_ring.h"
#include "tolvo/steady_clock.h"
#include "tolvo/video_interface.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Tolvo {

struct PresentSlot {
    VI vi;
    // The shown framebuffer's bytes from RDRAM, console byte order.
    std::vector<uint8_t> ramImage;
    // CPU writes to apply to render targets before presenting.
    std::vector<FramebufferOperation> ramUploads;
    // The framebuffer the debugger chose to view.
    uint32_t presentEarlyAddress = 0;
    bool hasPresentEarlyAddress = false;
    // Rewritten in place for a repeated present.
    bool rePresent = false;
    uint64_t presentId = 0;
    uint64_t workloadId = 0;
    uint64_t waitWorkloadId = 0;
    // Steady-clock time of the hand-over, while timing is on.
    int64_t publishTime = 0;
};

class PresentQueue : public SlotRing {
public:
    explicit PresentQueue(SteadyClock clock = steadyClockNs) : clock(clock) {}

    PresentSlot &writeSlot() { return slots[writeCursor]; }
    // Stamps the slot's hand-over time while timing is on, then publishes it.
    void advanceWrite();
    // Returns once the update of this id was shown (or skipped), or the consumer stopped.
    void waitForPresentId(uint64_t id);

    std::array<PresentSlot, SlotCount> slots;
    uint64_t presentedId = 0;
    std::mutex presentedMutex;
    std::condition_variable presentedCondition;
    // Guards the slots' ramUploads and uploadPool.
    std::mutex ramUploadMutex;
    FramebufferStoragePool uploadPool;
    // Debug toggle: the present shows framebuffers from their RDRAM bytes, and the full sync does
    // not present early.
    std::atomic<bool> presentFromRdram{false};
    // Stamps each published slot with the time of its hand-over.
    bool timingEnabled = false;

private:
    SteadyClock clock;
};

} // namespace Tolvo
