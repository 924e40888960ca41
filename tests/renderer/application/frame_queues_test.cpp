// The producer sides of the workload and present queues, against the workload thread.

#include "tolvo/present_queue.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/workload_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// No consumer thread is started, so the test itself plays the consumer: the third advanceWrite()
// blocks until releaseSlot() gives one slot back.
TEST(WorkloadQueue, HandOverWaitsWhileTheNextSlotIsNotGivenBack) {
    Tolvo::WorkloadQueue queue;
    // Beside the slot being filled, two published slots wait for the consumer.
    for (uint32_t i = 0; i < 2; i++) {
        EXPECT_EQ(queue.writeCursor, i);
        queue.advanceWrite();
    }
    EXPECT_EQ(queue.newestSlot(), 1u);
    std::atomic<bool> published = false;
    std::thread producer([&] {
        queue.advanceWrite();
        published = true;
    });
    // A slow producer cannot fail this check, since the flag then stays false as well; the sleep
    // just gives a wrong early return time to show.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(published.load());
    queue.releaseSlot();
    producer.join();
    EXPECT_TRUE(published.load());
    EXPECT_EQ(queue.writeCursor, 3u);
    EXPECT_EQ(queue.newestSlot(), 2u);
}

// The ids of the workloads whose frames were drawn.
class SeenProcessor : public Tolvo::FrameProcessor {
public:
    // Runs on the workload thread, hence the lock around the list that the test reads later.
    void processWorkloadFrame(Tolvo::WorkloadQueue &queue, const Tolvo::WorkloadFrame &frame) override {
        std::lock_guard lock(mutex);
        seen.push_back(queue.workloads[frame.current->workloadIndices[0]].id);
    }
    std::mutex mutex;
    std::vector<uint64_t> seen;
};

TEST(WorkloadQueue, ThreadSeesEverySlotInOrderAndRewindRepeatsTheNewest) {
    // The queue gets pointers to the state and the processor, so both are declared before it and
    // destroyed after it.
    Tolvo::SharedRenderState shared;
    SeenProcessor processor;
    Tolvo::WorkloadQueue queue;
    const std::vector<uint64_t> &seen = processor.seen;
    {
        // The thread has to run before the loop: with nobody releasing slots, the third
        // advanceWrite() would block.
        queue.start({.sharedState = &shared, .frameProcessor = &processor});
        for (uint64_t id = 1; id <= 10; id++) {
            queue.writeSlot().id = id;
            queue.advanceWrite();
        }
        // The newest slot may be changed only once the thread is done with it.
        queue.waitForProcessed(10);
        Tolvo::Workload &newest = queue.workloads[queue.newestSlot()];
        EXPECT_EQ(newest.id, 10u);
        // The id has to rise, because a wait for 10 would already be satisfied and would not show
        // that the rewound slot was processed again.
        newest.id = 11;
        newest.paused = 1;
        queue.rewindWrite();
        queue.waitForProcessed(11);
        queue.waitForIdle();
    }
    std::lock_guard lock(processor.mutex);
    const std::vector<uint64_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(queue.processedWorkloadId, 11u);
}

TEST(WorkloadQueue, WaitsEndWhenTheConsumerIsBetweenSlotsOrStops) {
    Tolvo::WorkloadQueue queue;
    // Holding this mutex makes the consumer look busy, so waitForIdle() must block until it is
    // unlocked.
    std::unique_lock working(queue.processingMutex);
    auto idle = std::async(std::launch::async, [&] { queue.waitForIdle(); });
    EXPECT_EQ(idle.wait_for(30ms), std::future_status::timeout);
    working.unlock();
    idle.get();

    auto processed = std::async(std::launch::async, [&] { queue.waitForProcessed(5); });
    EXPECT_EQ(processed.wait_for(30ms), std::future_status::timeout);
    {
        // The flag changes under the mutex of the condition, so the waiter cannot miss it between
        // its check and its sleep. The wait then ends although workload 5 never came.
        std::lock_guard lock(queue.processedMutex);
        queue.running = false;
    }
    queue.processedCondition.notify_all();
    processed.get();
}

TEST(PresentQueue, PublishedSlotsCarryTheirTimeWhileTimingIsOn) {
    int64_t now = 1000;
    // A static pointer can be read by the lambda without a capture.
    static int64_t *clockValue;
    clockValue = &now;
    Tolvo::PresentQueue queue([] { return *clockValue; });
    queue.advanceWrite();
    // The clock already reads 1000 here, so 0 shows that no time is taken while timing is off.
    EXPECT_EQ(queue.slots[0].publishTime, 0);
    queue.timingEnabled = true;
    now = 2500;
    queue.advanceWrite();
    EXPECT_EQ(queue.slots[1].publishTime, 2500);
    EXPECT_EQ(queue.newestSlot(), 1u);
}

} // namespace
