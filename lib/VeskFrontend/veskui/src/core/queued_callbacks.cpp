/*
 * Passes callbacks from Element::dispatch to whoever runs them through one lock-free queue; taking
 * from it returns false when nothing was found.
 */
#include "veskui/queued_callbacks.h"

#include <concurrentqueue.h>

namespace veskui {
namespace {

moodycamel::ConcurrentQueue<QueuedCallback> callback_queue(1024);

} // namespace

void queue_callback(ResourceId resource, const Event& event, const UICallback& callback) {
    callback_queue.enqueue(QueuedCallback{.resource = resource, .event = event, .callback = callback});
}

bool take_queued_callback(QueuedCallback& out) { return callback_queue.try_dequeue(out); }

} // namespace veskui
