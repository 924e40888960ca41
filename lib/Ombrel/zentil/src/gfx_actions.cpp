/*
 * Carries work from other threads to the graphics thread in a blocking queue. Producers enqueue
 * under a mutex, because the shared token must not be used by two threads at once.
 */
#include "zentil/gfx_actions.h"

#include <blockingconcurrentqueue.h>

#include <atomic>
#include <mutex>
#include <variant>

namespace zentil {

namespace {

moodycamel::BlockingConcurrentQueue<Action> actions(192);
// Producers share one token, so actions keep the order in which they were queued.
moodycamel::ProducerToken producer(actions);
std::mutex producer_mutex;
std::atomic<bool> dummy_workload_waiting{false};

} // namespace

void queue_action(const Action& action) {
    std::lock_guard lock(producer_mutex);
    actions.enqueue(producer, action);
}

void queue_config_update() { queue_action(UpdateConfigAction{}); }

void queue_dummy_workload(uint32_t framebuffer) {
    // At most one dummy workload waits; a further request is dropped, even with another
    // framebuffer.
    if (!dummy_workload_waiting.exchange(true)) {
        queue_action(DummyWorkloadAction{framebuffer});
    }
}

bool wait_for_action(Action& action, std::chrono::microseconds timeout) {
    if (!actions.wait_dequeue_timed(action, timeout)) {
        return false;
    }
    if (std::holds_alternative<DummyWorkloadAction>(action)) {
        // Cleared on removal, so another can be queued while this one runs.
        dummy_workload_waiting.store(false);
    }
    return true;
}

} // namespace zentil
