/*
 * Pairs a native fence with the last value signalled on it, which gives a reusable semaphore
 * between queue submissions.
 */
#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_command_semaphore.h"

namespace drenn {

struct D3D12Device;

struct D3D12CommandSemaphore final : RenderCommandSemaphore {
    // Owned by the semaphore, and null when creation failed.
    ID3D12Fence* nativeFence = nullptr;
    D3D12Device* device = nullptr;
    uint64_t semaphoreValue = 0;  // the value last signalled

    explicit D3D12CommandSemaphore(D3D12Device* device);
    ~D3D12CommandSemaphore() override;
};

} // namespace drenn
