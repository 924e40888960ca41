/*
 * Draws a clickable cell that shows one input binding and pulses while a new one is being
 * recorded. The constructor stacks three children: glyph text, a question icon and a recording
 * mark. set_binding picks between the first two through their display, while set_is_binding swaps
 * both for the mark through opacity, so neither setting disturbs the other. Animation runs on
 * Update events, which process_event queues again for as long as the button is recording or
 * focused.
 */
#include "veskui/binding_button.h"
#include "../widgets/control_states.h"

#include "veskui/image.h"
#include "veskui/pseudo_border.h"
#include "veskui/theme.h"
#include "zentil/clock.h"

#include <cmath>
#include <numbers>

namespace veskui {
namespace {

constexpr ResourceId unregistered{0xFFFFFFFF};
constexpr uint32_t cell_events = event_mask(EventType::Click) | event_mask(EventType::Focus) |
                                 event_mask(EventType::Hover) | event_mask(EventType::Enable) |
                                 event_mask(EventType::Update);
constexpr float b = theme::border_width;

int theme_index(ThemeColor color) { return static_cast<int>(color); }

Element* create_div(Element* parent, bool can_set_text = false) {
    return get_current_context().create_element(parent, 0, "div", can_set_text);
}

// The offsets put the element's top left corner at the parent's middle, then the translation pulls
// it back by half its own size. A 36 wide element in a 100 wide parent starts at 50 and moves to
// 32, leaving 32 on both sides.
void centre(Element* element) {
    element->set_position(Position::Absolute);
    element->set_top(50, Unit::Percent);
    element->set_left(50, Unit::Percent);
    element->set_translate_2D(-50, -50, Unit::Percent);
}

} // namespace

BindingButton::BindingButton(ResourceId id, Element* parent, const std::string& binding)
    : Element(id, parent, cell_events, "button", false), hover_style(unregistered), focus_style(unregistered),
      disabled_style(unregistered) {
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_with_basis(1, 1, 100, Unit::Percent);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_width(100, Unit::Percent);
    set_height(56 - 2 * b, Unit::Dp);
    set_padding(8, Unit::Dp);
    set_border_width(b, Unit::Dp);
    set_border_radius(theme::border_radius_small, Unit::Dp);
    set_border_color_theme(theme_index(ThemeColor::ElevatedSoft));
    set_background_color_theme(theme_index(ThemeColor::ElevatedSoft));
    set_color_theme(theme_index(ThemeColor::TextDim));
    set_cursor(Cursor::Pointer);

    hover_style.set_border_color_theme(theme_index(ThemeColor::ElevatedBorder));
    hover_style.set_background_color_theme(theme_index(ThemeColor::Elevated));
    hover_style.set_color_theme(theme_index(ThemeColor::Text));
    focus_style.set_border_color_theme(theme_index(ThemeColor::ElevatedBorderHard));
    focus_style.set_background_color_theme(theme_index(ThemeColor::Elevated));
    focus_style.set_color_theme(theme_index(ThemeColor::TextActive));
    disabled_style.set_color_theme(theme_index(ThemeColor::TextDim));
    disabled_style.set_opacity(0.5f);
    disabled_style.set_cursor(Cursor::None);
    // These are addresses of the button's own members, so process_event can recolour focus_style
    // later without adding it again.
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");

    text_element = create_div(this, true);
    centre(text_element);
    text_element->set_font_family("promptfont");
    text_element->set_font_size(32, Unit::Dp);
    text_element->set_font_style(FontStyle::Normal);
    text_element->set_font_weight(400);
    text_element->set_line_height(32, Unit::Dp);
    text_element->set_opacity(1);

    question_icon = create_element<Svg>(get_current_context(), this, "icons/Question.svg");
    question_icon->set_width(32, Unit::Dp);
    question_icon->set_height(32, Unit::Dp);
    centre(question_icon);

    // Has to come after the text and the icon are created, because set_binding writes to both.
    set_binding(binding);

    recording_mark = create_div(this);
    recording_mark->set_display(Display::Flex);
    recording_mark->set_position(Position::Absolute);
    recording_mark->set_inset(0, Unit::Dp);
    recording_mark->set_align_items(AlignItems::Center);
    recording_mark->set_justify_content(JustifyContent::Center);
    recording_mark->set_opacity(0);
    red_dot = create_div(recording_mark);
    red_dot->set_width(24, Unit::Dp);
    red_dot->set_height(24, Unit::Dp);
    red_dot->set_border_radius(12, Unit::Dp);
    red_dot->set_background_color_theme(theme_index(ThemeColor::Danger));
    Element* ring_holder = create_div(recording_mark);
    centre(ring_holder);
    ring_holder->set_width(36, Unit::Dp);
    ring_holder->set_height(36, Unit::Dp);
    Svg* ring = create_element<Svg>(get_current_context(), ring_holder, "icons/RecordBorder.svg");
    ring->set_width(36, Unit::Dp);
    ring->set_height(36, Unit::Dp);
    ring->set_image_color_theme(theme_index(ThemeColor::Danger));
}

BindingButton::~BindingButton() = default;

void BindingButton::set_binding(const std::string& text) {
    binding_text = text;
    if (text == "UNKNOWN") {
        text_element->set_text("");
        text_element->set_display(Display::None);
        question_icon->set_display(Display::Block);
    } else {
        text_element->set_text(text);
        text_element->set_display(Display::Block);
        question_icon->set_display(Display::None);
    }
}

// Display stays as set_binding chose it, so ending a recording brings back whichever of text or
// icon was showing. Turning it on queues the first Update; turning it off needs no extra step,
// since the next Update finds is_binding false and leaves the dot alone.
void BindingButton::set_is_binding(bool on) {
    is_binding = on;
    text_element->set_opacity(on ? 0.0f : 1.0f);
    question_icon->set_opacity(on ? 0.0f : 1.0f);
    recording_mark->set_opacity(on ? 1.0f : 0.0f);
    if (on) queue_update();
}

void BindingButton::add_pressed_callback(std::function<void()> callback) {
    pressed_callbacks.push_back(std::move(callback));
}

void BindingButton::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (!is_enabled()) break;
        // Callbacks run before the flip and still see the old recording state. They should not
        // change it themselves, because the next line inverts whatever they leave.
        for (const std::function<void()>& callback : pressed_callbacks) callback();
        set_is_binding(!is_binding);
        break;
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.payload).active;
        set_style_enabled("focus", active);
        if (active) queue_update();
        break;
    }
    case EventType::Hover:
    case EventType::Enable:
        show_hover_or_enabled_state(*this, event);
        break;
    case EventType::Update:
        if (is_binding) {
            queue_update();
            const double t = static_cast<double>(zentil::time_since_start() / 1'000'000);  // whole ms
            // The scale swings between 0.775 and 0.925 once per 1500 ms: t = 0 gives 0.85, t = 375
            // the peak and t = 1125 the low. The 24 Dp dot is thus drawn about 18.6 to 22.2 wide.
            const float scale = static_cast<float>(0.85 + 0.075 * std::sin(2 * std::numbers::pi * t / 1500.0));
            red_dot->set_scale_2D(scale, scale);
        }
        if (is_style_enabled("focus")) {
            const Color pulse = get_pulse_color(750);
            // Replaces the text and border colours set in the constructor; the focus background
            // stays as it was. apply_styles follows because the style was changed in place.
            focus_style.set_color(pulse);
            focus_style.set_border_color(pulse);
            apply_styles();
            queue_update();
        }
        break;
    default: break;
    }
}

} // namespace veskui
