/*
 * Declares textures and their views. A texture carries the state and layout tracked for its
 * resource, and a view points back to its texture without keeping it alive.
 */
#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_texture.h"

#include <memory>

namespace drenn {

struct D3D12Allocation;
struct D3D12Device;
struct D3D12Pool;

struct D3D12Texture final : RenderTexture {
    // Released by the destructor if there is an allocation, else by the swap chain. Null after a
    // failed creation.
    ID3D12Resource* nativeResource = nullptr;
    D3D12_RESOURCE_STATES resourceStates = D3D12_RESOURCE_STATE_COMMON;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
    D3D12Device* device = nullptr;
    std::unique_ptr<D3D12Allocation> allocation;  // null for swap-chain textures
    // Null when the texture was created outside a pool.
    D3D12Pool* pool = nullptr;
    // Its optimizedClearValue is null after construction.
    RenderTextureDesc desc;

    // A texture whose resource its owner sets (a swap chain's buffers).
    explicit D3D12Texture(D3D12Device* device, const RenderTextureDesc& desc);
    D3D12Texture(D3D12Device* device, D3D12Pool* pool, const RenderTextureDesc& desc);
    ~D3D12Texture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override;
};

// Holds the converted format and the resolved subresource range, but no native descriptor. The
// texture must outlive it.
struct D3D12TextureView final : RenderTextureView {
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    D3D12Texture* texture = nullptr;
    RenderTextureViewDesc desc;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    uint32_t mipLevels = 0;
    uint32_t mipSlice = 0;
    uint32_t arraySize = 0;
    uint32_t arrayIndex = 0;
    UINT componentMapping = 0;

    D3D12TextureView(D3D12Texture* texture, const RenderTextureViewDesc& desc);
};

} // namespace drenn
