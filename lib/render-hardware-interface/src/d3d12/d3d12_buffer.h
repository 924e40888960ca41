/*
 * Declares a buffer that owns its Direct3D 12 resource and memory allocation, and a typed view
 * that pairs such a buffer with a format. The buffer also carries its current resource state,
 * which command lists read when they build barriers.
 */
#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_buffer.h"

#include <memory>

namespace drenn {

struct D3D12Allocation;
struct D3D12Device;
struct D3D12Pool;

struct D3D12Buffer final : RenderBuffer {
    ID3D12Resource* nativeResource = nullptr;
    D3D12_RESOURCE_STATES resourceStates = D3D12_RESOURCE_STATE_COMMON;
    // Borrowed, like pool: the destructor releases neither.
    D3D12Device* device = nullptr;
    std::unique_ptr<D3D12Allocation> allocation;
    D3D12Pool* pool = nullptr;
    RenderBufferDesc desc;

    D3D12Buffer(D3D12Device* device, D3D12Pool* pool, const RenderBufferDesc& desc);
    ~D3D12Buffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;
    bool isReady() const override { return true; }
};

struct D3D12BufferFormattedView final : RenderBufferFormattedView {
    RenderFormat format = RenderFormat::UNKNOWN;
    // Not owned, so the buffer has to outlive the view that reads through it.
    D3D12Buffer* buffer = nullptr;

    D3D12BufferFormattedView(D3D12Buffer* buffer, RenderFormat format) : format(format), buffer(buffer) {}
};

} // namespace drenn
