#pragma once
// Swap-chain flags and the sync interval and flags of each present.
#include <cstdint>

namespace drenn {

inline constexpr uint32_t D3D12ChainFrameLatencyWaitable = 0x40;  // DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT
inline constexpr uint32_t D3D12ChainAllowTearing = 0x800;          // DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING
inline constexpr uint32_t D3D12PresentAllowTearing = 0x200;        // DXGI_PRESENT_ALLOW_TEARING

inline uint32_t d3d12SwapChainFlags(bool tearingSupported) {
    return D3D12ChainFrameLatencyWaitable | (tearingSupported ? D3D12ChainAllowTearing : 0);
}

struct D3D12PresentParameters {
    uint32_t syncInterval = 0;
    uint32_t flags = 0;
};

// A chain paced through wait() presents without sync; tearing only with vsync off.
inline D3D12PresentParameters d3d12PresentParameters(bool vsyncEnabled, bool presentWait, uint32_t chainFlags) {
    return {
        .syncInterval = vsyncEnabled && !presentWait ? 1u : 0u,
        .flags = !vsyncEnabled && (chainFlags & D3D12ChainAllowTearing) ? D3D12PresentAllowTearing : 0u,
    };
}

} // namespace drenn
