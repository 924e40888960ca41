#pragma once
// A run of text inside an element (tag "#text"), entities already decoded.

#include "Element.h"

namespace Rml {

class ElementText : public Element {
 public:
  // One line of the text as placed by layout.
  struct Line {
    String text;        // white space already collapsed
    Vector2f position;  // left end of the baseline, from the element's border box
    float width = 0;
  };

  explicit ElementText(const String& tag) : Element(tag) {}
  void SetText(const String& text);
  const String& GetText() const { return text_; }
  const Vector<Line>& GetLines() const { return lines_; }

 private:
  friend class LayoutEngine;
  String text_;
  Vector<Line> lines_;
};

}  // namespace Rml
