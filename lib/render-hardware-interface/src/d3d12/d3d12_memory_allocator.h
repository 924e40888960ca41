#pragma once
// The memory allocator of the device: resources outside pools are committed (each with its own
// implicit heap, not zeroed); resources of a pool are placed in the pool's heap blocks, best fit
// in units of the default placement alignment. On a device of resource-heap tier 1 a pool keeps
// blocks of each kind of resource apart (d3d12PlacementHeapFlags). Multisampled textures are
// always committed.
#include "d3d12/d3d12_common.h"
#include "d3d12/d3d12_range_allocator.h"

#include <memory>
#include <mutex>
#include <vector>

namespace drenn {

class D3D12MemoryPool;

struct D3D12AllocationDesc {
    bool committed = false;
    D3D12_HEAP_TYPE heapType = D3D12_HEAP_TYPE_DEFAULT;
    D3D12MemoryPool* pool = nullptr;  // null: the default pools
};

// The memory a resource was placed in; returns it to its pool on destruction.
struct D3D12Allocation {
    D3D12MemoryPool* pool = nullptr;  // null for committed resources
    uint32_t block = 0;
    uint32_t firstUnit = 0;
    uint32_t unitCount = 0;

    ~D3D12Allocation();
};

struct D3D12MemoryPoolDesc {
    D3D12_HEAP_PROPERTIES heapProperties = {};
    D3D12_HEAP_FLAGS heapFlags = D3D12_HEAP_FLAG_NONE;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;  // 0: no limit
    bool linearAlgorithm = false;
};

class D3D12MemoryPool {
public:
    static constexpr uint64_t UnitSize = D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT;
    static constexpr uint64_t DefaultBlockSize = 64ull << 20;

    D3D12MemoryPool(ID3D12Device* device, const D3D12MemoryPoolDesc& desc, bool resourceHeapTier1);
    ~D3D12MemoryPool();
    // Creates the minimum number of blocks, for each kind of block the pool keeps.
    HRESULT initialize();
    // A placed resource in one of the blocks, a new block when none has room.
    HRESULT createResource(const D3D12_RESOURCE_DESC& resourceDesc, D3D12_RESOURCE_STATES initialState,
                           const D3D12_CLEAR_VALUE* clearValue, std::unique_ptr<D3D12Allocation>& allocation,
                           ID3D12Resource** resource);
    void release(const D3D12Allocation& allocation);
    const D3D12MemoryPoolDesc& getDesc() const { return desc; }

private:
    struct Block {
        ID3D12Heap* heap = nullptr;
        D3D12_HEAP_FLAGS flags = D3D12_HEAP_FLAG_NONE;
        std::unique_ptr<D3D12RangeAllocator> units;
    };
    HRESULT addBlock(uint64_t size, D3D12_HEAP_FLAGS flags);

    ID3D12Device* device = nullptr;
    D3D12MemoryPoolDesc desc;
    bool resourceHeapTier1 = false;
    std::mutex mutex;
    std::vector<Block> blocks;
};

class D3D12MemoryAllocator {
public:
    explicit D3D12MemoryAllocator(ID3D12Device* device);
    HRESULT createResource(const D3D12AllocationDesc& allocationDesc, const D3D12_RESOURCE_DESC& resourceDesc,
                           D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE* clearValue,
                           std::unique_ptr<D3D12Allocation>& allocation, ID3D12Resource** resource);
    HRESULT createPool(const D3D12MemoryPoolDesc& poolDesc, std::unique_ptr<D3D12MemoryPool>& pool);

private:
    ID3D12Device* device = nullptr;
    bool resourceHeapTier1 = true;
};

} // namespace drenn
