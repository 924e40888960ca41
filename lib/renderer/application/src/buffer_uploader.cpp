/*
 * Copies changed ranges of CPU data into GPU buffers, with the memory copy done on a thread of its
 * own. submit takes a batch, grows buffers where needed and wakes the thread, which fills the
 * upload buffers. The record methods then add the barriers and GPU copies for the same batch to
 * the worker's command list, in the order before, copies, after. wait must have returned before
 * the GPU runs those commands, before the source data changes and before the next submit, which
 * replaces the batch.
 */
#include "tolvo/buffer_uploader.h"

#include <algorithm>
#include <cstring>

#include "tolvo/render_worker.h"
#include "tolvo/thread.h"

namespace Tolvo {

static std::atomic<uint64_t> versionCounter = 0;

// The counter is shared by all uploaders, so no two buffer pairs get the same version. The first
// one handed out is 1.
static uint64_t nextVersion() {
    return versionCounter.fetch_add(1) + 1;
}

// Adds half as much again, so that small growth does not recreate the buffers, then rounds up to a
// multiple of 256. A need of 1000 gives 1500, then 1536; a need of 100 gives the minimum of 256.
uint64_t BufferUploader::capacityFor(uint64_t need) {
    const uint64_t grown = std::max<uint64_t>(256, need * 3 / 2);
    return (grown + 255) / 256 * 256;
}

// The device is the one of the workers passed to submit.
BufferUploader::BufferUploader(drenn::RenderDevice *) {
    // Set before the thread starts, because threadLoop leaves as soon as it sees false.
    running = true;
    thread = std::thread(&BufferUploader::threadLoop, this);
}

BufferUploader::~BufferUploader() {
    {
        std::lock_guard lock(requestMutex);
        // Changed under the lock so that the thread cannot miss the wake-up between testing its
        // condition and going to sleep. A batch still pending at this point is not copied.
        running = false;
    }
    requestCondition.notify_all();
    thread.join();
}

// Works on its own copy of the list, so widening a range does not reach the caller. When a buffer
// is recreated, data must be valid from element 0 up to end, whatever begin was. The lock is held
// by the thread while it copies, so this call can block.
void BufferUploader::submit(RenderWorker *worker, const std::vector<Upload> &newUploads) {
    {
        std::lock_guard lock(requestMutex);
        uploads = newUploads;
        for (Upload &upload : uploads) {
            BufferPair &pair = *upload.bufferPair;
            // Measured from the start of the buffer, not from begin, since data keeps its offset.
            // Elements 10 to 20 with a stride of 16 need 320 bytes, though only 160 are copied.
            const uint64_t need = upload.end * upload.stride;
            // An empty upload still gets buffers if the pair has none yet.
            if (pair.buffer != nullptr && (upload.empty() || pair.capacity >= need)) {
                continue;
            }
            // The views belong to the old buffer, so they go before it is replaced.
            pair.formattedViews.clear();
            pair.capacity = capacityFor(need);
            pair.uploadBuffer = worker->device->createBuffer({.size = pair.capacity, .heapType = drenn::RenderHeapType::UPLOAD});
            pair.buffer = worker->device->createBuffer(
                {.size = pair.capacity, .heapType = drenn::RenderHeapType::DEFAULT, .flags = upload.bufferFlags});
            pair.version = nextVersion();
            for (drenn::RenderFormat format : upload.formats) {
                pair.formattedViews.push_back(pair.buffer->createBufferFormattedView(format));
            }
            // New buffers hold nothing yet: upload the whole range. An empty upload stays empty.
            if (!upload.empty()) {
                upload.begin = 0;
            }
        }
        pending = true;
    }
    requestCondition.notify_all();
}

void BufferUploader::threadLoop() {
    Thread::setCurrentThreadName("Tolvo Buffer");
    while (running) {
        std::unique_lock lock(requestMutex);
        requestCondition.wait(lock, [this] { return !running || pending; });
        if (!running) {
            break;
        }
        for (const Upload &upload : uploads) {
            if (upload.empty()) {
                continue;
            }
            // The same offset serves the source, the upload buffer and the GPU buffer.
            const uint64_t offset = upload.begin * upload.stride;
            const uint64_t size = (upload.end - upload.begin) * upload.stride;
            drenn::RenderBuffer &uploadBuffer = *upload.bufferPair->uploadBuffer;
            void *mapped = uploadBuffer.map(0, nullptr);
            if (mapped != nullptr) {
                std::memcpy(static_cast<uint8_t *>(mapped) + offset, static_cast<const uint8_t *>(upload.data) + offset, size);
            }
            const drenn::RenderRange written = {offset, offset + size};
            uploadBuffer.unmap(0, &written);
        }
        {
            // Taking doneMutex keeps wait from testing pending just before it changes and then
            // sleeping through the notification.
            std::lock_guard doneLock(doneMutex);
            pending = false;
        }
        doneCondition.notify_all();
    }
}

void BufferUploader::wait() {
    std::unique_lock lock(doneMutex);
    doneCondition.wait(lock, [this] { return !pending; });
}

void BufferUploader::recordBarriers(RenderWorker *worker, uint32_t accessBits, uint32_t stages) {
    // Cleared, not freed, so recording allocates nothing once it has grown.
    static thread_local std::vector<drenn::RenderBufferBarrier> barriers;
    barriers.clear();
    for (const Upload &upload : uploads) {
        if (!upload.empty()) {
            barriers.push_back({upload.bufferPair->buffer.get(), accessBits});
        }
    }
    if (!barriers.empty()) {
        worker->commandList->barriers(stages, barriers.data(), uint32_t(barriers.size()), nullptr, 0);
    }
}

void BufferUploader::recordBarriersBeforeCopy(RenderWorker *worker) {
    recordBarriers(worker, drenn::RenderBufferAccess::WRITE, drenn::RenderBarrierStage::COPY);
}

void BufferUploader::recordCopies(RenderWorker *worker) {
    for (const Upload &upload : uploads) {
        if (upload.empty()) {
            continue;
        }
        BufferPair &pair = *upload.bufferPair;
        const uint64_t offset = upload.begin * upload.stride;
        worker->commandList->copyBufferRegion({pair.buffer.get(), offset}, {pair.uploadBuffer.get(), offset},
                                              (upload.end - upload.begin) * upload.stride);
        // The contents change even when the buffer stays, so a holder of the old version can tell
        // that it is out of date.
        pair.version = nextVersion();
    }
}

void BufferUploader::recordBarriersAfterCopy(RenderWorker *worker) {
    recordBarriers(worker, drenn::RenderBufferAccess::READ,
                   drenn::RenderBarrierStage::GRAPHICS | drenn::RenderBarrierStage::COMPUTE |
                       drenn::RenderBarrierStage::COPY);
}

} // namespace Tolvo
