#pragma once
// Places the boxes of a document: block and inline flow with line breaking, flex rows and
// columns, absolute and relative positioning, overflow with scroll bars.

#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementText.h>

namespace Rml {

class LayoutEngine {
 public:
  // Lays out `document` in a viewport of `size` pixels when its layout is dirty.
  static void UpdateLayout(ElementDocument* document, Vector2f size);
  // Places the scroll bar parts of every scrolling element at its current scroll position.
  static void UpdateScrollbars(ElementDocument* document);
  // The scroll bar width reserved on `element`'s right edge and height on its bottom edge.
  static Vector2f ScrollbarSize(Element* element);

  static bool IsText(const Element* e) { return e->text_node_; }
  static void CallOnLayout(Element* e) { e->OnLayout(); }
  static Vector<ElementText::Line>& Lines(ElementText* text) { return text->lines_; }
  static void SetScrollSize(Element* e, Vector2f size) { e->scroll_size_ = size; }
  static ElementList& ScrollContainers(ElementDocument* d) { return d->scroll_containers_; }
};

}  // namespace Rml
