/*
 * Holds a heap of timestamp queries and a CPU-readable buffer for their values. queryResults
 * copies the buffer into a vector and converts ticks to nanoseconds there; getResults exposes that
 * vector. If the heap cannot be created, there is no buffer and the count stays 0.
 */
#include "d3d12/d3d12_query_pool.h"

#include "d3d12/d3d12_buffer.h"
#include "d3d12/d3d12_device.h"
#include "d3d12/d3d12_submission.h"

#include <cstring>

namespace drenn {

D3D12QueryPool::D3D12QueryPool(D3D12Device* device, uint32_t queryCount) : device(device) {
    const D3D12_QUERY_HEAP_DESC desc = {D3D12_QUERY_HEAP_TYPE_TIMESTAMP, queryCount, 0};
    queryHeap = createD3D12Object<ID3D12QueryHeap>("CreateQueryHeap", [&](ID3D12QueryHeap** out) {
        return device->nativeDevice->CreateQueryHeap(&desc, IID_PPV_ARGS(out));
    });
    if (queryHeap == nullptr) return;
    readbackBuffer = std::make_unique<D3D12Buffer>(device, nullptr,
                                                   RenderBufferDesc{uint64_t(queryCount) * 8, RenderHeapType::READBACK});
    results.resize(queryCount, 0);
}

D3D12QueryPool::~D3D12QueryPool() {
    readbackBuffer.reset();
    releaseD3D12(queryHeap);
}

// Reads whatever the buffer holds now, so the GPU must have finished resolving the queries into
// it. If mapping fails, the previous results stay.
void D3D12QueryPool::queryResults() {
    if (readbackBuffer == nullptr || results.empty()) return;
    const void* data = readbackBuffer->map(0, nullptr);
    if (data == nullptr) return;
    std::memcpy(results.data(), data, results.size() * sizeof(uint64_t));
    const RenderRange nothingWritten;
    readbackBuffer->unmap(0, &nothingWritten);
    // Converting in place is correct on repeated calls because the copy above first restores raw
    // ticks.
    for (uint64_t& value : results) value = d3d12TicksToNanoseconds(value, device->timestampFrequency);
}

const uint64_t* D3D12QueryPool::getResults() const { return results.data(); }
uint32_t D3D12QueryPool::getCount() const { return uint32_t(results.size()); }

} // namespace drenn
