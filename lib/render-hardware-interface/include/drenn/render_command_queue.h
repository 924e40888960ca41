#pragma once
#include "drenn/render_descs.h"

#include <memory>

namespace drenn {

struct RenderCommandFence;
struct RenderCommandList;
struct RenderCommandSemaphore;
struct RenderSwapChain;

// A queue of one command-list type. Submissions may come from several threads.
struct RenderCommandQueue {
    virtual ~RenderCommandQueue() = default;
    virtual std::unique_ptr<RenderCommandList> createCommandList() = 0;
    virtual std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) = 0;
    // Submits closed lists in order after the wait semaphores; signals the semaphores and the
    // fence (null for none) when done.
    virtual void executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                     RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                                     RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                                     RenderCommandFence* signalFence) = 0;
    // Blocks until the fence is signalled; afterwards the next submission can signal it again.
    // Returns at once when the submission that was to signal it failed.
    virtual void waitForCommandFence(RenderCommandFence* fence) = 0;
};

} // namespace drenn
