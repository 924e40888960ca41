/*
 * Declares the timestamp query pool: the native heap, its readback buffer and the CPU copy of the
 * results, which reads as zeros until queryResults first succeeds.
 */
#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_query_pool.h"

#include <memory>
#include <vector>

namespace drenn {

struct D3D12Buffer;
struct D3D12Device;

struct D3D12QueryPool final : RenderQueryPool {
    D3D12Device* device = nullptr;
    ID3D12QueryHeap* queryHeap = nullptr;
    std::vector<uint64_t> results;
    std::unique_ptr<D3D12Buffer> readbackBuffer;  // 8 bytes per query

    D3D12QueryPool(D3D12Device* device, uint32_t queryCount);
    ~D3D12QueryPool() override;
    void queryResults() override;
    const uint64_t* getResults() const override;
    uint32_t getCount() const override;
};

} // namespace drenn
