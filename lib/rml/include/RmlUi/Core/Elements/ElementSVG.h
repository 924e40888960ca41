#pragma once
// <svg>: a vector image read from the file "src" (relative to the document), rasterised at the
// element's size and tinted by color and image-color.

#include "../Element.h"
#include "../Vertex.h"

namespace Rml {

class ElementSVG : public Element {
 public:
  explicit ElementSVG(const String& tag);
  ~ElementSVG() override;

 protected:
  void OnAttributeChange(const ElementAttributes& changed_attributes) override;
  bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;
  void OnRender() override;

 private:
  struct Image;
  void Load();
  void ReleaseTexture();

  UniquePtr<Image> image_;  // null when the file could not be read
  bool loaded_ = false;
  TextureHandle texture_ = 0;
  Vector2i texture_size_;
  class RenderInterface* texture_owner_ = nullptr;
};

}  // namespace Rml
