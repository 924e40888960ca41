/*
 * Wraps a native text input and keeps its current text in a member. Typing arrives as Text events,
 * which update the member and then call the callbacks, while set_text goes the other way, from the
 * program to the element.
 */
#include "veskui/text_input.h"

#include "veskui/theme.h"

#include "control_states.h"

namespace veskui {

TextInput::TextInput(ResourceId id, Element* parent, bool text_visible)
    : Element(id, parent, event_mask(EventType::Focus) | event_mask(EventType::Text), "input", false),
      focus_style(ResourceId{0xFFFFFFFF}) {
    if (!text_visible) {
        set_attribute("type", "password");
    }
    set_min_width(60, Unit::Dp);
    set_border_color_theme(static_cast<int>(ThemeColor::TextA50));
    set_border_width(theme::border_width, Unit::Dp);
    // The border is taken off the padding, so both together put the text 8 dp from the outer edge.
    set_padding(8 - theme::border_width, Unit::Dp);
    set_border_radius(theme::border_radius_small, Unit::Dp);
    set_focus(1);
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_tab_index_auto();
    focus_style.set_border_color_theme(static_cast<int>(ThemeColor::Primary));
    add_style(&focus_style, "focus");
}

TextInput::~TextInput() = default;

void TextInput::add_text_changed_callback(std::function<void(const std::string&)> callback) {
    text_changed_callbacks.push_back(std::move(callback));
}

void TextInput::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

void TextInput::set_text(std::string_view new_text) {
    // The copy and the element are set together, so they agree without waiting for an event.
    text = new_text;
    set_input_text(text);
}

void TextInput::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool focused = std::get<EventFocus>(event.payload).active;
        if (focus_callback) {
            focus_callback(focused);
        }
        set_style_enabled("focus", focused);
        break;
    }
    case EventType::Text:
        // Stored before the callbacks run, so code that reads the member from within one sees the
        // new text.
        text = std::get<EventText>(event.payload).text;
        run_callbacks(text_changed_callbacks, text);
        break;
    default:
        break;
    }
}

} // namespace veskui
