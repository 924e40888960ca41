/*
 * Declares the Direct3D 12 queue, which owns one native queue and is the factory for the command
 * lists and swap chains that use it. Submission and waiting share the fence object, whose value
 * advances with each signalled submission.
 */
#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_command_queue.h"

namespace drenn {

struct D3D12Device;

// Native queues are free-threaded: submissions take no lock.
struct D3D12CommandQueue final : RenderCommandQueue {
    ID3D12CommandQueue* nativeQueue = nullptr;  // null when creation failed or the type is unknown
    // Borrowed: the constructor uses it to create the native queue, and the destructor releases
    // only the queue.
    D3D12Device* device = nullptr;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;

    D3D12CommandQueue(D3D12Device* device, RenderCommandListType type);
    ~D3D12CommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    void executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    // The fence is cast without a check, so it must be a D3D12CommandFence or null.
    void waitForCommandFence(RenderCommandFence* fence) override;
};

} // namespace drenn
