#pragma once
// Best-fit allocator of contiguous ranges of [0, size): descriptor heaps hand out descriptor
// ranges with it, memory pools blocks of placement units.
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace drenn {

class D3D12RangeAllocator {
public:
    static constexpr uint32_t Invalid = 0xFFFFFFFFu;

    // size 0: nothing can ever be allocated.
    explicit D3D12RangeAllocator(uint32_t size = 0);
    // The first of count contiguous units: the shortest free range that fits (the one recorded
    // first among equals), or Invalid.
    uint32_t allocate(uint32_t count);
    // Returns a range; it is merged with the free ranges it touches.
    void release(uint32_t offset, uint32_t count);
    uint32_t getFreeCount() const;
    // {offset, length} of every free range, by offset.
    std::vector<std::pair<uint32_t, uint32_t>> freeRanges() const;

private:
    struct FreeRange;
    using ByOffset = std::map<uint32_t, FreeRange>;
    using BySize = std::multimap<uint32_t, ByOffset::iterator>;
    struct FreeRange {
        uint32_t length;
        BySize::iterator bySize;
    };

    void record(uint32_t offset, uint32_t length);
    void erase(ByOffset::iterator range);

    mutable std::mutex mutex;
    uint32_t freeCount = 0;
    ByOffset rangesByOffset;
    BySize rangesBySize;
};

} // namespace drenn
