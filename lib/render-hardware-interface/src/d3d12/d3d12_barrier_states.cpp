/*
 * Translates abstract stages, flags and layouts into Direct3D 12 resource states and collects the
 * barriers that reach them. The two state functions are pure lookups that supply a target state.
 * appendD3D12Barrier compares such a target with the state tracked for the resource, appends at
 * most one barrier and updates the tracked state in place. Barriers must be recorded in the order
 * they were appended, since each transition starts from the state the previous call left behind.
 */
#include "d3d12/d3d12_barrier_states.h"

namespace drenn {

D3D12_RESOURCE_STATES d3d12BufferBarrierState(uint32_t stages, uint32_t bufferFlags, uint32_t access) {
    using namespace RenderBarrierStage;
    // Tested first, whatever the stages and access: Direct3D 12 requires a buffer that holds
    // acceleration structures to stay in this state.
    if (bufferFlags & RenderBufferFlag::ACCELERATION_STRUCTURE) return D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE;
    // Applies only when copying is the sole stage. Write is tested before read because COPY_DEST
    // is a write state and cannot be combined with a read state.
    if (stages == COPY) {
        if (access & RenderBufferAccess::WRITE) return D3D12_RESOURCE_STATE_COPY_DEST;
        if (access & RenderBufferAccess::READ) return D3D12_RESOURCE_STATE_COPY_SOURCE;
    }
    // Comes before the read cases because the unordered-access state covers shader reads as well
    // as writes.
    if ((bufferFlags & RenderBufferFlag::UNORDERED_ACCESS_WRITE) && (access & RenderBufferAccess::WRITE)) {
        return D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
    }
    if (access & RenderBufferAccess::READ) {
        if (stages == (GRAPHICS | COMPUTE)) {
            return static_cast<D3D12_RESOURCE_STATES>(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE |
                                                      D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
        }
        if (stages == GRAPHICS) {
            if (bufferFlags & (RenderBufferFlag::VERTEX | RenderBufferFlag::CONSTANT)) {
                return D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
            }
            if (bufferFlags & RenderBufferFlag::INDEX) return D3D12_RESOURCE_STATE_INDEX_BUFFER;
            return D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
        }
    }
    // A read by compute alone ends here, for example. Direct3D 12 implicitly promotes a buffer
    // from COMMON to the state its first use needs.
    return D3D12_RESOURCE_STATE_COMMON;
}

D3D12_RESOURCE_STATES d3d12TextureBarrierState(uint32_t stages, uint32_t textureFlags, RenderTextureLayout layout) {
    using namespace RenderBarrierStage;
    switch (layout) {
    // Only a texture flagged for unordered access may enter that state, so others fall back to
    // COMMON.
    case RenderTextureLayout::GENERAL:
        return (textureFlags & RenderTextureFlag::UNORDERED_ACCESS) ? D3D12_RESOURCE_STATE_UNORDERED_ACCESS
                                                                     : D3D12_RESOURCE_STATE_COMMON;
    case RenderTextureLayout::SHADER_READ:
        if (stages == GRAPHICS) return D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
        if (stages == COMPUTE) return D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
        // Reached when the stages are not exactly one of the two, such as GRAPHICS | COMPUTE. The
        // pixel and non-pixel states are separate bits, so both are set.
        return static_cast<D3D12_RESOURCE_STATES>(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE |
                                                  D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    case RenderTextureLayout::COLOR_WRITE: return D3D12_RESOURCE_STATE_RENDER_TARGET;
    case RenderTextureLayout::DEPTH_WRITE: return D3D12_RESOURCE_STATE_DEPTH_WRITE;
    // Read states may be combined, so the texture can serve depth testing and be sampled in
    // shaders at the same time.
    case RenderTextureLayout::DEPTH_READ:
        return static_cast<D3D12_RESOURCE_STATES>(D3D12_RESOURCE_STATE_DEPTH_READ |
                                                  D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE |
                                                  D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    case RenderTextureLayout::COPY_SOURCE: return D3D12_RESOURCE_STATE_COPY_SOURCE;
    case RenderTextureLayout::COPY_DEST: return D3D12_RESOURCE_STATE_COPY_DEST;
    case RenderTextureLayout::RESOLVE_SOURCE: return D3D12_RESOURCE_STATE_RESOLVE_SOURCE;
    case RenderTextureLayout::RESOLVE_DEST: return D3D12_RESOURCE_STATE_RESOLVE_DEST;
    // Takes in UNKNOWN and PRESENT. The native PRESENT state has the same value as COMMON.
    default: return D3D12_RESOURCE_STATE_COMMON;
    }
}

void appendD3D12Barrier(std::vector<D3D12_RESOURCE_BARRIER>& barriers, ID3D12Resource* resource,
                        D3D12_RESOURCE_STATES& currentState, D3D12_RESOURCE_STATES targetState,
                        bool unorderedAccess, bool copyQueue) {
    if (!copyQueue) {
        D3D12_RESOURCE_BARRIER barrier = {};
        // Direct3D 12 does not accept a transition whose before and after states are equal, hence
        // the comparison.
        if (targetState != currentState) {
            barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
            barrier.Transition = {resource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, currentState, targetState};
            barriers.push_back(barrier);
        } else if (unorderedAccess) {
            // With no state change to separate them, this makes earlier unordered accesses finish
            // before later ones begin.
            barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
            barrier.UAV.pResource = resource;
            barriers.push_back(barrier);
        }
    }
    // Runs for copy queues too, so the next call sees the new state. Going from COMMON to
    // COPY_DEST twice on another queue, without unordered access, appends one transition and then
    // nothing.
    currentState = targetState;
}

} // namespace drenn
