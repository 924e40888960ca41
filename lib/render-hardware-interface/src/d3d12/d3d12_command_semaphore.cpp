/*
 * Builds a semaphore on a native fence that starts at a fixed initial value, and releases that
 * fence on destruction.
 */
#include "d3d12/d3d12_command_semaphore.h"

#include "d3d12/d3d12_device.h"
#include "d3d12/d3d12_submission.h"

namespace drenn {

D3D12CommandSemaphore::D3D12CommandSemaphore(D3D12Device* device) : device(device) {
    nativeFence = createD3D12Object<ID3D12Fence>("CreateFence", [&](ID3D12Fence** out) {
        return device->nativeDevice->CreateFence(D3D12SemaphoreInitialValue, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(out));
    });
    // Keeps the counter equal to the fence's real value; after a failed creation it stays 0.
    if (nativeFence != nullptr) semaphoreValue = D3D12SemaphoreInitialValue;
}

D3D12CommandSemaphore::~D3D12CommandSemaphore() { releaseD3D12(nativeFence); }

} // namespace drenn
