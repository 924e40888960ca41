#pragma once
// What the form controls share: their usual reaction to Hover and Enable, and callback lists run in order.
#include "veskui/element.h"

#include <cmath>
#include <limits>

namespace veskui {

// State "disabled" follows; enabled: pointer cursor and focus auto; disabled: no cursor, no focus.
inline void show_enabled_state(Element& element, bool enabled) {
    element.set_style_enabled("disabled", !enabled);
    element.set_cursor(enabled ? Cursor::Pointer : Cursor::None);
    element.set_focus(enabled ? 1 : 0);
}

// The usual reaction to Hover (state "hover" while enabled) and to Enable; other events are left.
inline void show_hover_or_enabled_state(Element& element, const Event& event) {
    if (event.type == EventType::Hover) {
        element.set_style_enabled("hover", std::get<EventHover>(event.payload).active && element.is_enabled());
    } else if (event.type == EventType::Enable) {
        show_enabled_state(element, std::get<EventEnable>(event.payload).active);
    }
}

// Runs every callback of a list in order, through a copy, so a callback may add to the list.
template <typename List, typename... Args>
void run_callbacks(const List& callbacks, const Args&... args) {
    const List copy = callbacks;
    for (const auto& callback : copy) {
        callback(args...);
    }
}

// A number truncated toward 0 into I; beyond I's range it saturates, NaN gives 0 (a plain
// conversion of such numbers, which mod code can hand in, is undefined).
template <typename I>
I truncate_saturating(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double low = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<I>::max());
    if (value <= low) {
        return std::numeric_limits<I>::min();
    }
    if (value >= high) {
        return std::numeric_limits<I>::max();
    }
    return static_cast<I>(value);
}

} // namespace veskui
