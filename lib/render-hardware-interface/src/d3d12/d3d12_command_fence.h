#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_command_fence.h"

namespace drenn {

struct D3D12Device;

// A fence with an auto-reset event: each submission that signals it is matched by one wait.
struct D3D12CommandFence final : RenderCommandFence {
    ID3D12Fence* nativeFence = nullptr;
    D3D12Device* device = nullptr;
    HANDLE fenceEvent = nullptr;
    uint64_t fenceValue = 0;  // the value the next submission signals

    explicit D3D12CommandFence(D3D12Device* device);
    ~D3D12CommandFence() override;
};

} // namespace drenn
