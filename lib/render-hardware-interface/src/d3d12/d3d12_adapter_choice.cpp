/*
 * Decides which adapter to use as candidates are offered one by one, and gathers supported sample
 * counts into a mask. Both work on plain values and a callback, so neither calls Direct3D itself.
 */
#include "d3d12/d3d12_adapter_choice.h"

namespace drenn {

D3D12AdapterChoice::Decision D3D12AdapterChoice::offer(const std::string& name, uint64_t dedicatedVideoMemory) {
    const bool preferred = name == preferredName;
    // The first candidate is taken even with no dedicated memory, because taken is still false.
    // Offers of 4, 8 and 8 GB without a name match give TAKE, TAKE and SKIP.
    if (taken && !preferred && dedicatedVideoMemory <= takenMemory) return Decision::SKIP;
    taken = true;
    takenMemory = dedicatedVideoMemory;
    return preferred ? Decision::TAKE_AND_STOP : Decision::TAKE;
}

RenderSampleCounts d3d12SampleCounts(const std::function<bool(uint32_t, uint32_t&)>& query) {
    RenderSampleCounts counts = 0;
    // Tries 1, 2, 4 and so on up to 64, and each count is also its own bit in the result.
    for (uint32_t count = 1; count <= 64; count *= 2) {
        uint32_t levels = 0;
        if (query(count, levels) && levels > 0) counts |= count;
    }
    return counts;
}

} // namespace drenn
