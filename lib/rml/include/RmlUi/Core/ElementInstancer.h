#pragma once
// Makes and destroys elements of a tag.

#include "Element.h"

namespace Rml {

class ElementInstancer {
 public:
  virtual ~ElementInstancer() = default;
  virtual ElementPtr InstanceElement(Element* parent, const String& tag, const XMLAttributes& attributes) = 0;
  virtual void ReleaseElement(Element* element) = 0;
};

// Instances T(tag) with new and releases with delete.
template <typename T> class ElementInstancerGeneric final : public ElementInstancer {
 public:
  ElementPtr InstanceElement(Element*, const String& tag, const XMLAttributes&) override { return ElementPtr(new T(tag)); }
  void ReleaseElement(Element* element) override { delete static_cast<T*>(element); }
};

}  // namespace Rml
