#pragma once
// Native descriptions of buffers, textures, texture views and samplers.
#include "d3d12/d3d12_common.h"
#include "drenn/render_descs.h"
#include "drenn/render_format.h"

#include <optional>

namespace drenn {

D3D12_RESOURCE_DESC d3d12BufferResourceDesc(const RenderBufferDesc& desc);
D3D12_RESOURCE_STATES d3d12BufferInitialState(const RenderBufferDesc& desc);
D3D12_RESOURCE_DESC d3d12TextureResourceDesc(const RenderTextureDesc& desc);
D3D12_CLEAR_VALUE d3d12ClearValue(const RenderClearValue& value);
// The elements a formatted view of size bytes of a buffer holds; none for a format without a
// size of its own (UNKNOWN or past the table, which RenderFormatBytes counts as 1 byte), as no
// typed view has such a format: the view is then taken as missing.
std::optional<UINT> d3d12FormattedBufferElements(uint64_t size, RenderFormat format);

// The heap flags of the pool block a resource is placed in. A device of resource-heap tier 1
// keeps buffers, render-target and depth textures, and other textures in heaps of their own: a
// pool that does not restrict its heaps to one kind gets that kind's flag added. A tier-2
// device places them all in the pool's heaps as they are.
D3D12_HEAP_FLAGS d3d12PlacementHeapFlags(const D3D12_RESOURCE_DESC& resource, D3D12_HEAP_FLAGS poolFlags,
                                         bool resourceHeapTier1);

// The mip and array range of a view, clamped to what the texture has from its first mip or layer.
struct D3D12ViewRange {
    uint32_t mipSlice = 0;
    uint32_t mipLevels = 0;
    uint32_t arrayIndex = 0;
    uint32_t arraySize = 0;
};
D3D12ViewRange d3d12ViewRange(const RenderTextureDesc& texture, const RenderTextureViewDesc& view);

// The 4-component mapping code of a swizzle; the identity is 0x1688.
UINT d3d12ComponentMapping(const RenderComponentMapping& mapping);

D3D12_SAMPLER_DESC d3d12SamplerDesc(const RenderSamplerDesc& desc);
D3D12_STATIC_BORDER_COLOR d3d12StaticBorderColor(RenderBorderColor color);
// 2 vertex, 3 geometry, 4 pixel, anything else every stage.
D3D12_SHADER_VISIBILITY d3d12ShaderVisibility(uint32_t visibility);

} // namespace drenn
