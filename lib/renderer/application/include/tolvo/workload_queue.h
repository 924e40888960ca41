#pragma once

// The frames on their way from the graphics thread to the workload thread. This form holds the
// four slots and the write cursor; the State fills the slot at the cursor.

#include "tolvo/workload.h"

#include <array>
#include <cstdint>

namespace Tolvo {

struct WorkloadQueue {
    static constexpr uint32_t SlotCount = 4;

    std::array<Workload, SlotCount> workloads;
    uint32_t writeCursor = 0;

    Workload &writeSlot() { return workloads[writeCursor]; }
};

} // namespace Tolvo
