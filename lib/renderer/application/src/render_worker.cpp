/*
 * Bundles a queue with one command list and one fence for work that is recorded, submitted and
 * waited for in turn.
 */
#include "tolvo/render_worker.h"

namespace Tolvo {

RenderWorker::RenderWorker(drenn::RenderDevice *device, const std::string &name, drenn::RenderCommandListType queueType)
    : device(device), name(name) {
    commandQueue = device->createCommandQueue(queueType);
    commandList = commandQueue->createCommandList();
    commandFence = device->createCommandFence();
}

// The list was made by the queue, so it goes first.
RenderWorker::~RenderWorker() {
    commandFence.reset();
    commandList.reset();
    commandQueue.reset();
}

void RenderWorker::execute() {
    const drenn::RenderCommandList *lists[] = {commandList.get()};
    commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, commandFence.get());
}

void RenderWorker::wait() {
    commandQueue->waitForCommandFence(commandFence.get());
}

// Begins the worker's only list, so scopes on one worker must not overlap. Leaving the scope
// blocks until the GPU is done.
RenderWorkerScope::RenderWorkerScope(RenderWorker *worker) : worker(worker) {
    worker->commandList->begin();
}

RenderWorkerScope::~RenderWorkerScope() {
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

} // namespace Tolvo
