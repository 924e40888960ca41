/*
 * Derives sizes and offsets by summing edge widths over the box areas, which are numbered from the
 * outside in and end at the content. Positions are measured from the border box's top-left corner.
 */
#include <RmlUi/Core/Box.h>

namespace Rml {

float Box::GetCumulativeEdge(BoxArea area, BoxEdge edge) const {
  float size = 0;
  for (int a = int(area); a < int(BoxArea::Content); ++a) size += edges_[a][int(edge)];
  return size;
}

Vector2f Box::GetSize(BoxArea area) const {
  if (area == BoxArea::Auto) area = BoxArea::Content;
  Vector2f size = content_;
  for (int a = int(area); a < int(BoxArea::Content); ++a) {
    size.x += edges_[a][int(BoxEdge::Left)] + edges_[a][int(BoxEdge::Right)];
    size.y += edges_[a][int(BoxEdge::Top)] + edges_[a][int(BoxEdge::Bottom)];
  }
  return size;
}

Vector2f Box::GetPosition(BoxArea area) const {
  if (area == BoxArea::Auto) area = BoxArea::Content;
  if (area == BoxArea::Margin)
    return {-edges_[int(BoxArea::Margin)][int(BoxEdge::Left)], -edges_[int(BoxArea::Margin)][int(BoxEdge::Top)]};
  // With a left border of 2 and left padding of 5, Padding gives x 2 and Content x 7.
  Vector2f position;
  for (int a = int(BoxArea::Border); a < int(area); ++a) {
    position.x += edges_[a][int(BoxEdge::Left)];
    position.y += edges_[a][int(BoxEdge::Top)];
  }
  return position;
}

}  // namespace Rml
