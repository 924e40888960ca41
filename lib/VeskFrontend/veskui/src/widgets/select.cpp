/*
 * Builds a drop-down list out of the platform's native select element and restyles its inner boxes
 * to match the theme. The select sits inside a wrapper of its own, which also holds the focus ring
 * and the caret, while the options are its direct children. The list of records and the list of
 * option elements run in parallel and are paired by index throughout. A choice comes back as a
 * Text event carrying the option's value; the select looks that value up, moves the active look to
 * it and calls the change callbacks. Styles are registered under state names, and the event
 * handlers switch those names on and off.
 */
#include "veskui/select.h"

#include "veskui/image.h"
#include "veskui/label.h"
#include "veskui/pseudo_border.h"
#include "veskui/theme.h"

#include "control_states.h"

#include <cstdio>

namespace veskui {
namespace {

constexpr float b = theme::border_width;
// Given to the Style members, which are built in place as part of their widget and not created
// through a context.
constexpr ResourceId unregistered{0xFFFFFFFF};

int index_of(ThemeColor color) { return static_cast<int>(color); }
// Reads the alpha from the current theme, so that a caller can scale it and not replace it with a
// fixed number.
int alpha_of(ThemeColor color) { return get_theme_color(static_cast<uint32_t>(color)).a; }

// The hover and focus looks of a select and its options: bright text on the elevated colour.
void lift(Style& style) {
    style.set_color_theme(index_of(ThemeColor::TextActive));
    style.set_background_color_theme(index_of(ThemeColor::Elevated));
}

} // namespace

// ---- Option -----------------------------------------------------------------------------------

Option::Option(ResourceId id, Element* parent, const SelectOption& record)
    : Element(id, parent, event_mask(EventType::Focus) | event_mask(EventType::Hover) | event_mask(EventType::Enable),
              "option", false),
      option(record), hover_style(unregistered), focus_style(unregistered), disabled_style(unregistered),
      active_style(unregistered) {
    // The value set here is what a later Text event of the select carries, so it has to be the
    // same string that Select compares with.
    set_input_text(option.value);
    set_position(Position::Relative);
    Label* label = create_element<Label>(get_current_context(), this, option.text, 6);
    label->set_padding_left(8, Unit::Dp);

    // The strip on the left takes up its 4 dp even while transparent. The states below change only
    // its colour, so the text does not shift sideways when an option becomes active.
    set_border_left_width(4, Unit::Dp);
    set_border_left_color_theme(index_of(ThemeColor::Transparent));
    set_color_theme(index_of(ThemeColor::TextDim));
    set_padding(12, Unit::Dp);
    set_height_auto();
    set_width_auto();
    set_overflow(Overflow::Hidden);
    set_min_width(128, Unit::Dp);
    set_typography(6);
    set_background_color_theme(index_of(ThemeColor::Transparent));
    set_cursor(Cursor::Pointer);

    for (Style* style : {&hover_style, &focus_style}) {
        lift(*style);
        // The strip takes the same colour as the lifted background, so a hovered or focused option
        // looks like one even block.
        style->set_border_left_color_theme(index_of(ThemeColor::Elevated));
    }
    disabled_style.set_color_theme(index_of(ThemeColor::TextDim), 128);
    disabled_style.set_background_color_theme(index_of(ThemeColor::Transparent));
    disabled_style.set_border_left_color_theme(index_of(ThemeColor::Transparent));
    disabled_style.set_cursor(Cursor::None);
    // Sets only the strip and the text colour and leaves the background alone, so an active option
    // can still show the hover or focus background.
    active_style.set_border_left_color_theme(index_of(ThemeColor::PrimaryL));
    active_style.set_color_theme(index_of(ThemeColor::PrimaryL));

    // The element is handed pointers to member styles, so these have to live as long as it does.
    // The names must match those passed to set_style_enabled.
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&active_style, "active");
}

Option::~Option() = default;

void Option::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus:
        set_style_enabled("focus", std::get<EventFocus>(event.payload).active);
        break;
    case EventType::Hover:
        // Printed for each Hover event, whatever its active flag says, before the shared state
        // handling below runs.
        std::printf("Option hovered: %s\n", option.text.c_str());
        [[fallthrough]];
    case EventType::Enable:
        show_hover_or_enabled_state(*this, event);
        break;
    default:
        break;
    }
}

// ---- Select -----------------------------------------------------------------------------------

Select::Select(ResourceId id, Element* parent, std::vector<SelectOption> options_in, std::string selected)
    : Element(id, parent,
              event_mask(EventType::Focus) | event_mask(EventType::Hover) | event_mask(EventType::Enable) |
                  event_mask(EventType::Text),
              "select", false),
      selected_value(std::move(selected)), options(std::move(options_in)), hover_style(unregistered),
      focus_style(unregistered), wrapper_focus_style(unregistered), disabled_style(unregistered),
      hover_disabled_style(unregistered) {
    // The select is first created under the given parent and then moved into the wrapper. The ring
    // and the caret become its siblings and not its children, because rebuild_options clears all
    // children of the select.
    const ContextId context = get_current_context();
    wrapper = context.create_element(parent, 0, "div", false);
    set_parent(wrapper);
    wrapper->set_display(Display::Block);
    wrapper->set_height(48, Unit::Dp);
    wrapper->set_width(100, Unit::Percent);
    wrapper->set_position(Position::Relative);
    FocusBorder* ring = create_element<FocusBorder>(context, wrapper, true);
    ring->set_border_radius(4 * b + theme::border_radius_medium, Unit::Dp);

    set_display(Display::Block);
    set_text_align(TextAlign::Left);
    set_position(Position::Relative);
    set_padding_right(16, Unit::Dp);
    set_padding_left(16, Unit::Dp);
    set_height(48, Unit::Dp);
    set_width(100, Unit::Percent);
    set_min_width(192, Unit::Dp);
    set_border_width(b, Unit::Dp);
    set_border_radius(theme::border_radius_medium, Unit::Dp);
    set_border_color_theme(index_of(ThemeColor::ElevatedBorder));
    set_typography(7);
    set_focus(1);
    // A tab stop, so that keys and controllers reach the select and it keeps their focus.
    set_tab_index_auto();
    set_color_theme(index_of(ThemeColor::Text));
    set_background_color_theme(index_of(ThemeColor::Transparent));
    set_cursor(Cursor::Pointer);
    for (NavDirection d : {NavDirection::Up, NavDirection::Right, NavDirection::Down, NavDirection::Left}) {
        set_nav_auto(d);
    }

    lift(hover_style);
    hover_style.set_border_color_theme(index_of(ThemeColor::ElevatedBorder));
    lift(focus_style);
    focus_style.set_border_color_theme(index_of(ThemeColor::ElevatedBorderHard));
    for (Style* style : {&disabled_style, &hover_disabled_style}) {
        style->set_color_theme(index_of(ThemeColor::TextDim), 128);
        style->set_background_color_theme(index_of(ThemeColor::Transparent));
        // A quarter of the theme's own alpha, in whole numbers: 255 would become 63.
        style->set_border_color_theme(index_of(ThemeColor::ElevatedBorder), alpha_of(ThemeColor::ElevatedBorder) / 4);
        style->set_cursor(Cursor::None);
    }

    // These boxes belong to the native select and exist already, so they are looked up by name and
    // restyled, not created.
    Element box = get_select_child("selectbox");
    box.set_margin_top(4, Unit::Dp);
    box.set_width_auto();
    box.set_padding_top(8, Unit::Dp);
    box.set_padding_bottom(8, Unit::Dp);
    box.set_background_color_theme(index_of(ThemeColor::Background3));
    box.set_border_width(b, Unit::Dp);
    box.set_border_radius(theme::border_radius_small, Unit::Dp);
    box.set_border_color_theme(index_of(ThemeColor::BorderSoft));
    Element value = get_select_child("selectvalue");
    value.set_display(Display::Block);
    value.set_position(Position::Absolute);
    value.set_top(50, Unit::Percent);
    value.set_left(16, Unit::Dp);
    value.set_width_auto();
    value.set_height_auto();
    // Together with the top of 50 percent this centres the value vertically whatever its height:
    // the top edge goes to the middle, then moves up by half of the box itself.
    value.set_translate_2D(0, -50, Unit::Percent);
    // The native arrow is hidden because the caret created below takes its place.
    get_select_child("selectarrow").set_display(Display::None);

    rebuild_options();

    caret = create_element<Svg>(context, wrapper, "icons/Caret.svg");
    caret->set_display(Display::Block);
    caret->set_position(Position::Absolute);
    caret->set_top(50, Unit::Percent);
    caret->set_right(16, Unit::Dp);
    caret->set_translate_2D(0, -50, Unit::Percent);
    caret->set_width(24, Unit::Dp);
    caret->set_height(24, Unit::Dp);
    caret->set_color_theme(index_of(ThemeColor::TextDim));
    // The caret lies over the select, so it has to let the pointer through; otherwise a click on
    // it would not open the list.
    caret->set_pointer_events(PointerEvents::None);

    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    // Repeats the disabled look for the two states together, so that hovering over a disabled
    // select does not light it up.
    add_style_for_states(&hover_disabled_style, {"hover", "disabled"});
    // No property of this style is set here. It gives the wrapper a focus state of its own, which
    // process_event switches together with that of the select.
    wrapper->add_style(&wrapper_focus_style, "focus");
}

Select::~Select() = default;

void Select::add_change_callback(ChangeCallback callback) { change_callbacks.push_back(std::move(callback)); }

void Select::rebuild_options() {
    // Removes the old option elements and drops the pointers to them together, so that
    // option_elements holds only those made in the loop below, in the order of the records.
    clear_children();
    option_elements.clear();
    const ContextId context = get_current_context();
    for (size_t i = 0; i < options.size(); ++i) {
        Option* element = create_element<Option>(context, this, options[i]);
        option_elements.push_back(element);
        // An empty selected_value means no preselection, even if an option has an empty value. If
        // several options share the value, each is marked active and the last one gives
        // selected_index; without a match the index keeps its old value.
        if (!selected_value.empty() && selected_value == options[i].value) {
            set_select_value(selected_value);
            selected_index = static_cast<int32_t>(i);
            element->set_style_enabled("active", true);
        }
    }
}

void Select::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool focused = std::get<EventFocus>(event.payload).active;
        set_style_enabled("focus", focused);
        wrapper->set_style_enabled("focus", focused);
        break;
    }
    case EventType::Hover:
    case EventType::Enable:
        show_hover_or_enabled_state(*this, event);
        break;
    case EventType::Text: {
        const std::string& value = std::get<EventText>(event.payload).text;
        // Both lists are indexed with i, so the loop stops at the end of the shorter one.
        const size_t n = std::min(option_elements.size(), options.size());
        int32_t matched = -1;
        for (size_t i = 0; i < n; ++i) {
            const bool match = options[i].value == value;
            // Runs for the options that do not match too, which is what takes the active look off
            // the previous choice.
            option_elements[i]->set_style_enabled("active", match);
            if (match) {
                matched = static_cast<int32_t>(i);
            }
        }
        // A text that is no option's value changes neither the index nor calls a callback.
        if (matched < 0) {
            break;
        }
        selected_index = matched;
        // The callbacks take the record by reference: hand them the select's own, in place.
        const std::vector<ChangeCallback> callbacks = change_callbacks;
        // The loop runs over a copy, so a callback may register another one without disturbing it;
        // the new one is first called at the next change.
        for (const ChangeCallback& callback : callbacks) {
            callback(options[static_cast<size_t>(selected_index)], selected_index);
        }
        break;
    }
    case EventType::Update: {
        // The open state is polled from the pseudo class of the value box, and the caret is turned
        // only when that state has changed.
        const bool now_open = get_select_child("selectvalue").is_pseudo_class_set("checked");
        if (now_open != open) {
            open = now_open;
            caret->set_rotation(open ? 180.0f : 0.0f);
        }
        // Each update asks for the next one, which keeps the polling going.
        queue_update();
        break;
    }
    default:
        break;
    }
}

} // namespace veskui
