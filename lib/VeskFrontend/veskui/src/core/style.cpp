/*
 * Turns typed style setters into RmlUi properties, kept in a map keyed by property id. Small
 * helpers build each value in the unit RmlUi reads it by, and the setters pass it to
 * set_property(), so the last write to an id wins. Where a setter checks a range, it either
 * ignores a bad value or stores a fallback keyword. Display and transform depend on earlier calls:
 * hide() and show() share last_display, and a new transform is merged into the stored one.
 */
#include "veskui/style.h"

#include "veskui/element.h"
#include "veskui/theme.h"

#include <RmlUi/Core/StyleTypes.h>

namespace veskui {

using Rml::PropertyId;

namespace {

// Translates by name, so the two enums need not share numbering. A value outside the enum falls
// past the switch and gives UNKNOWN.
Rml::Unit to_rml_unit(Unit unit) {
    switch (unit) {
    case Unit::Px:
        return Rml::Unit::PX;
    case Unit::Dp:
        return Rml::Unit::DP;
    case Unit::Percent:
        return Rml::Unit::PERCENT;
    }
    return Rml::Unit::UNKNOWN;
}

Rml::Property length(float value, Unit unit) { return Rml::Property(value, to_rml_unit(unit)); }
// RmlUi stores a keyword as an integer index into that property's keyword list, so the same number
// means different things for different properties.
Rml::Property keyword(int value) { return Rml::Property(value, Rml::Unit::KEYWORD); }
Rml::Property number(float value) { return Rml::Property(value, Rml::Unit::NUMBER); }
Rml::Property colour(Color c) { return Rml::Property(Rml::Colourb(c.r, c.g, c.b, c.a), Rml::Unit::COLOUR); }

// A keyword index, or the fallback for values at or above `count`.
int keyword_or(uint32_t value, uint32_t count, int fallback) {
    // The unsigned parameter also catches negative enum values, which wrap to huge numbers. With
    // count 14 and fallback 1, 13 stays 13, while 14 and a wrapped -1 both give 1.
    return value < count ? static_cast<int>(value) : fallback;
}

constexpr int keyword_auto = 0;  // width, height, margins, flex-basis
// The navigation properties have their own list, where auto is 1 and not 0, so keyword_auto must
// not be used for them.
constexpr int nav_none = 0;
constexpr int nav_auto = 1;

// Guards nav_property(), whose arithmetic would otherwise land on an unrelated property id. The
// unsigned cast rejects negative values too.
bool valid_direction(NavDirection direction) { return static_cast<uint32_t>(direction) <= 3; }

// Relies on the four navigation ids being consecutive from NavUp, in the same order as
// NavDirection: direction 0 gives NavUp itself and 2 gives the id two places after it. Callers
// check valid_direction() first.
PropertyId nav_property(NavDirection direction) {
    return static_cast<PropertyId>(static_cast<int>(PropertyId::NavUp) + static_cast<int>(direction));
}

// Copies a theme colour into out and returns false, leaving out untouched, when the index is not
// in the table. The colour is read at the time of the call, so a style keeps the old colour if the
// theme changes until its setter is called again.
bool theme_color(int index, int alpha, Color& out) {
    if (index < 0 || static_cast<uint32_t>(index) >= theme_color_count) {
        return false;
    }
    out = get_theme_color(static_cast<uint32_t>(index));
    // An alpha of -1 keeps the theme's own alpha. Other values replace it with their low byte: 128
    // stays 128, and 256 wraps to 0, which is fully transparent.
    if (alpha != -1) {
        out.a = static_cast<uint8_t>(alpha & 0xFF);
    }
    return true;
}

// "display" as stored: 1 when absent, 0 when not convertible, values of 14 and more as 1.
uint32_t stored_display(const std::map<PropertyId, Rml::Property>& map, bool& convertible_zero) {
    convertible_zero = false;
    auto it = map.find(PropertyId::Display);
    if (it == map.end()) {
        return 1;
    }
    // Get falls back to 0 when the stored variant cannot be read as an int, so such a value is
    // handled the same way as a real 0, the keyword for none.
    const int value = it->second.value.Get<int>(0);
    if (value == 0) {
        convertible_zero = true;
        return 0;
    }
    return value > 0 && value < 14 ? static_cast<uint32_t>(value) : 1;
}

} // namespace

Style::Style(ResourceId id) : resource_id(id) {}

Style::~Style() = default;

// Replaces an earlier value for the same id. There is no merging here; add_transform() does its
// own before it calls this.
void Style::set_property(PropertyId id, const Rml::Property& property) { property_map[id] = property; }

// Erasing an id that is not in the map does nothing. After Display is cleared, get_display()
// reports 1, the value used for an absent entry.
void Style::clear_property(PropertyId id) { property_map.erase(id); }

void Style::set_nav_auto(NavDirection direction) {
    if (valid_direction(direction)) {
        set_property(nav_property(direction), keyword(nav_auto));
    }
}

void Style::set_nav_none(NavDirection direction) {
    if (valid_direction(direction)) {
        set_property(nav_property(direction), keyword(nav_none));
    }
}

// Stores a selector built from the target's id, so an id of "save" becomes "#save". The id is read
// now and no link to the element is kept, so a later change of id needs another call. For a valid
// direction the target must not be null.
void Style::set_nav(NavDirection direction, Element* target) {
    if (valid_direction(direction)) {
        set_property(nav_property(direction), Rml::Property(Rml::String("#" + target->get_id()), Rml::Unit::STRING));
    }
}

// Stores the text exactly as given. Unlike set_nav(), it adds no "#", so a caller that means an
// element id must include it.
void Style::set_nav_manual(NavDirection direction, const std::string& target) {
    if (valid_direction(direction)) {
        set_property(nav_property(direction), Rml::Property(Rml::String(target), Rml::Unit::STRING));
    }
}

// ---- lengths ----------------------------------------------------------------------------------

void Style::set_left(float value, Unit unit) { set_property(PropertyId::Left, length(value, unit)); }
void Style::set_top(float value, Unit unit) { set_property(PropertyId::Top, length(value, unit)); }
void Style::set_right(float value, Unit unit) { set_property(PropertyId::Right, length(value, unit)); }
void Style::set_bottom(float value, Unit unit) { set_property(PropertyId::Bottom, length(value, unit)); }

// The map holds single-side ids, so this writes four entries. Order matters when it is mixed with
// the one-side setters: set_inset(0) followed by set_left(10) leaves left at 10, while the reverse
// order resets left to 0. The padding, margin, border and gap groups work the same way.
void Style::set_inset(float value, Unit unit) {
    for (PropertyId id : {PropertyId::Top, PropertyId::Left, PropertyId::Right, PropertyId::Bottom}) {
        set_property(id, length(value, unit));
    }
}

void Style::set_width(float value, Unit unit) { set_property(PropertyId::Width, length(value, unit)); }
void Style::set_height(float value, Unit unit) { set_property(PropertyId::Height, length(value, unit)); }
void Style::set_min_width(float value, Unit unit) { set_property(PropertyId::MinWidth, length(value, unit)); }
void Style::set_min_height(float value, Unit unit) { set_property(PropertyId::MinHeight, length(value, unit)); }
void Style::set_max_width(float value, Unit unit) { set_property(PropertyId::MaxWidth, length(value, unit)); }
void Style::set_max_height(float value, Unit unit) { set_property(PropertyId::MaxHeight, length(value, unit)); }

void Style::set_padding(float value, Unit unit) {
    for (PropertyId id : {PropertyId::PaddingLeft, PropertyId::PaddingTop, PropertyId::PaddingRight,
                          PropertyId::PaddingBottom}) {
        set_property(id, length(value, unit));
    }
}
void Style::set_padding_left(float value, Unit unit) { set_property(PropertyId::PaddingLeft, length(value, unit)); }
void Style::set_padding_top(float value, Unit unit) { set_property(PropertyId::PaddingTop, length(value, unit)); }
void Style::set_padding_right(float value, Unit unit) { set_property(PropertyId::PaddingRight, length(value, unit)); }
void Style::set_padding_bottom(float value, Unit unit) { set_property(PropertyId::PaddingBottom, length(value, unit)); }

void Style::set_margin(float value, Unit unit) {
    for (PropertyId id :
         {PropertyId::MarginLeft, PropertyId::MarginTop, PropertyId::MarginRight, PropertyId::MarginBottom}) {
        set_property(id, length(value, unit));
    }
}
void Style::set_margin_left(float value, Unit unit) { set_property(PropertyId::MarginLeft, length(value, unit)); }
void Style::set_margin_top(float value, Unit unit) { set_property(PropertyId::MarginTop, length(value, unit)); }
void Style::set_margin_right(float value, Unit unit) { set_property(PropertyId::MarginRight, length(value, unit)); }
void Style::set_margin_bottom(float value, Unit unit) { set_property(PropertyId::MarginBottom, length(value, unit)); }

void Style::set_border_width(float value, Unit unit) {
    for (PropertyId id : {PropertyId::BorderTopWidth, PropertyId::BorderBottomWidth, PropertyId::BorderLeftWidth,
                          PropertyId::BorderRightWidth}) {
        set_property(id, length(value, unit));
    }
}
void Style::set_border_left_width(float value, Unit unit) {
    set_property(PropertyId::BorderLeftWidth, length(value, unit));
}
void Style::set_border_top_width(float value, Unit unit) { set_property(PropertyId::BorderTopWidth, length(value, unit)); }
void Style::set_border_right_width(float value, Unit unit) {
    set_property(PropertyId::BorderRightWidth, length(value, unit));
}
void Style::set_border_bottom_width(float value, Unit unit) {
    set_property(PropertyId::BorderBottomWidth, length(value, unit));
}

void Style::set_border_radius(float value, Unit unit) {
    for (PropertyId id : {PropertyId::BorderTopLeftRadius, PropertyId::BorderTopRightRadius,
                          PropertyId::BorderBottomLeftRadius, PropertyId::BorderBottomRightRadius}) {
        set_property(id, length(value, unit));
    }
}
void Style::set_border_top_left_radius(float value, Unit unit) {
    set_property(PropertyId::BorderTopLeftRadius, length(value, unit));
}
void Style::set_border_top_right_radius(float value, Unit unit) {
    set_property(PropertyId::BorderTopRightRadius, length(value, unit));
}
void Style::set_border_bottom_left_radius(float value, Unit unit) {
    set_property(PropertyId::BorderBottomLeftRadius, length(value, unit));
}
void Style::set_border_bottom_right_radius(float value, Unit unit) {
    set_property(PropertyId::BorderBottomRightRadius, length(value, unit));
}

void Style::set_flex_basis(float value, Unit unit) { set_property(PropertyId::FlexBasis, length(value, unit)); }
void Style::set_font_size(float value, Unit unit) { set_property(PropertyId::FontSize, length(value, unit)); }
void Style::set_letter_spacing(float value, Unit unit) { set_property(PropertyId::LetterSpacing, length(value, unit)); }
// The line height is stored as a length with a unit, not as a bare multiplier of the font size.
void Style::set_line_height(float value, Unit unit) { set_property(PropertyId::LineHeight, length(value, unit)); }

void Style::set_gap(float value, Unit unit) {
    set_property(PropertyId::RowGap, length(value, unit));
    set_property(PropertyId::ColumnGap, length(value, unit));
}
void Style::set_row_gap(float value, Unit unit) { set_property(PropertyId::RowGap, length(value, unit)); }
void Style::set_column_gap(float value, Unit unit) { set_property(PropertyId::ColumnGap, length(value, unit)); }

// ---- keyword auto -----------------------------------------------------------------------------

void Style::set_width_auto() { set_property(PropertyId::Width, keyword(keyword_auto)); }
void Style::set_height_auto() { set_property(PropertyId::Height, keyword(keyword_auto)); }
// Writes the same four ids as set_margin(), so whichever of the two is called last decides all the
// margins.
void Style::set_margin_auto() {
    for (PropertyId id :
         {PropertyId::MarginLeft, PropertyId::MarginTop, PropertyId::MarginRight, PropertyId::MarginBottom}) {
        set_property(id, keyword(keyword_auto));
    }
}
void Style::set_margin_left_auto() { set_property(PropertyId::MarginLeft, keyword(keyword_auto)); }
void Style::set_margin_top_auto() { set_property(PropertyId::MarginTop, keyword(keyword_auto)); }
void Style::set_margin_right_auto() { set_property(PropertyId::MarginRight, keyword(keyword_auto)); }
void Style::set_margin_bottom_auto() { set_property(PropertyId::MarginBottom, keyword(keyword_auto)); }
void Style::set_flex_basis_auto() { set_property(PropertyId::FlexBasis, keyword(keyword_auto)); }

// ---- numbers ----------------------------------------------------------------------------------

void Style::set_opacity(float opacity) { set_property(PropertyId::Opacity, number(opacity)); }
void Style::set_flex_grow(float grow) { set_property(PropertyId::FlexGrow, number(grow)); }
void Style::set_flex_shrink(float shrink) { set_property(PropertyId::FlexShrink, number(shrink)); }

// Also resets the basis to auto, so a basis set earlier is lost. Call set_flex_basis() afterwards,
// or use set_flex_with_basis(), to keep a specific one.
void Style::set_flex(float grow, float shrink) {
    set_property(PropertyId::FlexGrow, number(grow));
    set_property(PropertyId::FlexShrink, number(shrink));
    set_property(PropertyId::FlexBasis, keyword(keyword_auto));
}

void Style::set_flex_with_basis(float grow, float shrink, float basis, Unit unit) {
    set_property(PropertyId::FlexGrow, number(grow));
    set_property(PropertyId::FlexShrink, number(shrink));
    set_flex_basis(basis, unit);
}

// ---- colours ----------------------------------------------------------------------------------

void Style::set_background_color(Color color) { set_property(PropertyId::BackgroundColor, colour(color)); }
void Style::set_color(Color color) { set_property(PropertyId::Color, colour(color)); }

void Style::set_border_color(Color color) {
    for (PropertyId id : {PropertyId::BorderTopColor, PropertyId::BorderBottomColor, PropertyId::BorderLeftColor,
                          PropertyId::BorderRightColor}) {
        set_property(id, colour(color));
    }
}
void Style::set_border_left_color(Color color) { set_property(PropertyId::BorderLeftColor, colour(color)); }
void Style::set_border_top_color(Color color) { set_property(PropertyId::BorderTopColor, colour(color)); }
void Style::set_border_right_color(Color color) { set_property(PropertyId::BorderRightColor, colour(color)); }
void Style::set_border_bottom_color(Color color) { set_property(PropertyId::BorderBottomColor, colour(color)); }

// An index outside the table writes nothing.
void Style::set_background_color_theme(int index, int alpha) {
    // The colour is declared uninitialised and is read only when theme_color() returned true,
    // which is when it has been filled in. The other theme setters follow the same pattern.
    if (Color c; theme_color(index, alpha, c)) set_background_color(c);
}
void Style::set_color_theme(int index, int alpha) {
    if (Color c; theme_color(index, alpha, c)) set_color(c);
}
void Style::set_image_color_theme(int index, int alpha) {
    if (Color c; theme_color(index, alpha, c)) set_property(PropertyId::ImageColor, colour(c));
}
void Style::set_border_color_theme(int index, int alpha) {
    // One lookup supplies all four sides, through set_border_color().
    if (Color c; theme_color(index, alpha, c)) set_border_color(c);
}
void Style::set_border_left_color_theme(int index, int alpha) {
    if (Color c; theme_color(index, alpha, c)) set_border_left_color(c);
}
void Style::set_border_top_color_theme(int index, int alpha) {
    if (Color c; theme_color(index, alpha, c)) set_border_top_color(c);
}
void Style::set_border_bottom_color_theme(int index, int alpha) {
    if (Color c; theme_color(index, alpha, c)) set_border_bottom_color(c);
}

// ---- keywords ---------------------------------------------------------------------------------

void Style::set_position(Position position) {
    // Mapped by name, so the enum's numbering is free to differ from RmlUi's. A value without a
    // case leaves the stored position as it was.
    switch (position) {
    case Position::Absolute:
        set_property(PropertyId::Position, keyword(static_cast<int>(Rml::Style::Position::Absolute)));
        break;
    case Position::Relative:
        set_property(PropertyId::Position, keyword(static_cast<int>(Rml::Style::Position::Relative)));
        break;
    }
}

void Style::set_visibility(Visibility visibility) {
    // The number goes to RmlUi unchanged, so this enum's order has to match RmlUi's keyword order.
    // Values above 1 are ignored, and the earlier setting stays.
    if (static_cast<uint32_t>(visibility) <= 1) {
        set_property(PropertyId::Visibility, keyword(static_cast<int>(visibility)));
    }
}

// Stores one of the 14 display keywords, with block (1) for anything beyond them, and remembers
// non-zero values for show(). A value of 20 is stored as 1.
void Style::set_display(Display display) {
    const uint32_t d = static_cast<uint32_t>(display);
    set_property(PropertyId::Display, keyword(keyword_or(d, 14, 1)));
    // None is not remembered, so show() after set_display() with 0 brings back the last visible
    // mode. The raw number is kept even when it is out of range, because show() comes back through
    // this function and gets the same fallback again.
    if (d != 0) {
        last_display = d;
    }
}

void Style::set_justify_content(JustifyContent justify) {
    // The six known values pass through as RmlUi indices, so the enum order must match. Others
    // become keyword 0 rather than leaving the old value in place.
    set_property(PropertyId::JustifyContent, keyword(keyword_or(static_cast<uint32_t>(justify), 6, 0)));
}

void Style::set_flex_direction(FlexDirection direction) {
    using Rml::Style::FlexDirection;
    // Left unset on purpose of the switch: each listed case assigns it, and the default returns
    // before it is read. The using declaration above hides this namespace's enum of the same name,
    // which is why the case labels are qualified.
    FlexDirection rml;
    switch (direction) {
    case veskui::FlexDirection::Row:
        rml = FlexDirection::Row;
        break;
    case veskui::FlexDirection::Column:
        rml = FlexDirection::Column;
        break;
    case veskui::FlexDirection::RowReverse:
        rml = FlexDirection::RowReverse;
        break;
    case veskui::FlexDirection::ColumnReverse:
        rml = FlexDirection::ColumnReverse;
        break;
    default:
        return;
    }
    set_property(PropertyId::FlexDirection, keyword(static_cast<int>(rml)));
}

void Style::set_align_items(AlignItems align) {
    set_property(PropertyId::AlignItems, keyword(keyword_or(static_cast<uint32_t>(align), 5, 0)));
}

void Style::set_overflow(Overflow overflow) {
    // The map has one entry per axis, so a later set_overflow_x() or set_overflow_y() can still
    // change one axis alone.
    set_overflow_x(overflow);
    set_overflow_y(overflow);
}
void Style::set_overflow_x(Overflow overflow) {
    set_property(PropertyId::OverflowX, keyword(keyword_or(static_cast<uint32_t>(overflow), 4, 0)));
}
void Style::set_overflow_y(Overflow overflow) {
    set_property(PropertyId::OverflowY, keyword(keyword_or(static_cast<uint32_t>(overflow), 4, 0)));
}

void Style::set_font_style(FontStyle style) {
    if (static_cast<uint32_t>(style) <= 1) {
        set_property(PropertyId::FontStyle, keyword(static_cast<int>(style)));
    }
}

// The weight itself is stored as the keyword value, so 700 is stored as 700 and not as a list
// position. Only the low 16 bits are kept, so 65936 would become 400.
void Style::set_font_weight(uint32_t weight) { set_property(PropertyId::FontWeight, keyword(static_cast<int>(weight & 0xFFFF))); }

void Style::set_text_align(TextAlign align) {
    set_property(PropertyId::TextAlign, keyword(keyword_or(static_cast<uint32_t>(align), 4, 0)));
}
void Style::set_white_space(WhiteSpace white_space) {
    set_property(PropertyId::WhiteSpace, keyword(keyword_or(static_cast<uint32_t>(white_space), 5, 0)));
}
void Style::set_text_transform(TextTransform transform) {
    set_property(PropertyId::TextTransform, keyword(keyword_or(static_cast<uint32_t>(transform), 4, 0)));
}
void Style::set_drag(Drag drag) {
    set_property(PropertyId::Drag, keyword(keyword_or(static_cast<uint32_t>(drag), 5, 0)));
}

void Style::set_tab_index(TabIndex index) {
    // Anything other than Auto, including a number outside the enum, ends up as none.
    if (index == TabIndex::Auto) {
        set_tab_index_auto();
    } else {
        set_tab_index_none();
    }
}
void Style::set_tab_index_auto() { set_property(PropertyId::TabIndex, keyword(static_cast<int>(Rml::Style::TabIndex::Auto))); }
void Style::set_tab_index_none() { set_property(PropertyId::TabIndex, keyword(static_cast<int>(Rml::Style::TabIndex::None))); }

// The byte is used directly as the keyword index, with no range check or fallback, so the caller
// has to pass an index that RmlUi defines for focus.
void Style::set_focus(uint8_t focus) { set_property(PropertyId::Focus, keyword(focus)); }

void Style::set_pointer_events(PointerEvents events) {
    if (static_cast<uint32_t>(events) <= 1) {
        set_property(PropertyId::PointerEvents, keyword(static_cast<int>(events)));
    }
}

void Style::set_cursor(Cursor cursor) {
    // The cursor is stored as a string, not a keyword index. A value without a case keeps the
    // cursor set before.
    switch (cursor) {
    case Cursor::None:
        set_property(PropertyId::Cursor, Rml::Property(Rml::String(), Rml::Unit::STRING));
        break;
    case Cursor::Pointer:
        set_property(PropertyId::Cursor, Rml::Property(Rml::String("pointer"), Rml::Unit::STRING));
        break;
    }
}

void Style::set_font_family(std::string_view family) {
    set_property(PropertyId::FontFamily, Rml::Property(Rml::String(family), Rml::Unit::UNKNOWN));
}

// ---- display memory ---------------------------------------------------------------------------

uint32_t Style::get_display() {
    bool zero = false;
    return stored_display(property_map, zero);
}

// Remembers the current display mode and then stores none. With mode 5 stored, last_display
// becomes 5 and the property 0, and show() writes 5 back. With no display stored, 1 is remembered,
// so show() then writes an explicit 1 where there was no entry.
void Style::hide() {
    bool zero = false;
    const uint32_t display = stored_display(property_map, zero);
    // Already hidden: returning here keeps last_display, which a second hide() would otherwise
    // overwrite with 0, leaving show() nothing visible to restore.
    if (zero) {
        return;
    }
    last_display = display;
    set_property(PropertyId::Display, keyword(0));
}

// Going through set_display() applies the range fallback to the remembered value. Calling this on
// a style that is already visible also writes last_display, which may differ from a mode stored
// directly with set_property().
void Style::show() { set_display(static_cast<Display>(last_display)); }

// ---- typography -------------------------------------------------------------------------------

void Style::set_typography(int preset) {
    // The sign is checked before the cast to unsigned below. An unknown preset leaves the
    // typography as it was.
    if (preset < 0 || preset >= typography_preset_count) {
        return;
    }
    const TypographyPreset& p = get_typography(static_cast<uint32_t>(preset));
    // Sizes are in dp, so they scale with the context's density ratio. Font family and colour are
    // not part of a preset and keep their values.
    set_property(PropertyId::FontSize, length(p.font_size, Unit::Dp));
    set_property(PropertyId::LetterSpacing, length(p.letter_spacing, Unit::Dp));
    set_property(PropertyId::LineHeight, length(p.line_height, Unit::Dp));
    set_font_weight(p.font_weight);
    // Goes through the range check in set_font_style(), so a preset style above 1 leaves the
    // previous font style in place.
    set_font_style(static_cast<FontStyle>(p.font_style));
}

// ---- transforms -------------------------------------------------------------------------------

Rml::TransformPtr Style::get_transform() {
    auto it = property_map.find(PropertyId::Transform);
    if (it == property_map.end()) {
        return nullptr;
    }
    // Gives null when the stored value is not a transform. Otherwise the caller shares the stored
    // object and does not get a copy, so changing it would change this style's property directly.
    return it->second.value.Get<Rml::TransformPtr>(nullptr);
}

// Keeps one primitive per type: a new one takes the place of the old one with the same type, and a
// new type is added at the end. With translate and scale stored, adding another translate gives
// the new translate followed by the same scale. Position matters because transforms are applied in
// sequence, so the first call for each type fixes the order.
void Style::add_transform(const Rml::TransformPrimitive& primitive) {
    // A new list is built instead of editing the stored one, which is held by shared pointer and
    // may also be in use by other copies of the property.
    auto transform = std::make_shared<Rml::Transform>();
    bool replaced = false;
    if (Rml::TransformPtr current = get_transform()) {
        for (const Rml::TransformPrimitive& existing : current->GetPrimitives()) {
            // Only the type is compared, not values or units, so a translation in percent replaces
            // one in px. Should the list hold several of this type, each is replaced.
            if (existing.type == primitive.type) {
                transform->AddPrimitive(primitive);
                replaced = true;
            } else {
                transform->AddPrimitive(existing);
            }
        }
    }
    if (!replaced) {
        transform->AddPrimitive(primitive);
    }
    set_property(PropertyId::Transform, Rml::Property(Rml::TransformPtr(std::move(transform)), Rml::Unit::TRANSFORM));
}

// Sets the translation rather than adding to it: calling with 10 and then 5 leaves 5. Scale and
// rotation behave the same way.
void Style::set_translate_2D(float x, float y, Unit unit) {
    add_transform(Rml::Transforms::Translate2D(x, y, to_rml_unit(unit)));
}

void Style::set_scale_2D(float x, float y) { add_transform(Rml::Transforms::Scale2D(x, y)); }

void Style::set_rotation(float degrees) { add_transform(Rml::Transforms::Rotate2D(degrees, Rml::Unit::DEG)); }

} // namespace veskui
