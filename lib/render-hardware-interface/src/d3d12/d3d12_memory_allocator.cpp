/*
 * Creates D3D12 resources, either committed with a heap of their own or placed in heap blocks
 * shared by a pool. A pool counts memory in units of 64 KiB, and each block has a range allocator
 * that tracks its free units. The D3D12Allocation returned with a placed resource remembers its
 * block and units and gives them back when destroyed. One mutex per pool guards the block list and
 * its range allocators, so resources can be created and released from several threads.
 */
#include "d3d12/d3d12_memory_allocator.h"

#include "d3d12/d3d12_resource_descs.h"

#include <algorithm>

namespace drenn {

// A committed resource has no pool and its memory goes with the resource itself. For a placed one
// the units can be reused at once, so the resource must no longer be in use by then, and the pool
// must still exist.
D3D12Allocation::~D3D12Allocation() {
    if (pool != nullptr) pool->release(*this);
}

D3D12MemoryPool::D3D12MemoryPool(ID3D12Device* device, const D3D12MemoryPoolDesc& desc, bool resourceHeapTier1)
    : device(device), desc(desc), resourceHeapTier1(resourceHeapTier1) {}

D3D12MemoryPool::~D3D12MemoryPool() {
    for (Block& block : blocks) releaseD3D12(block.heap);
}

HRESULT D3D12MemoryPool::initialize() {
    // One resource of each kind that a tier-1 device keeps apart.
    const D3D12_RESOURCE_DESC kinds[] = {
        {.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER},
        {.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D},
        {.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D, .Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET},
    };
    // Kinds that map to the same flags share blocks, so duplicates are dropped. With three
    // distinct flags and a minimum of 2, six blocks of 64 MiB are made, 384 MiB in all.
    std::vector<D3D12_HEAP_FLAGS> blockFlags;
    for (const D3D12_RESOURCE_DESC& kind : kinds) {
        const D3D12_HEAP_FLAGS flags = d3d12PlacementHeapFlags(kind, desc.heapFlags, resourceHeapTier1);
        if (std::find(blockFlags.begin(), blockFlags.end(), flags) == blockFlags.end()) blockFlags.push_back(flags);
    }
    // addBlock does not lock by itself; its callers hold the mutex.
    std::lock_guard lock(mutex);
    for (const D3D12_HEAP_FLAGS flags : blockFlags) {
        for (uint32_t i = 0; i < desc.minBlockCount; i++) {
            const HRESULT result = addBlock(DefaultBlockSize, flags);
            if (FAILED(result)) return result;
        }
    }
    return S_OK;
}

HRESULT D3D12MemoryPool::addBlock(uint64_t size, D3D12_HEAP_FLAGS flags) {
    // The limit counts the blocks of every kind together, those made by initialize included.
    if (desc.maxBlockCount != 0 && blocks.size() >= desc.maxBlockCount) return E_OUTOFMEMORY;
    // Rounded up to whole units, so the default 64 MiB gives 1024. The range allocator counts in
    // 32 bits, hence the check that follows.
    const uint64_t units = alignD3D12(size, UnitSize) / UnitSize;
    if (units > 0xFFFFFFFFull) return E_OUTOFMEMORY;
    const D3D12_HEAP_DESC heapDesc = {
        .SizeInBytes = units * UnitSize,
        .Properties = desc.heapProperties,
        .Alignment = 0,
        .Flags = flags,
    };
    Block block;
    block.flags = flags;
    const HRESULT result = device->CreateHeap(&heapDesc, IID_PPV_ARGS(&block.heap));
    if (FAILED(result)) return result;
    block.units = std::make_unique<D3D12RangeAllocator>(uint32_t(units));
    // Reached just when the heap exists, so a failure adds no block. Blocks are appended and not
    // removed before the pool is destroyed, which keeps the block indices held by allocations
    // valid.
    blocks.push_back(std::move(block));
    return S_OK;
}

HRESULT D3D12MemoryPool::createResource(const D3D12_RESOURCE_DESC& resourceDesc, D3D12_RESOURCE_STATES initialState,
                                        const D3D12_CLEAR_VALUE* clearValue,
                                        std::unique_ptr<D3D12Allocation>& allocation, ID3D12Resource** resource) {
    *resource = nullptr;
    if (resourceDesc.SampleDesc.Count > 1) {
        // Multisampled textures need a larger alignment than the blocks' units: always committed.
        allocation = std::make_unique<D3D12Allocation>();
        return device->CreateCommittedResource(&desc.heapProperties, D3D12_HEAP_FLAG_NONE, &resourceDesc, initialState,
                                               clearValue, IID_PPV_ARGS(resource));
    }
    D3D12_RESOURCE_ALLOCATION_INFO info = {};
    device->GetResourceAllocationInfo(&info, 0, 1, &resourceDesc);
    // D3D12 reports a description it cannot size with this value. It must be caught before the
    // rounding below, which would overflow.
    if (info.SizeInBytes == UINT64_MAX) return E_INVALIDARG;
    // A resource of 100,000 bytes rounds up to 131,072 and takes 2 units. The minimum of 1 byte
    // means that at least one unit is asked for.
    const uint64_t unitCount64 = alignD3D12(std::max<uint64_t>(info.SizeInBytes, 1), UnitSize) / UnitSize;
    if (unitCount64 > 0xFFFFFFFFull) return E_OUTOFMEMORY;
    const auto unitCount = uint32_t(unitCount64);

    const D3D12_HEAP_FLAGS flags = d3d12PlacementHeapFlags(resourceDesc, desc.heapFlags, resourceHeapTier1);
    // Held until the resource is placed, so no other thread can take the units or grow the block
    // list, which would move the blocks, in between.
    std::lock_guard lock(mutex);
    uint32_t blockIndex = 0;
    uint32_t firstUnit = D3D12RangeAllocator::Invalid;
    // Takes the first block, in order of creation, that has matching flags and a long enough free
    // range.
    for (; blockIndex < blocks.size(); blockIndex++) {
        if (blocks[blockIndex].flags != flags) continue;
        firstUnit = blocks[blockIndex].units->allocate(unitCount);
        if (firstUnit != D3D12RangeAllocator::Invalid) break;
    }
    if (firstUnit == D3D12RangeAllocator::Invalid) {
        // A resource above the default size gets a block of its own size: 100 MiB needs 1600
        // units, more than the usual 1024. The new block therefore has room for the allocation
        // that follows.
        const HRESULT result = addBlock(std::max(DefaultBlockSize, unitCount64 * UnitSize), flags);
        if (FAILED(result)) return result;
        blockIndex = uint32_t(blocks.size() - 1);
        firstUnit = blocks[blockIndex].units->allocate(unitCount);
    }
    Block& block = blocks[blockIndex];
    // UnitSize is 64 bits wide, so the offset is too. Unit 70,000 lies at byte 4,587,520,000,
    // beyond 32 bits.
    const HRESULT result = device->CreatePlacedResource(block.heap, firstUnit * UnitSize, &resourceDesc, initialState,
                                                        clearValue, IID_PPV_ARGS(resource));
    if (FAILED(result)) {
        // No allocation object exists yet to return the units, so it is done by hand.
        block.units->release(firstUnit, unitCount);
        return result;
    }
    // The argument must not already hold memory of this pool: replacing it would call release,
    // which locks the mutex held here.
    allocation = std::make_unique<D3D12Allocation>();
    allocation->pool = this;
    allocation->block = blockIndex;
    allocation->firstUnit = firstUnit;
    allocation->unitCount = unitCount;
    return S_OK;
}

void D3D12MemoryPool::release(const D3D12Allocation& allocation) {
    std::lock_guard lock(mutex);
    if (allocation.block < blocks.size()) blocks[allocation.block].units->release(allocation.firstUnit, allocation.unitCount);
}

D3D12MemoryAllocator::D3D12MemoryAllocator(ID3D12Device* device) : device(device) {
    D3D12_FEATURE_DATA_D3D12_OPTIONS options = {};
    // A device that does not say is taken for the strictest tier.
    if (SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof(options)))) {
        resourceHeapTier1 = options.ResourceHeapTier == D3D12_RESOURCE_HEAP_TIER_1;
    }
}

HRESULT D3D12MemoryAllocator::createResource(const D3D12AllocationDesc& allocationDesc,
                                             const D3D12_RESOURCE_DESC& resourceDesc, D3D12_RESOURCE_STATES initialState,
                                             const D3D12_CLEAR_VALUE* clearValue,
                                             std::unique_ptr<D3D12Allocation>& allocation, ID3D12Resource** resource) {
    // Naming a pool is not enough for placement; the committed flag overrides it, and the pool
    // then supplies just its heap properties.
    if (allocationDesc.pool != nullptr && !allocationDesc.committed) {
        return allocationDesc.pool->createResource(resourceDesc, initialState, clearValue, allocation, resource);
    }
    D3D12_HEAP_PROPERTIES properties = {.Type = allocationDesc.heapType};
    D3D12_HEAP_FLAGS flags = D3D12_HEAP_FLAG_CREATE_NOT_ZEROED;
    if (allocationDesc.pool != nullptr) {
        // The pool's memory kind; its resource-kind flags are for its heaps, not committed ones.
        properties = allocationDesc.pool->getDesc().heapProperties;
        flags = D3D12_HEAP_FLAG_NONE;
    }
    *resource = nullptr;
    const HRESULT result = device->CreateCommittedResource(&properties, flags, &resourceDesc, initialState, clearValue,
                                                           IID_PPV_ARGS(resource));
    // An allocation without a pool, whose destructor does nothing, so callers can treat both kinds
    // alike.
    if (SUCCEEDED(result)) allocation = std::make_unique<D3D12Allocation>();
    return result;
}

HRESULT D3D12MemoryAllocator::createPool(const D3D12MemoryPoolDesc& poolDesc, std::unique_ptr<D3D12MemoryPool>& pool) {
    auto created = std::make_unique<D3D12MemoryPool>(device, poolDesc, resourceHeapTier1);
    const HRESULT result = created->initialize();
    // On failure the caller's pointer is untouched, and the blocks already made go with the local
    // pool.
    if (SUCCEEDED(result)) pool = std::move(created);
    return result;
}

} // namespace drenn
