#pragma once
// The order children are painted in, and hit-tested in reverse: the flow first, then positioned
// boxes, each layer in tree order. An open select's list is raised out of this order: it is
// painted after the rest of its document and hit before it.

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/Elements/ElementFormControlSelect.h>

#include "ElementParts.h"
#include "ElementStyle.h"

namespace Rml {

// The paint layer of a child within its parent: 0 for the flow, 1 for positioned boxes.
inline int PaintLayer(Element* child) { return IsPositioned(child) ? 1 : 0; }

// True for the list part of a select while the list is shown.
inline bool IsRaised(Element* element) {
  if (element->GetTagName() != "selectbox" || !IsPart(element)) return false;
  const auto* select = dynamic_cast<const ElementFormControlSelect*>(element->GetParentNode());
  return select && select->IsSelectBoxVisible();
}

// Calls `visit` on the children of `element` bottom first (painting) or topmost first (hit
// testing), raised children left out; stops at the first call that returns true and hands back
// that child.
template <typename Visit> Element* VisitChildrenInPaintOrder(Element* element, bool topmost_first, Visit&& visit) {
  constexpr int kLayers = 2;
  const int n = element->GetNumChildren(true);
  for (int step = 0; step < kLayers; ++step) {
    const int layer = topmost_first ? kLayers - 1 - step : step;
    for (int k = 0; k < n; ++k) {
      Element* child = element->GetChild(topmost_first ? n - 1 - k : k);
      if (PaintLayer(child) == layer && !IsRaised(child) && visit(child)) return child;
    }
  }
  return nullptr;
}

// Calls `visit` on each raised child of `element`, in tree order.
template <typename Visit> void VisitRaisedChildren(Element* element, Visit&& visit) {
  const int n = element->GetNumChildren(true);
  for (int k = 0; k < n; ++k)
    if (Element* child = element->GetChild(k); IsRaised(child)) visit(child);
}

}  // namespace Rml
