#pragma once

// Copies per-frame CPU arrays into growing device buffers: the CPU copy runs on the uploader's
// own thread while the caller records the GPU copies into a worker's command list.
//
// Calling order for one batch: submit; open the list; recordBarriersBeforeCopy, recordCopies,
// recordBarriersAfterCopy (with several uploaders on one list: every barrier-before first, then
// every copy, then every barrier-after); record the readers and close the list; wait on every
// uploader, then execute and wait on the worker.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "drenn/drenn.h"

namespace Tolvo {

struct RenderWorker;

// An upload-heap buffer and a device-local buffer of the same size, owned by the code that
// uploads into it.
struct BufferPair {
    std::unique_ptr<drenn::RenderBuffer> uploadBuffer;
    std::unique_ptr<drenn::RenderBuffer> buffer;
    std::vector<std::unique_ptr<drenn::RenderBufferFormattedView>> formattedViews;
    uint64_t capacity = 0;
    // From one process-wide counter at the last recreation or recorded copy.
    uint64_t version = 0;
};

class BufferUploader {
public:
    struct Upload {
        const void *data = nullptr;
        uint64_t begin = 0;
        uint64_t end = 0;
        uint64_t stride = 0;
        uint32_t bufferFlags = 0;
        std::vector<drenn::RenderFormat> formats;
        BufferPair *bufferPair = nullptr;

        // Null data or an empty range: no copy, though a missing pair is still created.
        bool empty() const { return data == nullptr || end <= begin; }
    };

    // The capacity a pair is recreated with for need bytes.
    static uint64_t capacityFor(uint64_t need);

    // Starts the "Tolvo Buffer" thread; buffers are made on the device of the workers given to submit.
    explicit BufferUploader(drenn::RenderDevice *device);
    ~BufferUploader();
    BufferUploader(const BufferUploader &) = delete;
    BufferUploader &operator=(const BufferUploader &) = delete;

    // Grows the pairs that need it and hands the CPU copies to the thread; returns at once.
    void submit(RenderWorker *worker, const std::vector<Upload> &uploads);
    // Record into the worker's open command list, for every non-empty upload of the last submission.
    void recordBarriersBeforeCopy(RenderWorker *worker);
    void recordCopies(RenderWorker *worker);
    void recordBarriersAfterCopy(RenderWorker *worker);
    // Blocks until the CPU copy of the last submission has finished.
    void wait();

private:
    void threadLoop();
    void recordBarriers(RenderWorker *worker, uint32_t accessBits, uint32_t stages);

    std::thread thread;
    std::atomic<bool> running = false;
    bool pending = false;
    std::mutex requestMutex;
    std::mutex doneMutex;
    std::condition_variable requestCondition;
    std::condition_variable doneCondition;
    std::vector<Upload> uploads;
};

} // namespace Tolvo
