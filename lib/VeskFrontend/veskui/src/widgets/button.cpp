/*
 * Builds text and icon buttons on a shared base that turns a ButtonStyle into theme colours and
 * reacts to events. The constructors set layout and text colours, create the focus ring and the
 * label or icon, and finish with set_style, which runs apply_colors. That fills the element's own
 * resting look and four state styles held by the base. Events then only switch the named states
 * "hover", "focus" and "disabled" on or off, so no colours are recomputed on interaction, except
 * for the icon, which IconButton recolours itself.
 */
#include "veskui/button.h"

#include "veskui/image.h"
#include "veskui/label.h"
#include "veskui/pseudo_border.h"
#include "veskui/theme.h"

#include "control_states.h"

namespace veskui {
namespace {

constexpr float b = theme::border_width;
constexpr ResourceId unregistered{0xFFFFFFFF};

// These four types are the ones ButtonBase::process_event handles; a new case there also needs its
// bit here.
constexpr uint32_t button_events = event_mask(EventType::Click) | event_mask(EventType::Focus) |
                                   event_mask(EventType::Hover) | event_mask(EventType::Enable);

int index_of(ThemeColor color) { return static_cast<int>(color); }
// Reads the alpha at the time of the call, so a later change of the theme's alpha shows only after
// apply_colors runs again.
int alpha_of(ThemeColor color) { return get_theme_color(static_cast<uint32_t>(color)).a; }

struct Scheme {
    ThemeColor color;
    bool quiet;
};

// Elevated and Flat take the colour passed in and differ only in quiet, which hides border and
// background at rest. A value outside the enum returns false with out untouched, and apply_colors
// then changes nothing.
bool scheme_of(ButtonStyle style, ThemeColor elevated, Scheme& out) {
    switch (style) {
    case ButtonStyle::Primary: out = {ThemeColor::Primary, false}; return true;
    case ButtonStyle::Secondary: out = {ThemeColor::Secondary, false}; return true;
    case ButtonStyle::Elevated: out = {elevated, false}; return true;
    case ButtonStyle::Success: out = {ThemeColor::Success, false}; return true;
    case ButtonStyle::Warning: out = {ThemeColor::Warning, false}; return true;
    case ButtonStyle::Danger: out = {ThemeColor::Danger, false}; return true;
    case ButtonStyle::Flat: out = {elevated, true}; return true;
    }
    return false;
}

} // namespace

// ---- shared behaviour -------------------------------------------------------------------------

ButtonBase::ButtonBase(ResourceId id, Element* parent, ButtonStyle style, int size)
    : Element(id, parent, button_events, "button", false), style(style), size(size), hover_style(unregistered),
      focus_style(unregistered), disabled_style(unregistered), hover_disabled_style(unregistered) {
    enable_focus();
}

ButtonBase::~ButtonBase() = default;

void ButtonBase::add_pressed_callback(std::function<void()> callback) { pressed_callbacks.push_back(std::move(callback)); }

// Computes two pairs of alphas, 0 for the resting look and 1 for hover and focus, and applies them
// to one theme colour. Text colours are not touched here; the constructors set those.
void ButtonBase::apply_colors(bool disabled_colors, ThemeColor elevated) {
    Scheme scheme{};
    if (!scheme_of(style, elevated, scheme)) {
        return;
    }
    int border0, background0, border1, background1;
    // Coloured schemes use fixed alphas: 204 is 80% of 255, 13 about 5% and 77 about 30%. The
    // Elevated colour takes its alphas from the theme entries instead, since one fixed set would
    // ignore what the theme defines for it.
    if (scheme.color != ThemeColor::Elevated) {
        border0 = scheme.quiet ? 0 : 204;
        background0 = scheme.quiet ? 0 : 13;
        border1 = scheme.quiet ? 77 : 255;
        background1 = 77;
    } else if (!scheme.quiet) {
        border0 = alpha_of(ThemeColor::ElevatedBorder);
        background0 = alpha_of(ThemeColor::ElevatedSoft);
        border1 = alpha_of(ThemeColor::ElevatedBorderHard);
        background1 = alpha_of(ThemeColor::Elevated);
    } else {
        border0 = 0;
        background0 = 0;
        border1 = alpha_of(ThemeColor::Elevated);
        background1 = alpha_of(ThemeColor::Elevated);
    }
    const int c = index_of(scheme.color);
    const auto paint = [c](Style& target, int border, int background) {
        target.set_border_color_theme(c, border);
        target.set_background_color_theme(c, background);
    };
    paint(*this, border0, background0);
    paint(hover_style, border1, background1);
    paint(focus_style, border1, background1);
    if (disabled_colors) {
        // Disabled looks keep a quarter of the alpha: a Primary border goes from 204 to 51 and its
        // background from 13 to 3; while hovered, 255 becomes 63 and 77 becomes 19.
        paint(disabled_style, border0 >> 2, background0 >> 2);
        paint(hover_disabled_style, border1 >> 2, background1 >> 2);
    }
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    // Both states can hold at once: Hover sets "hover" only while enabled, but Enable does not
    // clear it, so a button disabled under the pointer has the two together.
    add_style_for_states(&hover_disabled_style, {"hover", "disabled"});
}

// Dim text that brightens on hover and focus. The transparent border set here is only a starting
// value, so call this before set_style; the other way round it would wipe the resting border
// colour.
void ButtonBase::apply_dim_look(float border_radius) {
    set_border_width(b, Unit::Dp);
    set_border_radius(border_radius, Unit::Dp);
    set_border_color_theme(index_of(ThemeColor::Transparent));
    set_cursor(Cursor::Pointer);
    set_color_theme(index_of(ThemeColor::TextDim));
    set_tab_index_auto();
    set_opacity(1);

    hover_style.set_color_theme(index_of(ThemeColor::Text));
    focus_style.set_color_theme(index_of(ThemeColor::Text));
    disabled_style.set_color_theme(index_of(ThemeColor::TextDim));
    disabled_style.set_cursor(Cursor::None);
    disabled_style.set_opacity(0.5f);
    hover_disabled_style.set_color_theme(index_of(ThemeColor::TextDim));
}

// Click is checked against is_enabled here, so a disabled button swallows it without running
// callbacks. Focus follows the event's active flag whether or not the button is enabled.
void ButtonBase::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled()) {
            run_callbacks(pressed_callbacks);
        }
        break;
    case EventType::Focus:
        set_style_enabled("focus", std::get<EventFocus>(event.payload).active);
        break;
    case EventType::Hover:
    case EventType::Enable:
        show_hover_or_enabled_state(*this, event);
        break;
    default:
        break;
    }
}

// ---- Button -----------------------------------------------------------------------------------

Button::Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle style, int size)
    : ButtonBase(id, parent, style, size) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    // Sizes 32 and 48 get 12 dp of side space, other sizes 24; two border widths come off each
    // side's padding.
    const float q = size == 32 || size == 48 ? 12.0f : 24.0f;
    set_padding_right(q - 2 * b, Unit::Dp);
    set_padding_left(q - 2 * b, Unit::Dp);
    set_width_auto();
    // The border is drawn outside this height, so one border width for top and bottom is taken off
    // to make the whole button size dp tall. Minimum and maximum are pinned to the same value so
    // that flex layout can't stretch or squash it.
    const float h = static_cast<float>(size) - 2 * b;
    set_height(h, Unit::Dp);
    set_min_height(h, Unit::Dp);
    set_max_height(h, Unit::Dp);
    set_border_width(b, Unit::Dp);
    set_border_radius(theme::border_radius_medium, Unit::Dp);

    const ContextId context = get_current_context();
    FocusBorder* ring = create_element<FocusBorder>(context, this, true);
    ring->set_border_radius(theme::border_radius_medium + 4 * b, Unit::Dp);
    const LabelStyle label_style = size == 48 ? LabelStyle::Normal : size == 32 ? LabelStyle::Small : LabelStyle::Large;
    label = create_element<Label>(context, this, text, label_style);

    set_cursor(Cursor::Pointer);
    set_color_theme(index_of(ThemeColor::Text));
    set_tab_index_auto();
    hover_style.set_color_theme(index_of(ThemeColor::Text));
    focus_style.set_color_theme(index_of(ThemeColor::Text));
    disabled_style.set_color_theme(index_of(ThemeColor::TextDim), 128);
    hover_disabled_style.set_color_theme(index_of(ThemeColor::Text), 128);
    set_style(style);
}

Button::~Button() = default;

// Relies on the label made in the constructor.
void Button::set_text(std::string_view text) { label->set_text(text); }

void Button::set_style(ButtonStyle new_style) {
    style = new_style;
    apply_colors(true);
}

// ---- IconButton -------------------------------------------------------------------------------

IconButton::IconButton(ResourceId id, Element* parent, const std::string& src, ButtonStyle style, int size)
    : ButtonBase(id, parent, style, size) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    const float f = static_cast<float>(size) - 2 * b;
    set_width(f, Unit::Dp);
    set_min_width(f, Unit::Dp);
    set_max_width(f, Unit::Dp);
    set_height(f, Unit::Dp);
    set_min_height(f, Unit::Dp);
    set_max_height(f, Unit::Dp);
    // Half the inner side as radius makes the square a circle. It has to come before set_style
    // below, which replaces the transparent border.
    apply_dim_look(f / 2);

    // Icon width by button size: 20 gives 16, 32 gives 24, 72 gives 40, and other sizes give 32.
    const float s = size == 20 ? 16.0f : size == 72 ? 40.0f : size == 32 ? 24.0f : 32.0f;
    const ContextId context = get_current_context();
    FocusBorder* ring = create_element<FocusBorder>(context, this, true);
    ring->set_border_radius(static_cast<float>(size) + 4 * b, Unit::Dp);
    icon = create_element<Svg>(context, this, src);
    icon->set_width(s, Unit::Dp);
    icon->set_color_theme(index_of(ThemeColor::TextDim));
    set_style(style);
}

IconButton::~IconButton() = default;

// Passes false, so the disabled styles get no border or background colours of their own; a
// disabled icon button is set apart by the 0.5 opacity and dim text from apply_dim_look.
void IconButton::set_style(ButtonStyle new_style) {
    style = new_style;
    apply_colors(false);
}

// The base must run first, because it updates the "focus" and "hover" states that are read back
// here. The icon has its own colour, so it is switched by hand along with the button's states.
void IconButton::process_event(const Event& event) {
    ButtonBase::process_event(event);
    const auto icon_color = [this](bool bright) {
        icon->set_color_theme(index_of(bright ? ThemeColor::Text : ThemeColor::TextDim));
    };
    switch (event.type) {
    case EventType::Focus:
        icon_color(is_style_enabled("focus"));
        break;
    case EventType::Hover:
        // Reads the state rather than the event, so hovering a disabled button leaves the icon
        // dim: the base turns "hover" on only while enabled.
        icon_color(is_style_enabled("hover"));
        break;
    case EventType::Enable:
        // Enabling and disabling both reset the icon to dim; the next Hover or Focus event decides
        // anew.
        icon_color(false);
        break;
    default:
        break;
    }
}

} // namespace veskui
