#pragma once
// The sizes of an element's content, padding, border and margin.

#include "Types.h"

namespace Rml {

enum class BoxArea { Margin = 0, Border = 1, Padding = 2, Content = 3, Auto = 4 };
enum class BoxEdge { Top = 0, Right = 1, Bottom = 2, Left = 3 };
enum class BoxDirection { Vertical = 0, Horizontal = 1 };

class Box {
 public:
  Box() = default;
  explicit Box(Vector2f content) : content_(content) {}

  // The size of `area`; the content plus every edge inside it.
  Vector2f GetSize(BoxArea area = BoxArea::Content) const;
  void SetContent(Vector2f content) { content_ = content; }
  // Margin, border and padding edges; Content has none.
  float GetEdge(BoxArea area, BoxEdge edge) const { return area < BoxArea::Content ? edges_[int(area)][int(edge)] : 0.f; }
  void SetEdge(BoxArea area, BoxEdge edge, float size) {
    if (area < BoxArea::Content) edges_[int(area)][int(edge)] = size;
  }
  // Sum of the `edge` sides from the outside of `area` in to the content.
  float GetCumulativeEdge(BoxArea area, BoxEdge edge) const;
  // Top-left of `area` relative to the top-left of the border area.
  Vector2f GetPosition(BoxArea area = BoxArea::Content) const;

  bool operator==(const Box&) const = default;

 private:
  Vector2f content_;
  float edges_[3][4] = {};
};

}  // namespace Rml
