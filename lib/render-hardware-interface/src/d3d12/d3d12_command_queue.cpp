/*
 * Creates a native queue of the requested type, makes the command lists and swap chains tied to
 * it, and submits work. A submission passes the lists and semaphores to submitD3D12CommandLists
 * along with two small converters from interface types to native ones, then signals the optional
 * fence behind the lists. That same step arms the event on which waitForCommandFence sleeps, so a
 * wait belongs after a submission that used the same fence.
 */
#include "d3d12/d3d12_command_queue.h"

#include "d3d12/d3d12_command_fence.h"
#include "d3d12/d3d12_command_list.h"
#include "d3d12/d3d12_command_semaphore.h"
#include "d3d12/d3d12_device.h"
#include "d3d12/d3d12_submission.h"
#include "d3d12/d3d12_swap_chain.h"

namespace drenn {

namespace {

// For a type outside the three cases it answers false and leaves native unwritten, so the caller
// must test the result before reading it.
bool nativeListType(RenderCommandListType type, D3D12_COMMAND_LIST_TYPE& native) {
    switch (type) {
    case RenderCommandListType::DIRECT: native = D3D12_COMMAND_LIST_TYPE_DIRECT; return true;
    case RenderCommandListType::COMPUTE: native = D3D12_COMMAND_LIST_TYPE_COMPUTE; return true;
    case RenderCommandListType::COPY: native = D3D12_COMMAND_LIST_TYPE_COPY; return true;
    default: return false;
    }
}

} // namespace

D3D12CommandQueue::D3D12CommandQueue(D3D12Device* device, RenderCommandListType type) : device(device), type(type) {
    D3D12_COMMAND_LIST_TYPE nativeType;
    // An unknown type leaves nativeQueue null, and executeCommandLists then returns without
    // submitting.
    if (!nativeListType(type, nativeType)) return;
    const D3D12_COMMAND_QUEUE_DESC desc = {
        .Type = nativeType,
        .Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL,
        .Flags = D3D12_COMMAND_QUEUE_FLAG_NONE,
        .NodeMask = 0,
    };
    nativeQueue = createD3D12Object<ID3D12CommandQueue>("CreateCommandQueue", [&](ID3D12CommandQueue** out) {
        return device->nativeDevice->CreateCommandQueue(&desc, IID_PPV_ARGS(out));
    });
}

D3D12CommandQueue::~D3D12CommandQueue() { releaseD3D12(nativeQueue); }

std::unique_ptr<RenderCommandList> D3D12CommandQueue::createCommandList() {
    return std::make_unique<D3D12CommandList>(this);
}

std::unique_ptr<RenderSwapChain> D3D12CommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    return std::make_unique<D3D12SwapChain>(this, desc);
}

void D3D12CommandQueue::executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                            RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                                            RenderCommandSemaphore* const* signalSemaphores,
                                            uint32_t signalSemaphoreCount, RenderCommandFence* signalFence) {
    if (nativeQueue == nullptr) return;
    submitD3D12CommandLists(
        nativeQueue, commandLists, commandListCount, waitSemaphores, waitSemaphoreCount, signalSemaphores,
        signalSemaphoreCount,
        [](RenderCommandSemaphore* semaphore) -> D3D12CommandSemaphore& {
            return *static_cast<D3D12CommandSemaphore*>(semaphore);
        },
        [](const RenderCommandList* list) -> ID3D12CommandList* {
            return static_cast<const D3D12CommandList*>(list)->nativeList;
        });
    auto* fence = static_cast<D3D12CommandFence*>(signalFence);
    if (fence != nullptr && fence->nativeFence != nullptr) {
        // The signal is queued behind the lists just submitted, so the fence reaches this value
        // only once the GPU has finished them. The event is armed for the same value before the
        // counter moves on: if fenceValue is 5, this submission signals and awaits 5 and the next
        // one uses 6.
        nativeQueue->Signal(fence->nativeFence, fence->fenceValue);
        fence->nativeFence->SetEventOnCompletion(fence->fenceValue, fence->fenceEvent);
        fence->fenceValue++;
    }
}

void D3D12CommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    auto* native = static_cast<D3D12CommandFence*>(fence);
    // The wait has no time limit; a null fence, or one without an event, returns at once.
    if (native != nullptr && native->fenceEvent != nullptr) WaitForSingleObjectEx(native->fenceEvent, INFINITE, FALSE);
}

} // namespace drenn
