/*
 * A bare div that reports presses and, if asked, drags to lists of callbacks. The constructor
 * picks the events to receive, process_event filters them by enabled state and passes on the
 * event's coordinates, and Hover and Enable go to the shared state helper.
 */
#include "veskui/clickable.h"

#include "control_states.h"

namespace veskui {

Clickable::Clickable(ResourceId id, Element* parent, bool draggable)
    : Element(id, parent,
              event_mask(EventType::Hover) | event_mask(EventType::Enable) | event_mask(EventType::MouseButton) |
                  (draggable ? event_mask(EventType::Drag) : 0u),
              "div", false) {
    set_cursor(Cursor::Pointer);
    // Dragging needs both halves: the Drag bit in the event mask above and the drag property on
    // the element.
    if (draggable) {
        set_drag(Drag::Drag);
    }
}

Clickable::~Clickable() = default;

void Clickable::add_pressed_callback(std::function<void(float, float)> callback) {
    pressed_callbacks.push_back(std::move(callback));
}

void Clickable::add_dragged_callback(std::function<void(float, float, DragPhase)> callback) {
    dragged_callbacks.push_back(std::move(callback));
}

void Clickable::process_event(const Event& event) {
    switch (event.type) {
    case EventType::MouseButton: {
        const EventMouseButton& press = std::get<EventMouseButton>(event.payload);
        // Fires when button 0 goes down, not on release, so callbacks run before the pointer is
        // let go.
        if (is_enabled() && press.button == 0 && press.pressed) {
            run_callbacks(pressed_callbacks, press.x, press.y);
        }
        break;
    }
    case EventType::Drag:
        if (is_enabled()) {
            const EventDrag& drag = std::get<EventDrag>(event.payload);
            run_callbacks(dragged_callbacks, drag.x, drag.y, drag.phase);
        }
        break;
    case EventType::Hover:
    case EventType::Enable:
        show_hover_or_enabled_state(*this, event);
        break;
    default:
        break;
    }
}

} // namespace veskui
