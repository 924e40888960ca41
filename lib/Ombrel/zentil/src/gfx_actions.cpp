#include "zentil/gfx_actions.h"

#include <blockingconcurrentqueue.h>

#include <mutex>

namespace zentil {

namespace {

moodycamel::BlockingConcurrentQueue<Action> actions(192);
// Producers share one token, so actions keep the order in which they were queued.
moodycamel::ProducerToken producer(actions);
std::mutex producer_mutex;

} // namespace

void queue_action(const Action& action) {
    std::lock_guard lock(producer_mutex);
    actions.enqueue(producer, action);
}

void queue_config_update() { queue_action(UpdateConfigAction{}); }

bool wait_for_action(Action& action, std::chrono::microseconds timeout) {
    return actions.wait_dequeue_timed(action, timeout);
}

} // namespace zentil
