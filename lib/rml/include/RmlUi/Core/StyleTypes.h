#pragma once
// Keyword enumerations of the style properties; each value is the keyword's index in its
// property's keyword list, so they convert to and from keyword properties unchanged.

#include <cstdint>

namespace Rml::Style {

enum class Display : uint8_t {
  None, Block, Inline, InlineBlock, FlowRoot, Flex, InlineFlex, Table, InlineTable, TableRow, TableRowGroup,
  TableColumn, TableColumnGroup, TableCell
};
enum class Position : uint8_t { Static, Relative, Absolute, Fixed };
enum class BoxSizing : uint8_t { ContentBox, BorderBox };
enum class Overflow : uint8_t { Visible, Hidden, Auto, Scroll };
enum class Visibility : uint8_t { Visible, Hidden };
enum class FontStyle : uint8_t { Normal, Italic };
// The keyword value of a weight is the weight itself.
enum class FontWeight : uint16_t { Auto = 0, Normal = 400, Bold = 700 };
enum class TextAlign : uint8_t { Left, Right, Center, Justify };
enum class TextTransform : uint8_t { None, Capitalize, Uppercase, Lowercase };
enum class WhiteSpace : uint8_t { Normal, Pre, Nowrap, Prewrap, Preline };
enum class Drag : uint8_t { None, Drag, DragDrop, Block, Clone };
enum class TabIndex : uint8_t { None, Auto };
enum class Focus : uint8_t { None, Auto };
enum class PointerEvents : uint8_t { None, Auto };
enum class FlexDirection : uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class JustifyContent : uint8_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignItems : uint8_t { FlexStart, FlexEnd, Center, Baseline, Stretch };
// Manual: the target is the property's string ("#id").
enum class Nav : uint8_t { None, Auto, Manual };

struct LengthPercentage {
  enum Type : uint8_t { Length, Percentage };
  Type type = Length;
  float value = 0;
  // Pixels, with percentages taken of `base`.
  float Resolve(float base) const { return type == Percentage ? value * 0.01f * base : value; }
  bool operator==(const LengthPercentage&) const = default;
};

struct LengthPercentageAuto {
  enum Type : uint8_t { Auto, Length, Percentage };
  Type type = Auto;
  float value = 0;
  float Resolve(float base, float auto_value) const {
    return type == Auto ? auto_value : type == Percentage ? value * 0.01f * base : value;
  }
  bool operator==(const LengthPercentageAuto&) const = default;
};

// A number scales with the font size and is inherited as a number; a length is inherited as pixels.
struct LineHeight {
  bool inherit_as_number = false;
  float number = 1.2f;  // when inherited as a number
  float value = 12.f;   // resolved pixels
  bool operator==(const LineHeight&) const = default;
};

}  // namespace Rml::Style
