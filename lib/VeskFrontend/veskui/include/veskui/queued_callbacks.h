#pragma once
// Events on elements that carry mod callbacks are recorded here, one record per callback,
// before the element reacts itself. The UI never calls the guest functions.
#include "veskui/events.h"

namespace veskui {

struct QueuedCallback {
    ResourceId resource; // the element that handled the event
    Event event;         // an independent copy
    UICallback callback;
};

// Any thread; a record the queue cannot take is dropped.
void queue_callback(ResourceId resource, const Event& event, const UICallback& callback);
// Takes the oldest record of some producer; false when there is none.
bool take_queued_callback(QueuedCallback& out);

} // namespace veskui
