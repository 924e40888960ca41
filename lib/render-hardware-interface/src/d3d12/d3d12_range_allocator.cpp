/*
 * Hands out contiguous ranges by best fit and merges them again on release. Every free range sits
 * in two maps, by offset for finding neighbours and by length for finding a fit, and each entry
 * holds an iterator to the other. The public methods take the mutex; record and erase do not, so
 * they must be called with it held.
 */
#include "d3d12/d3d12_range_allocator.h"

namespace drenn {

D3D12RangeAllocator::D3D12RangeAllocator(uint32_t size) : freeCount(size) {
    if (size > 0) record(0, size);
}

void D3D12RangeAllocator::record(uint32_t offset, uint32_t length) {
    const auto range = rangesByOffset.emplace(offset, FreeRange{length, {}}).first;
    // upper_bound keeps ranges of equal length in the order they were recorded.
    range->second.bySize = rangesBySize.insert(rangesBySize.upper_bound(length), {length, range});
}

void D3D12RangeAllocator::erase(ByOffset::iterator range) {
    rangesBySize.erase(range->second.bySize);
    rangesByOffset.erase(range);
}

uint32_t D3D12RangeAllocator::allocate(uint32_t count) {
    std::lock_guard lock(mutex);
    if (count == 0 || freeCount < count) return Invalid;
    const auto fit = rangesBySize.lower_bound(count);
    // The total can suffice while no single range does: with two free ranges of 5, a request for 8
    // ends here.
    if (fit == rangesBySize.end()) return Invalid;
    const uint32_t offset = fit->second->first;
    const uint32_t length = fit->first;
    erase(fit->second);
    // The tail goes back as a free range: taking 30 from [0, 100) returns 0 and records offset 30,
    // length 70.
    if (length > count) record(offset + count, length - count);
    freeCount -= count;
    return offset;
}

void D3D12RangeAllocator::release(uint32_t offset, uint32_t count) {
    if (count == 0) return;
    std::lock_guard lock(mutex);
    freeCount += count;
    uint32_t start = offset;
    uint32_t length = count;
    // With [0, 10) and [20, 25) free, releasing 10 units at 10 finds 20 as after and 0 as before.
    // Both touch, so one range of 25 at 0 is recorded. Erasing before leaves the iterator after
    // valid, as map erasure affects only the erased element.
    const auto after = rangesByOffset.upper_bound(offset);
    if (after != rangesByOffset.begin()) {
        const auto before = std::prev(after);
        if (before->first + before->second.length == offset) {
            start = before->first;
            length += before->second.length;
            erase(before);
        }
    }
    if (after != rangesByOffset.end() && after->first == offset + count) {
        length += after->second.length;
        erase(after);
    }
    record(start, length);
}

uint32_t D3D12RangeAllocator::getFreeCount() const {
    std::lock_guard lock(mutex);
    return freeCount;
}

std::vector<std::pair<uint32_t, uint32_t>> D3D12RangeAllocator::freeRanges() const {
    std::lock_guard lock(mutex);
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (const auto& [offset, range] : rangesByOffset) ranges.emplace_back(offset, range.length);
    return ranges;
}

} // namespace drenn
