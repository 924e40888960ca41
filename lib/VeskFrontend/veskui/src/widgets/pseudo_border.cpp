/*
 * Draws borders as absolutely positioned children that ignore the pointer, so they take no room in
 * the layout of the element they surround. FocusBorder pulses while its parent has the focus
 * style: each Update event sets the colour and queues the next. The pulse depends on the clock
 * alone, so elements with the same period pulse together.
 */
#include "veskui/pseudo_border.h"

#include "veskui/theme.h"

#include "zentil/clock.h"

#include <algorithm>
#include <cmath>

namespace veskui {

PseudoBorder::PseudoBorder(ResourceId id, Element* parent, bool inside, float width, float outset)
    : Element(id, parent, 0, "div", false) {
    if (width > 0) {
        set_border_width(width, Unit::Dp);
    } else {
        set_border_width(theme::border_width, Unit::Dp);
        width = theme::border_width;
    }
    set_position(Position::Absolute);
    set_pointer_events(PointerEvents::None);
    // Inside, the border is pushed in by its own width; outside, it moves out by width plus
    // outset. A width of 2 and an outset of 4 give -6 on all four sides.
    const float inset = inside ? width : -(width + outset);
    set_top(inset, Unit::Dp);
    set_right(inset, Unit::Dp);
    set_bottom(inset, Unit::Dp);
    set_left(inset, Unit::Dp);
}

PseudoBorder::~PseudoBorder() = default;

FocusBorder::FocusBorder(ResourceId id, Element* parent, bool wide)
    : PseudoBorder(id, parent, false, 2 * theme::border_width, (wide ? 4 : 2) * theme::border_width) {
    set_border_color_theme(static_cast<int>(ThemeColor::PrimaryL), 0);
}

FocusBorder::~FocusBorder() = default;

void FocusBorder::process_event(const Event& event) {
    if (event.type != EventType::Update) {
        return;
    }
    if (parent != nullptr && parent->is_style_enabled("focus")) {
        set_border_color(get_pulse_color(750));
    } else {
        set_border_color_theme(static_cast<int>(ThemeColor::PrimaryL), 0);
    }
    queue_update();
}

Color lerp_color(Color a, Color b, float t) {
    const auto channel = [t](uint8_t from, uint8_t to) {
        const float value = std::lerp(static_cast<float>(from), static_cast<float>(to), t);
        // The cast drops the fraction: halfway between 0 and 255 gives 127.
        return static_cast<uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
    };
    return Color{channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a)};
}

Color get_pulse_color(uint32_t period_ms) {
    const int64_t ms = zentil::time_since_start() / 1'000'000;
    const float phase = static_cast<float>(ms % period_ms) / static_cast<float>(period_ms);
    // A triangle wave: with a period of 750 ms, x is 1 at 0 ms, 0 at 375 ms and close to 1 again
    // just before 750 ms. The period must not be 0.
    const float x = std::fabs(2.0f * phase - 1.0f);
    return lerp_color(get_theme_color(static_cast<uint32_t>(ThemeColor::Secondary)),
                      get_theme_color(static_cast<uint32_t>(ThemeColor::SecondaryL)), x);
}

} // namespace veskui
