/*
 * Keeps style properties in a map keyed by RmlUi property id, filled through typed setters that
 * take plain numbers, enumerations and colours. The virtual functions are where a derived class
 * steps in: the setters themselves are not virtual, so an Element that must also reach its RmlUi
 * element does so through set_property and clear_property. Two pieces of state go beyond a simple
 * record: the display to return to after hiding, and the transform, which is built up one
 * primitive at a time. Code that needs the recorded result reads the whole map.
 */
#pragma once
// A set of RmlUi style properties with a typed setter for each one the front end uses. A plain
// Style only records; an Element writes every property to its RmlUi element as well. The
// enumerations' values are shared with mod code.
//
// Index: enumerations | Style: lengths, keywords, colours, strings, navigation, transforms
#include "veskui/events.h"
#include "veskui/ui_context.h"

#include <RmlUi/Core/ID.h>
#include <RmlUi/Core/Property.h>
#include <RmlUi/Core/Transform.h>

#include <cstdint>
#include <map>
#include <string_view>

namespace veskui {

// ---- enumerations ---------------------------------------------------------------------------

// Any other value gives a length without unit.
enum class Unit : uint32_t { Px = 0, Dp = 1, Percent = 2 };
// Zero is Absolute, so a zeroed value from mod code takes the element out of the normal flow.
// Static positioning has no value here.
enum class Position : uint32_t { Absolute = 0, Relative = 1 };
// Zero means shown here, while zero in Display means none; the two cannot be swapped as plain
// numbers.
enum class Visibility : uint32_t { Visible = 0, Hidden = 1 };
// Numbered by position from 0: None is 0, Block 1, Flex 5, TableCell 13. Because mod code passes
// these numbers, a new name belongs at the end; one inserted after Block would turn every later
// value into a different display.
enum class Display : uint32_t {
    None, Block, Inline, InlineBlock, FlowRoot, Flex, InlineFlex, Table, InlineTable, TableRow, TableRowGroup,
    TableColumn, TableColumnGroup, TableCell
};
enum class JustifyContent : uint32_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
// Not in RmlUi's keyword order: 1 is column, 2 row-reverse.
enum class FlexDirection : uint32_t { Row = 0, Column = 1, RowReverse = 2, ColumnReverse = 3 };
// Agrees with JustifyContent only for 0 to 2; 3 is Baseline here but SpaceBetween there.
enum class AlignItems : uint32_t { FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class Overflow : uint32_t { Visible, Hidden, Auto, Scroll };
enum class FontStyle : uint32_t { Normal = 0, Italic = 1 };
enum class TextAlign : uint32_t { Left, Right, Center, Justify };
enum class WhiteSpace : uint32_t { Normal, Pre, Nowrap, PreWrap, PreLine };
enum class TextTransform : uint32_t { None, Capitalize, Uppercase, Lowercase };
enum class Drag : uint32_t { None, Drag, DragDrop, Block, Clone };
enum class TabIndex : uint32_t { None = 0, Auto = 1 };
enum class PointerEvents : uint32_t { None = 0, Auto = 1 };
enum class Cursor : uint32_t { None = 0, Pointer = 1 };

// Eight bits per channel. Equality compares alpha too, so the same red, green and blue at another
// opacity counts as a different colour.
struct Color {
    uint8_t r, g, b, a;
    bool operator==(const Color&) const = default;
};

// ---- Style ----------------------------------------------------------------------------------

class Style {
public:
    explicit Style(ResourceId id);
    // Not copyable: a memberwise copy would carry the same resource_id, leaving two objects under
    // one id.
    Style(const Style&) = delete;
    Style& operator=(const Style&) = delete;

    virtual void set_property(Rml::PropertyId id, const Rml::Property& property);
    virtual void clear_property(Rml::PropertyId id);
    virtual ~Style();
    // Directions above Left change nothing.
    virtual void set_nav_auto(NavDirection direction);
    // The navigation setters are virtual because a composite element may have to pass them on;
    // Radio overrides all four to apply them to its options.
    virtual void set_nav_none(NavDirection direction);
    virtual void set_nav(NavDirection direction, Element* target);
    virtual void set_nav_manual(NavDirection direction, const std::string& target);
    // Lets code holding a Style pointer tell a plain record from an element before it casts.
    virtual bool is_element() const { return false; }

    // Lengths.
    void set_left(float value, Unit unit);
    void set_top(float value, Unit unit);
    void set_right(float value, Unit unit);
    void set_bottom(float value, Unit unit);
    void set_inset(float value, Unit unit);
    void set_width(float value, Unit unit);
    void set_height(float value, Unit unit);
    void set_min_width(float value, Unit unit);
    void set_min_height(float value, Unit unit);
    void set_max_width(float value, Unit unit);
    void set_max_height(float value, Unit unit);
    void set_padding(float value, Unit unit);
    void set_padding_left(float value, Unit unit);
    void set_padding_top(float value, Unit unit);
    void set_padding_right(float value, Unit unit);
    void set_padding_bottom(float value, Unit unit);
    void set_margin(float value, Unit unit);
    void set_margin_left(float value, Unit unit);
    void set_margin_top(float value, Unit unit);
    void set_margin_right(float value, Unit unit);
    void set_margin_bottom(float value, Unit unit);
    void set_border_width(float value, Unit unit);
    void set_border_left_width(float value, Unit unit);
    void set_border_top_width(float value, Unit unit);
    void set_border_right_width(float value, Unit unit);
    void set_border_bottom_width(float value, Unit unit);
    void set_border_radius(float value, Unit unit);
    void set_border_top_left_radius(float value, Unit unit);
    void set_border_top_right_radius(float value, Unit unit);
    void set_border_bottom_left_radius(float value, Unit unit);
    void set_border_bottom_right_radius(float value, Unit unit);
    void set_flex_basis(float value, Unit unit);
    void set_font_size(float value, Unit unit);
    void set_letter_spacing(float value, Unit unit);
    void set_line_height(float value, Unit unit);
    void set_gap(float value, Unit unit);
    void set_row_gap(float value, Unit unit);
    void set_column_gap(float value, Unit unit);

    // Keyword auto.
    void set_width_auto();
    void set_height_auto();
    void set_margin_auto();
    void set_margin_left_auto();
    void set_margin_top_auto();
    void set_margin_right_auto();
    void set_margin_bottom_auto();
    void set_flex_basis_auto();

    // Numbers.
    void set_opacity(float opacity);
    void set_flex_grow(float grow);
    void set_flex_shrink(float shrink);
    void set_flex(float grow, float shrink);
    void set_flex_with_basis(float grow, float shrink, float basis, Unit unit);

    // Colours; the theme setters take a theme colour index and an alpha (-1 keeps the table's).
    void set_background_color(Color color);
    void set_color(Color color);
    void set_border_color(Color color);
    void set_border_left_color(Color color);
    void set_border_top_color(Color color);
    void set_border_right_color(Color color);
    void set_border_bottom_color(Color color);
    // Alpha is an int so that -1 can mean "not given": a Color channel holds 0 to 255, so no real
    // alpha collides with it, and 0 still means fully transparent.
    void set_background_color_theme(int index, int alpha = -1);
    void set_color_theme(int index, int alpha = -1);
    void set_image_color_theme(int index, int alpha = -1);
    void set_border_color_theme(int index, int alpha = -1);
    void set_border_left_color_theme(int index, int alpha = -1);
    void set_border_top_color_theme(int index, int alpha = -1);
    void set_border_bottom_color_theme(int index, int alpha = -1);

    // Keywords; out-of-range values fall back or write nothing as each enumeration says.
    void set_position(Position position);
    void set_visibility(Visibility visibility);
    void set_display(Display display);
    void set_justify_content(JustifyContent justify);
    void set_flex_direction(FlexDirection direction);
    void set_align_items(AlignItems align);
    void set_overflow(Overflow overflow);
    void set_overflow_x(Overflow overflow);
    void set_overflow_y(Overflow overflow);
    void set_font_style(FontStyle style);
    void set_font_weight(uint32_t weight);
    void set_text_align(TextAlign align);
    void set_white_space(WhiteSpace white_space);
    void set_text_transform(TextTransform transform);
    void set_drag(Drag drag);
    void set_tab_index(TabIndex index);
    void set_tab_index_auto();
    void set_tab_index_none();
    void set_focus(uint8_t focus); // keyword index: 0 none, 1 auto
    void set_pointer_events(PointerEvents events);
    void set_cursor(Cursor cursor);

    void set_font_family(std::string_view family);

    // The display that is not none: `hide` remembers it and `show` brings it back.
    uint32_t get_display();
    // With display Flex (5), hiding remembers 5 and a later show restores 5, not Block.
    void hide();
    void show();

    void set_typography(int preset);

    // Each kind of primitive occurs once and keeps its place.
    Rml::TransformPtr get_transform();
    // Order matters because transforms do not commute. Adding a translation, a rotation and then a
    // second translation leaves two primitives, translation first, with the second translation's
    // values.
    void add_transform(const Rml::TransformPrimitive& primitive);
    void set_translate_2D(float x, float y, Unit unit);
    void set_scale_2D(float x, float y);
    void set_rotation(float degrees);

    // A reference to the live map, not a snapshot: later changes show through it, and it must not
    // outlive the style. Iteration follows property ids, not the order of the calls.
    const std::map<Rml::PropertyId, Rml::Property>& get_property_map() const { return property_map; }
    ResourceId get_resource_id() const { return resource_id; }

protected:
    std::map<Rml::PropertyId, Rml::Property> property_map;
    // Starts as Display::Block, so there is a display other than none to return to even before one
    // has been remembered.
    uint32_t last_display = 1;
    ResourceId resource_id;

    // Both friends stand outside the class hierarchy and could not otherwise reach the protected
    // members, such as resource_id, which has a public getter but no setter.
    friend struct ContextId;
    friend ContextId register_context(Rml::ElementDocument* document);
};

} // namespace veskui
