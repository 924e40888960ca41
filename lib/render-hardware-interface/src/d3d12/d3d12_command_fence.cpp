/*
 * Creates a Direct3D 12 fence with an auto-reset event for waiting on it, and releases both.
 */
#include "d3d12/d3d12_command_fence.h"

#include "d3d12/d3d12_device.h"

namespace drenn {

D3D12CommandFence::D3D12CommandFence(D3D12Device* device) : device(device) {
    nativeFence = createD3D12Object<ID3D12Fence>("CreateFence", [&](ID3D12Fence** out) {
        return device->nativeDevice->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(out));
    });
    if (nativeFence == nullptr) return;
    fenceEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The fence was created at 0, so the first signal must be 1; waiting for 0 would succeed at
    // once.
    fenceValue = 1;
}

D3D12CommandFence::~D3D12CommandFence() {
    if (fenceEvent != nullptr) CloseHandle(fenceEvent);
    releaseD3D12(nativeFence);
}

} // namespace drenn
