/*
 * An on/off switch with a sliding knob, and a variant that puts an icon at each end. The button,
 * its frame and its knob each have a plain look and looks for hover, focus and disabled, once
 * unchecked and once checked, all reached by number through style_at. Events set state names on
 * the three parts together, and set_checked_state is the way by which the checked state changes.
 * It either places the knob at once or starts an animation, which the Update event carries on
 * until the knob arrives.
 */
#include "veskui/toggle.h"

#include "veskui/image.h"
#include "veskui/pseudo_border.h"
#include "veskui/theme.h"

#include "zentil/clock.h"

#include <algorithm>
#include <cmath>

namespace veskui {
namespace {

constexpr float b = theme::border_width;
constexpr float knob_speed = 740; // dp per second
constexpr uint32_t toggle_events = event_mask(EventType::Click) | event_mask(EventType::Focus) |
                                   event_mask(EventType::Hover) | event_mask(EventType::Enable);

struct Dimensions {
    // The inset is the gap between the knob and the near end of the toggle.
    float width, height, knob, inset;
};

Dimensions dimensions_of(ToggleSize size) {
    return size == ToggleSize::Small ? Dimensions{64, 36, 24, 6} : Dimensions{144, 72, 56, 8};
}

uint32_t index_of(ThemeColor color) { return static_cast<uint32_t>(color); }

// Registers the styles k + 1..3 for hover, focus and disabled, and 12 + k + 0..3 for the same
// with "checked".
template <typename At>
void register_states(Element& element, uint32_t k, At at) {
    // For the knob, with k = 4, this uses 5 to 7 unchecked and 16 to 19 checked. The element keeps
    // the addresses it is given, so at has to return lasting styles and not temporaries.
    element.add_style(&at(k + 1), "hover");
    element.add_style(&at(k + 2), "focus");
    element.add_style(&at(k + 3), "disabled");
    element.add_style(&at(12 + k), "checked");
    element.add_style_for_states(&at(12 + k + 1), {"checked", "hover"});
    element.add_style_for_states(&at(12 + k + 2), {"checked", "focus"});
    element.add_style_for_states(&at(12 + k + 3), {"checked", "disabled"});
}

} // namespace

// ---- Toggle -----------------------------------------------------------------------------------

Toggle::Toggle(ResourceId id, Element* parent, ToggleSize size)
    : Element(id, parent, toggle_events, "button", false), size(size) {
    // There are 24 numbers: two sets of 12, and in each set four for the button, four for the knob
    // and four for the frame. All slots are made before the first address is handed out below, as
    // later growth could move them.
    for (int i = 0; i < 24; ++i) {
        state_styles.emplace_back(ResourceId{0xFFFFFFFF});
    }
    const Dimensions d = dimensions_of(size);
    const auto at = [this](uint32_t index) -> Style& { return style_at(index); };

    enable_focus();
    set_position(Position::Relative);
    set_width(d.width, Unit::Dp);
    set_height(d.height, Unit::Dp);
    set_border_radius(d.height / 2, Unit::Dp);
    set_opacity(0.9f);
    set_cursor(Cursor::Pointer);
    set_background_color_theme(static_cast<int>(ThemeColor::Transparent));
    // The frame and the knob do not exist yet. This works because only 1 to 3 and 12 to 15 are
    // asked for here, and style_at uses those two elements only for 8 and 4.
    register_states(*this, 0, at);

    const ContextId context = get_current_context();
    focus_border = create_element<FocusBorder>(context, this, false);
    // The ring lies 4 borders outside the toggle on each side, which adds 8 to the height; half of
    // that height gives round ends.
    focus_border->set_border_radius((d.height + 8 * b) / 2, Unit::Dp);

    frame = create_element<PseudoBorder>(context, this, true, b, 0.0f);
    frame->set_border_radius((d.height - 2 * b) / 2, Unit::Dp);
    register_states(*frame, 8, at);

    knob = context.create_element(this, 0, "div", false);
    knob->set_position(Position::Absolute);
    knob->set_top(50, Unit::Percent);
    knob->set_translate_2D(0, -50, Unit::Percent);
    knob->set_width(d.knob, Unit::Dp);
    knob->set_height(d.knob, Unit::Dp);
    knob->set_border_radius(d.knob / 2, Unit::Dp);
    register_states(*knob, 4, at);

    // Needs the frame and the knob, since their plain looks are set on the elements themselves.
    apply_colors(false);
    apply_colors(true);
    // Forced and without animation, so that the knob gets its starting position although the state
    // does not change.
    set_checked_state(false, false, true, false);
}

Toggle::~Toggle() = default;

Style& Toggle::style_at(uint32_t index) {
    // The plain unchecked looks, 0, 4 and 8, are the elements themselves, so the slots with these
    // numbers are not used. The other numbers are separate styles that apply on top.
    switch (index) {
    case 0: return *this;
    case 4: return *knob;
    case 8: return *frame;
    default: return state_styles[index];
    }
}

float Toggle::inset() const { return dimensions_of(size).inset; }
float Toggle::knob_size() const { return dimensions_of(size).knob; }

float Toggle::knob_target(bool for_checked) const {
    const Dimensions d = dimensions_of(size);
    // The left edge of the knob in dp. A small toggle gives 64 - 24 - 6 = 34 when checked and 6
    // when not, so the knob travels 28.
    return for_checked ? d.width - d.knob - d.inset : d.inset;
}

ToggleColors Toggle::get_unchecked_colors() {
    return {index_of(ThemeColor::BW50), index_of(ThemeColor::WhiteA5), index_of(ThemeColor::TextDim),
            index_of(ThemeColor::TextDim)};
}

ToggleColors Toggle::get_checked_colors() {
    return {index_of(ThemeColor::Primary), index_of(ThemeColor::PrimaryA30), index_of(ThemeColor::Primary),
            index_of(ThemeColor::PrimaryD)};
}

void Toggle::apply_colors(bool for_checked) {
    const ToggleColors c = for_checked ? get_checked_colors() : get_unchecked_colors();
    // Added to k, 0 to 3 is the button, 4 to 7 the knob and 8 to 11 the frame. The disabled frame
    // of the checked set is thus 12 + 11 = 23, the last slot.
    const uint32_t k = for_checked ? 12 : 0;
    const int border = static_cast<int>(c.border);
    const int highlight = static_cast<int>(c.highlight);
    style_at(k).set_border_color_theme(border);
    style_at(k + 4).set_background_color_theme(static_cast<int>(c.knob));
    style_at(k + 8).set_border_color_theme(border);
    // 1 is hover and 2 is focus. The knob gets no colour of its own for them and keeps its plain
    // one.
    for (uint32_t state : {1u, 2u}) {
        style_at(k + state).set_border_color_theme(border);
        style_at(k + state).set_background_color_theme(highlight);
        style_at(k + 8 + state).set_border_color_theme(border);
    }
    style_at(k + 3).set_border_color_theme(border, 128);
    style_at(k + 11).set_border_color_theme(border, 128);
    style_at(k + 7).set_background_color_theme(static_cast<int>(c.knob_disabled), 128);
}

void Toggle::add_checked_callback(std::function<void(bool)> callback) {
    checked_callbacks.push_back(std::move(callback));
}

void Toggle::set_part_states(std::string_view state, bool enable) {
    set_style_enabled(state, enable);
    frame->set_style_enabled(state, enable);
    knob->set_style_enabled(state, enable);
}

void Toggle::set_checked_state(bool new_checked, bool animate, bool force, bool notify) {
    if (!force && new_checked == checked) {
        return;
    }
    checked = new_checked;
    if (animate) {
        // Restarts the clock, so that the first step of the animation does not count the time the
        // toggle stood still.
        last_update_time = zentil::time_since_start();
        queue_update();
    } else {
        knob_position = knob_target(checked);
    }
    knob->set_left(knob_position, Unit::Dp);
    if (notify) {
        // Copied, so that a callback may register another one without disturbing the loop.
        const std::vector<std::function<void(bool)>> callbacks = checked_callbacks;
        for (const auto& callback : callbacks) {
            callback(checked);
        }
    }
    // Comes after the callbacks and reads the member, not the argument, so if a callback has
    // switched the toggle again, the look follows the final state.
    set_part_states("checked", checked);
}

void Toggle::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled()) {
            set_checked_state(!checked, true, false, true);
        }
        break;
    case EventType::Focus:
        set_part_states("focus", std::get<EventFocus>(event.payload).active);
        break;
    case EventType::Hover:
        // A disabled toggle does not take on the hover look, but the end of a hover still clears
        // it.
        set_part_states("hover", std::get<EventHover>(event.payload).active && is_enabled());
        break;
    case EventType::Enable: {
        const bool now_enabled = std::get<EventEnable>(event.payload).active;
        set_part_states("disabled", !now_enabled);
        set_cursor(now_enabled ? Cursor::Pointer : Cursor::None);
        set_focus(now_enabled ? 1 : 0);
        break;
    }
    case EventType::Update: {
        const int64_t now = zentil::time_since_start();
        // Turns the clock difference from nanoseconds into seconds and keeps it from going
        // negative, which would move the knob backwards.
        const double dt = std::max(0.0, static_cast<double>(now - last_update_time) / 1e9);
        last_update_time = now;
        const float target = knob_target(checked);
        const float step = static_cast<float>(knob_speed * dt);
        // Moves towards the target from either side and stops there without overshooting. A frame
        // of 16 ms moves the knob by 740 * 0.016 = 11.84 dp, so the 28 dp of a small toggle take
        // three such frames.
        knob_position = knob_position < target ? std::min(target, knob_position + step)
                                               : std::max(target, knob_position - step);
        // Arriving ends the animation, as no further update is queued.
        if (std::fabs(target - knob_position) < 0.0001f) {
            knob_position = target;
            knob->set_left(knob_position, Unit::Dp);
        } else {
            knob->set_left(knob_position, Unit::Dp);
            queue_update();
        }
        break;
    }
    default:
        break;
    }
}

// ---- IconToggle -------------------------------------------------------------------------------

IconToggle::IconToggle(ResourceId id, Element* parent, const std::string& unchecked_icon_src,
                       const std::string& checked_icon_src, ToggleSize size)
    : Toggle(id, parent, size) {
    // While the base constructor ran, it could only reach the unchecked colours of Toggle, so they
    // are set again with those of this class.
    apply_colors(false);
    // For the small size 24 - 2 * 6 = 12. With the icon starting at 2 * 6 = 12 its middle is at
    // 18, the same as that of the resting knob, 6 + 12.
    const float icon_size = knob_size() - 2 * inset();
    const auto make_icon = [&](const std::string& src, bool on_left) {
        Svg* icon = create_element<Svg>(get_current_context(), this, src);
        icon->set_position(Position::Absolute);
        icon->set_width(icon_size, Unit::Dp);
        icon->set_height(icon_size, Unit::Dp);
        icon->set_top(50, Unit::Percent);
        icon->set_translate_2D(0, -50, Unit::Percent);
        if (on_left) {
            icon->set_left(2 * inset(), Unit::Dp);
        } else {
            icon->set_right(2 * inset(), Unit::Dp);
        }
        icon->set_image_color_theme(static_cast<int>(ThemeColor::White));
        // The icons cover part of the button, so clicks have to pass through them.
        icon->set_pointer_events(PointerEvents::None);
        return icon;
    };
    unchecked_icon = make_icon(unchecked_icon_src, true);
    checked_icon = make_icon(checked_icon_src, false);
    // The base constructor could not set the icons, which did not exist yet. This forced call
    // gives them their first opacity and has to follow their creation.
    set_checked_state(false, false, true, false);
}

IconToggle::~IconToggle() = default;

ToggleColors IconToggle::get_unchecked_colors() {
    return {index_of(ThemeColor::Secondary), index_of(ThemeColor::SecondaryA30), index_of(ThemeColor::Secondary),
            index_of(ThemeColor::SecondaryD)};
}

void IconToggle::set_checked_state(bool new_checked, bool animate, bool force, bool notify) {
    // Worked out before the base call, because afterwards is_checked() already gives the new
    // state.
    const bool changed = force || new_checked != is_checked();
    Toggle::set_checked_state(new_checked, animate, force, notify);
    if (changed) {
        unchecked_icon->set_opacity(is_checked() ? 0.5f : 1.0f);
        checked_icon->set_opacity(is_checked() ? 1.0f : 0.5f);
    }
}

} // namespace veskui
