#pragma once

// A private lane to the GPU: one queue, one command list and one fence, used by one thread at a
// time to record a batch, submit it and wait for it.

#include <memory>
#include <string>

#include "drenn/drenn.h"

namespace Tolvo {

struct RenderWorker {
    drenn::RenderDevice *device = nullptr;
    std::string name;
    std::unique_ptr<drenn::RenderCommandQueue> commandQueue;
    std::unique_ptr<drenn::RenderCommandList> commandList;
    std::unique_ptr<drenn::RenderCommandFence> commandFence;

    RenderWorker(drenn::RenderDevice *device, const std::string &name, drenn::RenderCommandListType queueType);
    ~RenderWorker();
    RenderWorker(const RenderWorker &) = delete;
    RenderWorker &operator=(const RenderWorker &) = delete;

    // Submits the closed command list, signalling the fence.
    void execute();
    // Returns when the last executed batch has finished on the GPU.
    void wait();
};

// One batch: construction opens the worker's list; destruction closes, executes and waits.
struct RenderWorkerScope {
    RenderWorker *worker;

    explicit RenderWorkerScope(RenderWorker *worker);
    ~RenderWorkerScope();
    RenderWorkerScope(const RenderWorkerScope &) = delete;
    RenderWorkerScope &operator=(const RenderWorkerScope &) = delete;
};

} // namespace Tolvo
