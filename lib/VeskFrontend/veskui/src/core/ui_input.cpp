#include "veskui/ui_input.h"

#include <atomic>
#include <concurrentqueue.h>

namespace veskui {
namespace {

moodycamel::ConcurrentQueue<SDL_Event> ui_event_queue(1024);
// Starts true and keeps it until a key, controller or mouse input decides the mode.
std::atomic<bool> mouse_active_flag{true};

} // namespace

void queue_event(const SDL_Event& event) {
    ui_event_queue.enqueue(event);
}

bool take_queued_event(SDL_Event& event) {
    return ui_event_queue.try_dequeue(event);
}

void activate_mouse() {
    mouse_active_flag.store(true);
}

bool is_mouse_active() {
    return mouse_active_flag.load();
}

} // namespace veskui
