/*
 * Numbers properties, shorthands and events in three separate enums, each keeping zero for
 * Invalid, so a zero-initialised id names nothing. Values follow declaration order, so inserting
 * an entry renumbers those after it, up to the next one with an explicit value.
 */
#pragma once
// Identifiers of properties, shorthands and events.

#include <cstdint>

namespace Rml {

enum class PropertyId : uint8_t {
  Invalid = 0,
  MarginTop, MarginRight, MarginBottom, MarginLeft,
  PaddingTop, PaddingRight, PaddingBottom, PaddingLeft,
  BorderTopWidth, BorderRightWidth, BorderBottomWidth, BorderLeftWidth,
  BorderTopColor, BorderRightColor, BorderBottomColor, BorderLeftColor,
  BorderTopLeftRadius, BorderTopRightRadius, BorderBottomRightRadius, BorderBottomLeftRadius,
  Display, Position, Top, Right, Bottom, Left, BoxSizing,
  Width, MinWidth, MaxWidth, Height, MinHeight, MaxHeight,
  LineHeight, OverflowX, OverflowY, Visibility,
  BackgroundColor, Color, ImageColor,
  FontFamily, FontStyle, FontWeight, FontSize, LetterSpacing,
  TextAlign, TextTransform, WhiteSpace,
  RowGap, ColumnGap,
  Cursor, Drag, TabIndex, Transform, Opacity, PointerEvents, Focus,
  AlignItems, FlexBasis, FlexDirection, FlexGrow, FlexShrink, JustifyContent,
  // Mod code addresses the navigation properties as 92 + direction (up, right, down, left).
  NavUp = 92, NavRight, NavDown, NavLeft,
  // One past NavLeft, so 96: an upper bound for loops and tables, not a count, since 64 to 91 name
  // no property.
  NumDefinedIds,
  MaxNumIds = 128,
};
// JustifyContent is 63 now. Were the list to grow to 92, two names would share a value, which an
// enum accepts without complaint.
static_assert(static_cast<int>(PropertyId::JustifyContent) < static_cast<int>(PropertyId::NavUp));

enum class ShorthandId : uint8_t {
  Invalid = 0,
  Margin, Padding, Inset, BorderWidth, BorderColor, BorderTop, BorderRight, BorderBottom, BorderLeft, Border,
  BorderRadius, Overflow, Flex, Gap, Background,
  NumDefinedIds,
};

enum class EventId : uint16_t {
  Invalid = 0,
  Mousedown, Mousescroll, Mouseover, Mouseout, Focus, Blur, Keydown, Keyup, Textinput, Mouseup, Click,
  Dblclick, Load, Unload, Show, Hide, Mousemove, Drag, Dragstart, Dragend, Resize, Scroll, Change, Submit,
  NumDefinedIds,
};

}  // namespace Rml
