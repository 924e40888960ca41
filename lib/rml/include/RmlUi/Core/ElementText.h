#pragma once
// A run of text inside an element (tag "#text"), entities already decoded.

#include "Element.h"

namespace Rml {

class ElementText : public Element {
 public:
  explicit ElementText(const String& tag) : Element(tag) {}
  void SetText(const String& text) { text_ = text; }
  const String& GetText() const { return text_; }

 private:
  String text_;
};

}  // namespace Rml
