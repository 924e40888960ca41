#pragma once
// <img>: shows the texture the render interface loads for "src", tinted by image-color. A source
// starting with "?" names a generated image and is passed on unchanged; any other is taken
// relative to the document.

#include "../Element.h"

namespace Rml {

class ElementImage : public Element {
 public:
  explicit ElementImage(const String& tag) : Element(tag) {}

 protected:
  void OnAttributeChange(const ElementAttributes& changed_attributes) override;
  bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;
  void OnRender() override;

 private:
  // The source as given to the render interface.
  String ResolvedSource() const;
};

}  // namespace Rml
