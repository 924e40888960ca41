#pragma once
// The resource states that abstract barriers move buffers and textures into.
#include "d3d12/d3d12_common.h"
#include "drenn/render_enums.h"

#include <vector>

namespace drenn {

// stages: RenderBarrierStage bits; bufferFlags: RenderBufferFlag; access: RenderBufferAccess.
D3D12_RESOURCE_STATES d3d12BufferBarrierState(uint32_t stages, uint32_t bufferFlags, uint32_t access);
// textureFlags: RenderTextureFlag.
D3D12_RESOURCE_STATES d3d12TextureBarrierState(uint32_t stages, uint32_t textureFlags, RenderTextureLayout layout);

// Moves a resource tracked in currentState to targetState. On a copy queue only the tracked
// state changes (copy lists cannot transition); otherwise a state change appends a transition of
// every subresource, and an unchanged state appends an unordered-access barrier when the
// resource is written through unordered access.
void appendD3D12Barrier(std::vector<D3D12_RESOURCE_BARRIER>& barriers, ID3D12Resource* resource,
                        D3D12_RESOURCE_STATES& currentState, D3D12_RESOURCE_STATES targetState,
                        bool unorderedAccess, bool copyQueue);

} // namespace drenn
