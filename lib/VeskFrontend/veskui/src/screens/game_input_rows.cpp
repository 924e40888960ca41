/*
 * Lays out one row per game input, with its name, two binding cells and a clear or reset button,
 * and groups rows under an optional heading. A row changes no bindings itself: presses go out
 * through the callbacks given to its constructor, and the resulting fields come back through
 * update_bindings. Focus and hover both highlight the row and report it to the owner.
 */
#include "veskui/game_input_rows.h"

#include "veskui/binding_button.h"
#include "veskui/button.h"
#include "veskui/label.h"
#include "veskui/theme.h"

namespace veskui {
namespace {

constexpr ResourceId unregistered{0xFFFFFFFF};

int theme_index(ThemeColor color) { return static_cast<int>(color); }

} // namespace

// The negative inset makes the element reach past its parent by the margin on each side, 16 Dp for
// a row. It ignores the pointer, so the part that overlaps neighbouring rows doesn't take their
// clicks.
ScrollBuffer::ScrollBuffer(ResourceId id, Element* parent, float margin) : Element(id, parent, 0, "div", false) {
    set_position(Position::Absolute);
    set_inset(-margin, Unit::Dp);
    set_pointer_events(PointerEvents::None);
}

ScrollBuffer::~ScrollBuffer() = default;

GameInputRow::GameInputRow(ResourceId id, Element* parent, const GameInputContext& context,
                           std::function<void()> hover, std::function<void(veskinput::GameInput, int)> bind,
                           std::function<void(veskinput::GameInput, bool)> clear_or_reset)
    : Element(id, parent, event_mask(EventType::Focus) | event_mask(EventType::Hover), "div", false),
      input(context.input), hover_style(unregistered), hover_callback(std::move(hover)) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height(64, Unit::Dp);
    set_padding_top(4, Unit::Dp);
    set_padding_right(16, Unit::Dp);
    set_padding_bottom(4, Unit::Dp);
    set_padding_left(20, Unit::Dp);
    set_border_radius(theme::border_radius_small, Unit::Dp);
    set_background_color_theme(theme_index(ThemeColor::Transparent));
    hover_style.set_background_color_theme(theme_index(ThemeColor::ElevatedSoft));
    add_style(&hover_style, "cont_opt_active");

    const ContextId ui = get_current_context();
    Label* name = create_element<Label>(ui, this, context.name, 4);
    name->set_flex_with_basis(2, 1, 300, Unit::Percent);
    name->set_height_auto();

    Element* bindings = ui.create_element(this, 0, "div", false);
    bindings->set_display(Display::Flex);
    bindings->set_position(Position::Relative);
    bindings->set_flex_with_basis(2, 1, 400, Unit::Percent);
    bindings->set_flex_direction(FlexDirection::Row);
    bindings->set_align_items(AlignItems::Center);
    bindings->set_justify_content(JustifyContent::SpaceBetween);
    bindings->set_width(100, Unit::Percent);
    bindings->set_height(56, Unit::Dp);
    bindings->set_padding_right(12, Unit::Dp);
    bindings->set_padding_left(4, Unit::Dp);
    bindings->set_gap(4, Unit::Dp);
    for (int slot = 0; slot < 2; ++slot) {
        BindingButton* cell = create_element<BindingButton>(ui, bindings, std::string());
        // Slot and input are copied into the callback because it outlives both the loop variable
        // and the context reference. The slot, 0 or 1, tells the owner which of the input's two
        // bindings to record.
        cell->add_pressed_callback([bind, slot, game_input = input] { bind(game_input, slot); });
        cells[static_cast<size_t>(slot)] = cell;
    }
    cells[0]->set_as_primary_focus(true);

    // An input that can't be cleared is offered a reset to its default instead. The same flag
    // picks icon and style and is passed to the callback, so what the button shows and what it
    // does stay matched.
    const bool reset = !context.clearable;
    IconButton* action = create_element<IconButton>(ui, this, reset ? "icons/Reset.svg" : "icons/Trash.svg",
                                                    reset ? ButtonStyle::Warning : ButtonStyle::Danger, 56);
    action->add_pressed_callback([clear_or_reset, reset, game_input = input] { clear_or_reset(game_input, reset); });
    action_button = action;

    scroll_buffer = create_element<ScrollBuffer>(ui, this, 16.0f);
}

GameInputRow::~GameInputRow() = default;

void GameInputRow::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.payload).active;
        set_style_enabled("cont_opt_active", active);
        if (active && hover_callback) hover_callback();
        // Scrolls to the larger buffer instead of the row, which brings some space around the row
        // into view as well. Hover doesn't scroll, so the list stays still under a moving pointer.
        scroll_buffer->scroll_into_view(false);
        break;
    }
    case EventType::Hover: {
        const bool active = std::get<EventHover>(event.payload).active;
        set_style_enabled("cont_opt_active", active);
        if (active && hover_callback) hover_callback();
        break;
    }
    default: break;
    }
}

// Works on as many cells as there are fields, up to two, so a third field would be ignored and a
// missing one leaves its cell untouched.
void GameInputRow::update_bindings(const std::vector<veskinput::InputField>& fields) {
    for (size_t i = 0; i < fields.size() && i < cells.size(); ++i) {
        // Done before the comparison, because a scan can end with the same field as before and the
        // recording mark still has to go.
        cells[i]->set_is_binding(false);
        // Remembering the last field shown spares the glyph lookup and the text change when
        // nothing is different.
        if (fields[i] != shown_fields[i]) {
            cells[i]->set_binding(veskinput::get_input_field_glyph(fields[i]));
            shown_fields[i] = fields[i];
        }
    }
}

GameInputRowsWrapper::GameInputRowsWrapper(ResourceId id, Element* parent, const std::string& section_name,
                                           bool is_menu_section)
    : Element(id, parent, 0, "div", false), is_menu_section(is_menu_section) {
    set_display(Display::Block);
    // A section without a name still groups its rows but gets no heading. The menu flag is already
    // stored, so the page can hide the section either way.
    if (section_name.empty()) return;
    Label* heading = create_element<Label>(get_current_context(), this, section_name, 5);
    heading->set_margin_top(24, Unit::Dp);
    heading->set_margin_left(20, Unit::Dp);
    heading->set_margin_bottom(8, Unit::Dp);
    heading->set_color_theme(theme_index(ThemeColor::PrimaryL));
}

GameInputRowsWrapper::~GameInputRowsWrapper() = default;

} // namespace veskui
