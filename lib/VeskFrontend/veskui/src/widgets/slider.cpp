/*
 * Shows a number as a handle on a track with a text label beside it. Pointer presses and drags go
 * through value_at_pointer, left and right through the Navigate event, and program code through
 * set_value or set_input_value. All of these end in apply_value, which snaps the number to the
 * step grid, places the handle and rewrites the label. Its notify flag separates the sources: user
 * input calls the value callbacks, values set by the program do not. The focus style of the handle
 * doubles as the stored focus state that drives the pulsing colour.
 */
#include "veskui/slider.h"

#include "veskui/clickable.h"
#include "veskui/label.h"
#include "veskui/pseudo_border.h"
#include "veskui/theme.h"

#include "control_states.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace veskui {
namespace {

int index_of(ThemeColor color) { return static_cast<int>(color); }

// The value on the step grid: the ratio rounded half away from 0 as a 32-bit integer. Ratios
// beyond that range are clamped to it (NaN counts as 0).
double snap(double v, double step) {
    // A step of 0 means a continuous slider, and it would be a division by zero below.
    if (step == 0) {
        return v;
    }
    // The grid starts at 0 and not at the minimum. With a step of 2.5, a value of 7.4 gives a
    // ratio of 2.96, which rounds to 3 and becomes 7.5.
    const int32_t steps = truncate_saturating<int32_t>(std::round(v / step));
    return static_cast<double>(steps) * step;
}

// Every double's exact decimal expansion ends within this many digits after the point, so a
// larger precision only adds zeros, and printf would build all of them before the cut.
constexpr int32_t max_fraction_digits = 1074;

} // namespace

Slider::Slider(ResourceId id, Element* parent, SliderType type)
    : Element(id, parent,
              event_mask(EventType::Focus) | event_mask(EventType::Enable) | event_mask(EventType::Update) |
                  event_mask(EventType::Navigate),
              "div", false),
      type(type) {
    set_cursor(Cursor::Pointer);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_text_align(TextAlign::Left);
    set_min_width(120, Unit::Dp);
    enable_focus();
    // Left and right reach the slider as Navigate events instead of moving the focus.
    set_nav_none(NavDirection::Left);
    set_nav_none(NavDirection::Right);

    const ContextId context = get_current_context();
    value_label = create_element<Label>(context, this, "0", LabelStyle::Normal);
    value_label->set_margin_right(20, Unit::Dp);
    // Equal minimum and maximum widths keep the track from moving or changing length as the label
    // gains digits.
    value_label->set_min_width(60, Unit::Dp);
    value_label->set_max_width(60, Unit::Dp);

    // Shared by the track, the fill and the handle, which lie nested in each other, so a drag has
    // the same effect whichever of them receives it. The y position and the drag phase are not
    // used.
    const auto map = [this](float x, float, DragPhase) { value_at_pointer(x); };
    track = create_element<Clickable>(context, this, true);
    track->set_flex(1, 0);
    track->add_pressed_callback([this](float x, float) { value_at_pointer(x); });
    track->add_dragged_callback(map);

    fill = create_element<Clickable>(context, track, true);
    fill->set_width(100, Unit::Percent);
    fill->set_height(2, Unit::Dp);
    fill->set_margin_top(8, Unit::Dp);
    fill->set_background_color_theme(index_of(ThemeColor::WhiteA20));
    fill->add_pressed_callback([this](float x, float) { value_at_pointer(x); });
    fill->add_dragged_callback(map);

    handle = create_element<Clickable>(context, fill, true);
    handle->set_position(Position::Relative);
    handle->set_width(16, Unit::Dp);
    handle->set_height(16, Unit::Dp);
    // Centres the 16 dp handle on the 2 dp line: (16 - 2) / 2 = 7. The side margins of -8 are half
    // its width, so the percentage set as its left position marks the middle of the handle.
    handle->set_margin_top(-7, Unit::Dp);
    handle->set_margin_right(-8, Unit::Dp);
    handle->set_margin_left(-8, Unit::Dp);
    handle->set_background_color_theme(index_of(ThemeColor::TextDim));
    handle->set_border_radius(theme::border_radius_small, Unit::Dp);
    // Unlike the press callbacks of the track and the fill, this one leaves the value alone and
    // only takes the focus.
    handle->add_pressed_callback([this](float, float) { focus(); });
    handle->add_dragged_callback(map);
    handle->set_cursor(Cursor::Pointer);

    // Forced, because the label and the handle still have to be set up even if the snapped value
    // equals the stored one. It needs both elements, so it comes last.
    apply_value(value, true, false);
}

Slider::~Slider() = default;

// The number is snapped but not limited to the range. Beyond an end the handle stops there, while
// the label shows the number itself.
void Slider::set_value(double new_value) { apply_value(new_value, false, false); }

void Slider::add_value_changed_callback(std::function<void(double)> callback) {
    value_changed_callbacks.push_back(std::move(callback));
}

void Slider::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

ElementValue Slider::get_input_value() { return value; }

void Slider::set_input_value(const ElementValue& input) {
    // Only these three number types are accepted; input of another type leaves the slider
    // unchanged.
    if (const auto* u = std::get_if<uint32_t>(&input)) {
        apply_value(static_cast<double>(*u), false, false);
    } else if (const auto* f = std::get_if<float>(&input)) {
        apply_value(static_cast<double>(*f), false, false);
    } else if (const auto* d = std::get_if<double>(&input)) {
        apply_value(*d, false, false);
    }
}

void Slider::apply_value(double new_value, bool force, bool notify) {
    const double v = snap(new_value, step_value);
    if (!force && v == value) {
        return;
    }
    value = v;
    // An empty range gives NaN at its bound (0 %), infinities beside it.
    double fraction = (v - min_value) / (max_value - min_value);
    if (std::isnan(fraction)) {
        fraction = 0;
    }
    // For a range of 0 to 200, a value of 50 gives 0.25 and so 25 percent. The two limits also
    // absorb the infinities of an empty range.
    const float percent = fraction > 1 ? 100.0f : static_cast<float>(std::max(0.0, fraction) * 100.0);
    handle->set_left(percent, Unit::Percent);
    update_value_text();
    if (notify) {
        for (size_t i = 0; i < value_changed_callbacks.size(); ++i) {
            // A callback may register another and so reallocate the list, hence the index and the
            // copy. The size is read again in each round, so a new one is still called in this
            // pass. All get v, even if a callback has changed the value meanwhile.
            const std::function<void(double)> callback = value_changed_callbacks[i];
            callback(v);
        }
    }
}

void Slider::update_value_text() {
    char text[32];
    switch (type) {
    case SliderType::Decimal:
        // The buffer holds 31 characters and the terminator; snprintf cuts longer text there.
        std::snprintf(text, sizeof(text), "%.*f", std::min(precision, max_fraction_digits), value);
        break;
    case SliderType::Percent:
        // The value is the percentage itself and is not multiplied by 100: 42 shows as 42%.
        std::snprintf(text, sizeof(text), "%d%%", truncate_saturating<int>(value));
        break;
    default:
        std::snprintf(text, sizeof(text), "%d", truncate_saturating<int>(value));
        break;
    }
    value_label->set_text(text);
}

void Slider::value_at_pointer(float x) {
    const float width = track->get_client_width();
    // With the track starting at 100 and 400 wide, x = 200 gives 0.25. Positions outside are
    // pinned to the ends, and a track without width gives the minimum instead of dividing by zero.
    const double fraction = width > 0 ? std::clamp((x - track->get_absolute_left()) / width, 0.0f, 1.0f) : 0.0;
    apply_value(min_value + (max_value - min_value) * fraction, false, true);
    focus();
}

void Slider::set_handle_color(bool enabled) {
    handle->set_background_color_theme(index_of(enabled ? ThemeColor::TextDim : ThemeColor::BW25));
}

void Slider::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool focused = std::get<EventFocus>(event.payload).active;
        handle->set_style_enabled("focus", focused);
        // Only gaining the focus starts the pulse. After a loss, the update still queued finds the
        // style off, restores the plain colour and queues no more.
        if (focused) {
            queue_update();
        }
        if (focus_callback) {
            focus_callback(focused);
        }
        break;
    }
    case EventType::Enable: {
        const bool now_enabled = std::get<EventEnable>(event.payload).active;
        set_cursor(now_enabled ? Cursor::Pointer : Cursor::None);
        set_focus(now_enabled ? 1 : 0);
        set_handle_color(now_enabled);
        break;
    }
    case EventType::Update:
        // Checked before the focus, so that a disabled slider does not pulse even if its handle
        // still has the focus style.
        if (!is_enabled()) {
            set_handle_color(false);
        } else if (handle->is_style_enabled("focus")) {
            // The focused handle pulses every frame.
            handle->set_background_color(get_pulse_color(750));
            queue_update();
        } else {
            set_handle_color(true);
        }
        break;
    case EventType::Navigate: {
        const NavDirection direction = std::get<EventNavigate>(event.payload).direction;
        if (direction != NavDirection::Right && direction != NavDirection::Left) {
            break;
        }
        const double target = direction == NavDirection::Right ? value + step_value : value - step_value;
        // One step from 9.5 by 1 with a maximum of 10 stops at 10 and not at 10.5.
        const double result = target > max_value ? max_value : std::max(min_value, target);
        // At an end of the range, or with a step of 0, the result equals the value and the
        // callbacks are not called.
        if (result != value) {
            apply_value(result, false, true);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace veskui
