/*
 * Implements a row of text options of which one is selected at a time. Each RadioOption handles
 * its own hover, focus and disabled looks, and reports clicks and focus changes through callbacks
 * that Radio installs in add_option. Clicks, set_index and set_input_value all go through
 * select_index, which moves the checked style and the primary focus together; of these, only
 * clicks notify the index callbacks. Navigation set on the Radio is passed on to the options
 * present at that moment, so add the options first.
 */
#include "veskui/radio.h"

#include "veskui/pseudo_border.h"
#include "veskui/theme.h"

#include "control_states.h"

namespace veskui {
namespace {

// Passed to the style members of an option, which are built in place and not through
// create_element.
constexpr ResourceId unregistered{0xFFFFFFFF};

int index_of(ThemeColor color) { return static_cast<int>(color); }

} // namespace

// ---- RadioOption ------------------------------------------------------------------------------

RadioOption::RadioOption(ResourceId id, Element* parent, std::string_view text, uint32_t index)
    : Element(id, parent,
              event_mask(EventType::Click) | event_mask(EventType::Focus) | event_mask(EventType::Hover) |
                  event_mask(EventType::Enable) | event_mask(EventType::Update),
              "label", true),
      index(index), hover_style(unregistered), checked_style(unregistered), focus_style(unregistered),
      disabled_style(unregistered) {
    enable_focus();
    set_text(text);
    set_cursor(Cursor::Pointer);
    set_typography(5);
    set_border_color_theme(index_of(ThemeColor::Text), 0);
    set_border_bottom_width(theme::border_width, Unit::Dp);
    set_color_theme(index_of(ThemeColor::TextInactive));
    set_padding_top(8, Unit::Dp);
    // The bottom border makes up the difference: 8 minus the border width, plus the border itself,
    // matches the 8 above. The border is there in every state, so checking or focusing an option
    // changes its colour and not the layout.
    set_padding_bottom(8 - theme::border_width, Unit::Dp);
    set_text_transform(TextTransform::Uppercase);
    set_height_auto();
    set_opacity(1);

    hover_style.set_color_theme(index_of(ThemeColor::WhiteA80));
    checked_style.set_color_theme(index_of(ThemeColor::White));
    checked_style.set_border_color_theme(index_of(ThemeColor::Text));
    focus_style.set_border_color_theme(index_of(ThemeColor::SecondaryA80));
    disabled_style.set_color_theme(index_of(ThemeColor::TextInactive));
    disabled_style.set_opacity(0.5f);
    disabled_style.set_cursor(Cursor::None);
    // The styles are registered by address, and focus_style is changed later in process_event, so
    // they have to live as long as the option.
    add_style_for_states(&hover_style, {"hover"});
    add_style_for_states(&checked_style, {"checked"});
    add_style_for_states(&focus_style, {"focus"});
    add_style_for_states(&disabled_style, {"disabled"});
}

RadioOption::~RadioOption() = default;

void RadioOption::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (pressed_callback) {
            pressed_callback(index);
        }
        break;
    case EventType::Hover:
        set_style_enabled("hover", std::get<EventHover>(event.payload).active);
        break;
    case EventType::Focus: {
        const bool focused = std::get<EventFocus>(event.payload).active;
        set_style_enabled("focus", focused);
        if (focused) {
            // Starts the pulse; from here on each Update queues the next until the focus style is
            // gone.
            queue_update();
        }
        if (focus_callback) {
            focus_callback(focused);
        }
        break;
    }
    case EventType::Enable:
        show_enabled_state(*this, std::get<EventEnable>(event.payload).active);
        break;
    case EventType::Update:
        // The focused option's text pulses.
        if (is_style_enabled("focus")) {
            focus_style.set_color(get_pulse_color(750));
            // The style object was changed after it had been applied, so it is applied again for
            // the new colour to show.
            apply_styles();
            queue_update();
        }
        break;
    default:
        break;
    }
}

// ---- Radio ------------------------------------------------------------------------------------

Radio::Radio(ResourceId id, Element* parent)
    : Container(id, parent, FlexDirection::Row, JustifyContent::FlexStart,
                event_mask(EventType::Focus) | event_mask(EventType::Enable)) {
    set_gap(24, Unit::Dp);
    set_align_items(AlignItems::FlexStart);
    set_as_navigation_container(NavigationType::Horizontal);
}

Radio::~Radio() = default;

void Radio::add_option(std::string_view text) {
    const uint32_t option_index = static_cast<uint32_t>(options.size());
    RadioOption* option = create_element<RadioOption>(get_current_context(), this, text, option_index);
    option->pressed_callback = [this](uint32_t pressed) {
        // Focus moves even when the pressed option is already selected; select_index then returns
        // early and no index callback runs.
        options[pressed]->focus();
        select_index(pressed, false, true);
    };
    option->focus_callback = [this](bool focused) {
        // The Radio's callback is looked up when the event arrives, so it can be set after the
        // options were added. Moving between two options reports both a loss and a gain.
        if (focus_callback) {
            focus_callback(focused);
        }
    };
    options.push_back(option);
    if (options.size() == 1) {
        // The first option becomes the selection without a notification, and replaces an index set
        // while the list was empty.
        option->set_style_enabled("checked", true);
        option->set_as_primary_focus(true);
        index = 0;
    } else {
        RadioOption* previous = options[options.size() - 2];
        previous->set_nav(NavDirection::Right, option);
        option->set_nav(NavDirection::Left, previous);
    }
}

void Radio::set_index(uint32_t new_index) { select_index(new_index, false, false); }

void Radio::add_index_changed_callback(std::function<void(uint32_t)> callback) {
    index_changed_callbacks.push_back(std::move(callback));
}

void Radio::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

void Radio::select_index(uint32_t new_index, bool force, bool notify) {
    if (new_index == index && !force) {
        return;
    }
    // An index past the end is accepted: with three options, 5 unchecks the current one, checks
    // none and is stored, and the next selection then has nothing to uncheck.
    if (index < options.size()) {
        options[index]->set_style_enabled("checked", false);
        options[index]->set_as_primary_focus(false);
    }
    if (new_index < options.size()) {
        options[new_index]->set_style_enabled("checked", true);
        options[new_index]->set_as_primary_focus(true);
    }
    index = new_index;
    if (notify) {
        run_callbacks(index_changed_callbacks, new_index);
    }
}

ElementValue Radio::get_input_value() { return index; }

void Radio::set_input_value(const ElementValue& value) {
    uint32_t new_index = 0;
    if (const auto* u = std::get_if<uint32_t>(&value)) {
        new_index = *u;
    } else if (const auto* f = std::get_if<float>(&value)) {
        // Fractions are cut off, so 2.9 selects 2. A negative number wraps when it is made
        // unsigned: -1.0 becomes 4294967295, which is past the end and leaves no option checked.
        new_index = static_cast<uint32_t>(truncate_saturating<int64_t>(*f));
    } else if (const auto* d = std::get_if<double>(&value)) {
        new_index = static_cast<uint32_t>(truncate_saturating<int64_t>(*d));
    } else {
        return;
    }
    select_index(new_index, false, false);
}

template <typename Apply>
void Radio::forward_nav(NavDirection direction, Apply apply) {
    if (options.empty()) {
        return;
    }
    // The options lie in a row. Up and Down leave it from any option, so all of them get the
    // setting. Right leaves it only from the last option and Left only from the first, and the
    // others keep the links to their neighbours.
    switch (direction) {
    case NavDirection::Up:
    case NavDirection::Down:
        for (RadioOption* option : options) {
            apply(*option);
        }
        break;
    case NavDirection::Right:
        apply(*options.back());
        break;
    case NavDirection::Left:
        apply(*options.front());
        break;
    }
}

void Radio::set_nav_auto(NavDirection direction) {
    Element::set_nav_auto(direction);
    forward_nav(direction, [&](RadioOption& option) { option.set_nav_auto(direction); });
}

void Radio::set_nav_none(NavDirection direction) {
    Element::set_nav_none(direction);
    forward_nav(direction, [&](RadioOption& option) { option.set_nav_none(direction); });
}

void Radio::set_nav(NavDirection direction, Element* target) {
    Element::set_nav(direction, target);
    forward_nav(direction, [&](RadioOption& option) { option.set_nav(direction, target); });
}

void Radio::set_nav_manual(NavDirection direction, const std::string& target) {
    Element::set_nav_manual(direction, target);
    forward_nav(direction, [&](RadioOption& option) { option.set_nav_manual(direction, target); });
}

void Radio::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus:
        if (!options.empty() && focus_callback) {
            focus_callback(std::get<EventFocus>(event.payload).active);
        }
        break;
    case EventType::Enable: {
        const bool now_enabled = std::get<EventEnable>(event.payload).active;
        for (RadioOption* option : options) {
            option->set_enabled(now_enabled);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace veskui
