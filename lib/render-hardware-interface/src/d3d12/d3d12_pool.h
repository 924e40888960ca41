/*
 * Declares the pool that buffers and textures are created from. It owns the allocator's pool
 * through a unique_ptr to a forward-declared class, which is why the destructor is defined out of
 * line.
 */
#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_pool.h"

#include <memory>

namespace drenn {

class D3D12MemoryPool;
struct D3D12Device;

struct D3D12Pool final : RenderPool {
    std::unique_ptr<D3D12MemoryPool> allocatorPool;  // null when creation failed
    D3D12Device* device = nullptr;
    RenderPoolDesc desc;

    D3D12Pool(D3D12Device* device, const RenderPoolDesc& desc, bool isUma);
    ~D3D12Pool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
};

} // namespace drenn
