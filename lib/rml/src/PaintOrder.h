#pragma once
// The order children are painted in, and hit-tested in reverse: the flow first, then positioned
// boxes, each layer in tree order.

#include <RmlUi/Core/Element.h>

#include "ElementStyle.h"

namespace Rml {

// The paint layer of a child within its parent: 0 for the flow, 1 for positioned boxes.
inline int PaintLayer(Element* child) { return IsPositioned(child) ? 1 : 0; }

// Calls `visit` on the children of `element` bottom first (painting) or topmost first (hit
// testing); stops at the first call that returns true and hands back that child.
template <typename Visit> Element* VisitChildrenInPaintOrder(Element* element, bool topmost_first, Visit&& visit) {
  constexpr int kLayers = 2;
  const int n = element->GetNumChildren(true);
  for (int step = 0; step < kLayers; ++step) {
    const int layer = topmost_first ? kLayers - 1 - step : step;
    for (int k = 0; k < n; ++k) {
      Element* child = element->GetChild(topmost_first ? n - 1 - k : k);
      if (PaintLayer(child) == layer && visit(child)) return child;
    }
  }
  return nullptr;
}

}  // namespace Rml
