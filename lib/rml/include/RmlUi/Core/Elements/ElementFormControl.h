#pragma once
// A form control: its value lives in the "value" attribute; "disabled" turns it off.

#include "../Element.h"

namespace Rml {

class ElementFormControl : public Element {
 public:
  explicit ElementFormControl(const String& tag) : Element(tag) {}
  virtual String GetValue() const { return GetAttribute<String>("value", ""); }
  virtual void SetValue(const String& value) { SetAttribute("value", value); }
  bool IsDisabled() const { return HasAttribute("disabled"); }
};

}  // namespace Rml
