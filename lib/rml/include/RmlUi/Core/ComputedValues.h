/*
 * Splits an element's finished style into four plain structs, according to whether a change
 * reaches children, box layout, painting or input handling. Each struct compares member by member,
 * so an old and a new style can be checked group by group to see what kind of work a change calls
 * for. ComputedValues bundles the four, with public fields for filling them in and getters named
 * after the properties for reading. Element keeps one as a member and brings it up to date before
 * GetComputedValues hands out a const reference.
 */
#pragma once
// The resolved style of one element: lengths in pixels (or percentages left for layout), keywords
// as enumerations. Computed once per change and cached on the element.

#include "StyleTypes.h"
#include "Types.h"

namespace Rml::Style {

// Values children take from their parent.
struct InheritedValues {
  String font_family;
  FontStyle font_style = FontStyle::Normal;
  FontWeight font_weight = FontWeight::Normal;
  float font_size = 12.f;
  LineHeight line_height;
  float letter_spacing = 0.f;
  TextAlign text_align = TextAlign::Left;
  TextTransform text_transform = TextTransform::None;
  WhiteSpace white_space = WhiteSpace::Normal;
  // Kept here because children take it, though a colour moves no box; a difference in this group
  // therefore does not prove that sizes changed.
  Colourb color{255, 255, 255, 255};
  Visibility visibility = Visibility::Visible;
  PointerEvents pointer_events = PointerEvents::Auto;
  String cursor;
  Focus focus = Focus::Auto;
  // The defaulted comparison covers a newly added field by itself. Floats compare exactly, and a
  // NaN would make the group differ even from itself.
  bool operator==(const InheritedValues&) const = default;
};

// Values that affect the size or place of boxes.
struct LayoutValues {
  // Margins are set to start as lengths, whereas the position offsets, width and height below
  // start with whatever their type defaults to. Margins can also be auto; padding has no such
  // state.
  LengthPercentageAuto margin_top{LengthPercentageAuto::Length}, margin_right{LengthPercentageAuto::Length},
      margin_bottom{LengthPercentageAuto::Length}, margin_left{LengthPercentageAuto::Length};
  LengthPercentage padding_top, padding_right, padding_bottom, padding_left;
  // Borders take up room, so their widths belong to layout, while their colours and radii are in
  // PaintValues. As plain floats they have no percentage form left to resolve.
  float border_top_width = 0, border_right_width = 0, border_bottom_width = 0, border_left_width = 0;
  Display display = Display::Inline;
  Position position = Position::Static;
  LengthPercentageAuto top, right, bottom, left;
  BoxSizing box_sizing = BoxSizing::ContentBox;
  LengthPercentageAuto width, height;
  LengthPercentage min_width, min_height;
  // Zero is a real maximum, so a negative number has to stand for no limit. Test for it before
  // clamping: the smaller of 200 and -1 would be -1. The getters pass the -1 on unchanged.
  LengthPercentage max_width{LengthPercentage::Length, -1.f}, max_height{LengthPercentage::Length, -1.f};  // -1: none
  Overflow overflow_x = Overflow::Visible, overflow_y = Overflow::Visible;
  LengthPercentage row_gap, column_gap;
  AlignItems align_items = AlignItems::Stretch;
  LengthPercentageAuto flex_basis;
  FlexDirection flex_direction = FlexDirection::Row;
  // As in CSS, items by default do not grow into spare room but do shrink when there is too
  // little.
  float flex_grow = 0.f, flex_shrink = 1.f;
  JustifyContent justify_content = JustifyContent::FlexStart;
  bool operator==(const LayoutValues&) const = default;
};

// Values that change only how boxes are painted.
struct PaintValues {
  Colourb border_top_color{0, 0, 0, 0}, border_right_color{0, 0, 0, 0}, border_bottom_color{0, 0, 0, 0},
      border_left_color{0, 0, 0, 0};
  float border_top_left_radius = 0, border_top_right_radius = 0, border_bottom_right_radius = 0,
        border_bottom_left_radius = 0;
  Colourb background_color{0, 0, 0, 0};
  Colourb image_color{255, 255, 255, 255};
  float opacity = 1.f;
  // Null when the element has no transform. It counts as paint because it leaves the laid-out
  // boxes where they are, yet Element also takes transforms into account when it tests whether a
  // point is inside.
  TransformPtr transform;
  bool operator==(const PaintValues&) const = default;
};

// Values read only by input handling.
struct BehaviourValues {
  // A difference in this group alone calls for neither new layout nor repainting.
  Drag drag = Drag::None;
  TabIndex tab_index = TabIndex::None;
  Nav nav_up = Nav::None, nav_right = Nav::None, nav_down = Nav::None, nav_left = Nav::None;
  bool operator==(const BehaviourValues&) const = default;
};

// There is no comparison for the whole, only for each group. The getters for font family, cursor
// and transform return references into this object, so they must not outlive it and show new
// contents after an update; the others return copies.
class ComputedValues {
 public:
  InheritedValues inherited;
  LayoutValues layout;
  PaintValues paint;
  BehaviourValues behaviour;

  // Inherited.
  const String& font_family() const { return inherited.font_family; }
  FontStyle font_style() const { return inherited.font_style; }
  FontWeight font_weight() const { return inherited.font_weight; }
  float font_size() const { return inherited.font_size; }
  // Gives only the number; code that needs the full LineHeight reads inherited.line_height.
  float line_height() const { return inherited.line_height.value; }
  float letter_spacing() const { return inherited.letter_spacing; }
  TextAlign text_align() const { return inherited.text_align; }
  TextTransform text_transform() const { return inherited.text_transform; }
  WhiteSpace white_space() const { return inherited.white_space; }
  Colourb color() const { return inherited.color; }
  Visibility visibility() const { return inherited.visibility; }
  PointerEvents pointer_events() const { return inherited.pointer_events; }
  const String& cursor() const { return inherited.cursor; }

  // Layout.
  LengthPercentageAuto margin_top() const { return layout.margin_top; }
  LengthPercentageAuto margin_right() const { return layout.margin_right; }
  LengthPercentageAuto margin_bottom() const { return layout.margin_bottom; }
  LengthPercentageAuto margin_left() const { return layout.margin_left; }
  LengthPercentage padding_top() const { return layout.padding_top; }
  LengthPercentage padding_right() const { return layout.padding_right; }
  LengthPercentage padding_bottom() const { return layout.padding_bottom; }
  LengthPercentage padding_left() const { return layout.padding_left; }
  float border_top_width() const { return layout.border_top_width; }
  float border_right_width() const { return layout.border_right_width; }
  float border_bottom_width() const { return layout.border_bottom_width; }
  float border_left_width() const { return layout.border_left_width; }
  Display display() const { return layout.display; }
  Position position() const { return layout.position; }
  LengthPercentageAuto top() const { return layout.top; }
  LengthPercentageAuto right() const { return layout.right; }
  LengthPercentageAuto bottom() const { return layout.bottom; }
  LengthPercentageAuto left() const { return layout.left; }
  BoxSizing box_sizing() const { return layout.box_sizing; }
  LengthPercentageAuto width() const { return layout.width; }
  LengthPercentageAuto height() const { return layout.height; }
  LengthPercentage min_width() const { return layout.min_width; }
  LengthPercentage min_height() const { return layout.min_height; }
  LengthPercentage max_width() const { return layout.max_width; }
  LengthPercentage max_height() const { return layout.max_height; }
  Overflow overflow_x() const { return layout.overflow_x; }
  Overflow overflow_y() const { return layout.overflow_y; }
  LengthPercentage row_gap() const { return layout.row_gap; }
  LengthPercentage column_gap() const { return layout.column_gap; }
  AlignItems align_items() const { return layout.align_items; }
  LengthPercentageAuto flex_basis() const { return layout.flex_basis; }
  FlexDirection flex_direction() const { return layout.flex_direction; }
  float flex_grow() const { return layout.flex_grow; }
  float flex_shrink() const { return layout.flex_shrink; }
  JustifyContent justify_content() const { return layout.justify_content; }

  // Paint.
  Colourb border_top_color() const { return paint.border_top_color; }
  Colourb border_right_color() const { return paint.border_right_color; }
  Colourb border_bottom_color() const { return paint.border_bottom_color; }
  Colourb border_left_color() const { return paint.border_left_color; }
  float border_top_left_radius() const { return paint.border_top_left_radius; }
  float border_top_right_radius() const { return paint.border_top_right_radius; }
  float border_bottom_right_radius() const { return paint.border_bottom_right_radius; }
  float border_bottom_left_radius() const { return paint.border_bottom_left_radius; }
  Colourb background_color() const { return paint.background_color; }
  Colourb image_color() const { return paint.image_color; }
  float opacity() const { return paint.opacity; }
  const TransformPtr& transform() const { return paint.transform; }
  // Check this before dereferencing transform(), which may hand back null.
  bool has_transform() const { return paint.transform != nullptr; }

  // Behaviour.
  Drag drag() const { return behaviour.drag; }
  TabIndex tab_index() const { return behaviour.tab_index; }
  // Read with the input values but stored in the inherited group, since children take it from
  // their parent; a change to it shows up as a difference in InheritedValues, not in
  // BehaviourValues.
  Focus focus() const { return inherited.focus; }
  Nav nav_up() const { return behaviour.nav_up; }
  Nav nav_right() const { return behaviour.nav_right; }
  Nav nav_down() const { return behaviour.nav_down; }
  Nav nav_left() const { return behaviour.nav_left; }
};

}  // namespace Rml::Style
