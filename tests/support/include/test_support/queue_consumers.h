#pragma once

// Stand-in for the present thread in tests that have no device (the interpreter's): takes every
// published slot in order, holds the queue's processing mutex while it hands the slot to an
// optional callback, gives the slot back and reports its id. Construct after the queue, destroy
// before it. The real present thread runs on the recording device with a fake swap chain in the
// present-queue tests; tests without a GPU run the real workload thread, given only a shared
// state.

#include "tolvo/present_queue.h"
#include "tolvo/shared_render_state.h"

#include <functional>
#include <thread>
#include <vector>

namespace test_support {

template <typename Queue, typename Slot>
class QueueConsumer {
public:
    using Callback = std::function<void(uint32_t slotIndex, Slot &slot)>;

    QueueConsumer(Queue &queue, Callback callback = {}) : queue(queue), callback(std::move(callback)) {
        thread = std::thread([this] { run(); });
    }
    ~QueueConsumer() {
        {
            std::lock_guard ring(queue.ringMutex);
            stopping = true;
        }
        queue.ringCondition.notify_all();
        thread.join();
    }
    QueueConsumer(const QueueConsumer &) = delete;
    QueueConsumer &operator=(const QueueConsumer &) = delete;

private:
    void run() {
        for (;;) {
            uint32_t slotIndex = 0;
            {
                std::unique_lock lock(queue.ringMutex);
                queue.ringCondition.wait(lock, [&] { return stopping || queue.readCursor != queue.writeCursor; });
                if (stopping) {
                    return;
                }
                slotIndex = queue.readCursor;
                queue.readCursor = (queue.readCursor + 1) % Queue::SlotCount;
            }
            std::lock_guard processing(queue.processingMutex);
            Slot &slot = slotOf(slotIndex);
            if (callback) {
                callback(slotIndex, slot);
            }
            // Read before the report: the producer may write the slot again once it is reported.
            const bool again = repeated(slot);
            report(slot);
            // A slot taken again after a rewind was given back the first time.
            if (!again) {
                queue.releaseSlot();
            }
        }
    }
    Slot &slotOf(uint32_t index);
    void report(const Slot &slot);
    static bool repeated(const Slot &slot);

    Queue &queue;
    Callback callback;
    bool stopping = false;
    std::thread thread;
};

template <>
inline Tolvo::PresentSlot &QueueConsumer<Tolvo::PresentQueue, Tolvo::PresentSlot>::slotOf(uint32_t index) {
    return queue.slots[index];
}
template <>
inline void QueueConsumer<Tolvo::PresentQueue, Tolvo::PresentSlot>::report(const Tolvo::PresentSlot &slot) {
    {
        std::lock_guard lock(queue.presentedMutex);
        queue.presentedId = slot.presentId;
    }
    queue.presentedCondition.notify_all();
}

template <>
inline bool QueueConsumer<Tolvo::PresentQueue, Tolvo::PresentSlot>::repeated(const Tolvo::PresentSlot &slot) {
    return slot.rePresent;
}

using PresentConsumer = QueueConsumer<Tolvo::PresentQueue, Tolvo::PresentSlot>;

// Stand-in for the present side of the frame pacing: takes every ready interpolated frame of
// either pacing record, one at a time, unless held.
class PacingConsumer {
public:
    explicit PacingConsumer(Tolvo::SharedRenderState &state) : state(state) {
        thread = std::thread([this] { run(); });
    }
    ~PacingConsumer() {
        {
            std::lock_guard lock(state.pacingMutex);
            stopping = true;
        }
        state.pacingCondition.notify_all();
        thread.join();
    }
    PacingConsumer(const PacingConsumer &) = delete;
    PacingConsumer &operator=(const PacingConsumer &) = delete;

    void hold(bool value) {
        {
            std::lock_guard lock(state.pacingMutex);
            held = value;
        }
        state.pacingCondition.notify_all();
    }
    // Frames taken so far, as (record, frame) pairs.
    std::vector<std::pair<uint32_t, uint32_t>> taken() {
        std::lock_guard lock(state.pacingMutex);
        return frames;
    }

private:
    void run() {
        std::unique_lock lock(state.pacingMutex);
        for (;;) {
            int record = -1;
            state.pacingCondition.wait(lock, [&] {
                record = -1;
                for (int i = 0; i < 2 && !held; i++) {
                    if (state.pacing[i].presented < state.pacing[i].ready) {
                        record = i;
                    }
                }
                return stopping || record >= 0;
            });
            if (stopping) {
                return;
            }
            frames.emplace_back(uint32_t(record), state.pacing[record].presented);
            state.pacing[record].taken = state.pacing[record].presented + 1;
            state.pacing[record].presented++;
            state.pacingCondition.notify_all();
        }
    }

    Tolvo::SharedRenderState &state;
    bool stopping = false;
    bool held = false;
    std::vector<std::pair<uint32_t, uint32_t>> frames;
    std::thread thread;
};

} // namespace test_support
