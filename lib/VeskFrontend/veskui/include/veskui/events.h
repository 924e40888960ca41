#pragma once
// The events an element handles, the mod callback record and the kinds of navigation container.
#include <cstdint>
#include <string>
#include <variant>

#include "veskui/ui_context.h"

namespace veskui {

// The bit of a type in an element's event mask is 1 << value.
enum class EventType : uint32_t {
    None = 0,
    Click = 1,
    Focus = 2,
    Hover = 3,
    Enable = 4, // the effective disabled state changed
    Drag = 5,
    Text = 6,
    Update = 7, // the context's per-frame update queue
    Navigate = 8,
    MouseButton = 9,
    MenuAction = 10,
};

constexpr uint32_t event_mask(EventType type) { return 1u << static_cast<uint32_t>(type); }

enum class DragPhase : uint32_t { Start = 1, Move = 2, End = 3 };

// Up 0, Right 1, Down 2, Left 3; shared with mod code.
enum class NavDirection : uint32_t { Up = 0, Right = 1, Down = 2, Left = 3 };

// What a menu key means; None is never sent.
enum class MenuAction : uint32_t { None = 0, Accept = 1, Apply = 2, Back = 3, Toggle = 4, TabLeft = 5, TabRight = 6 };

enum class NavigationType : uint32_t {
    Auto = 1,           // search by geometry among the container's list
    Vertical = 2,       // up and down step through the list
    Horizontal = 3,     // left and right step through the list
    VerticalGrid = 4,   // as Vertical, aligned with neighbouring grid containers as rows
    HorizontalGrid = 5, // as Horizontal, aligned with neighbouring grid containers as columns
};

struct EventClick {
    float x;
    float y;
};
struct EventFocus {
    bool active;
};
struct EventHover {
    bool active;
};
struct EventEnable {
    bool active; // true when the element became enabled
};
struct EventDrag {
    float x;
    float y;
    DragPhase phase;
};
struct EventText {
    std::string text;
};
struct EventNavigate {
    NavDirection direction;
};
struct EventMouseButton {
    float x;
    float y;
    uint32_t button; // 0 left, 1 right, 2 middle
    bool pressed;
};
struct EventMenuAction {
    MenuAction action;
};

// The alternatives' order is part of the record that queued callbacks copy.
using EventPayload = std::variant<EventClick, EventFocus, EventHover, EventEnable, EventDrag, EventText, EventNavigate,
                                  EventMouseButton, EventMenuAction, std::monostate>;

struct Event {
    EventType type;
    EventPayload payload;
};

// A mod's callback on an element: the context open at registration, the guest function and
// the guest value handed back to it.
struct UICallback {
    ContextId context;
    uint32_t callback;
    uint32_t userdata;
};

// An input element's value: u32, float, double or none.
using ElementValue = std::variant<uint32_t, float, double, std::monostate>;

} // namespace veskui
