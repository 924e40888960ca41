/*
 * Shows an image from the src attribute, sizing itself from the texture and drawing it as one quad
 * over the content box. Layout and rendering both resolve the source and look it up in
 * TextureDatabase, so they agree on the texture.
 */
#include <RmlUi/Core.h>
#include <RmlUi/Core/Elements/ElementImage.h>

#include "ElementPainter.h"
#include "TextureDatabase.h"

namespace Rml {

void ElementImage::OnAttributeChange(const ElementAttributes& changed) {
  Element::OnAttributeChange(changed);
  if (changed.count("src")) DirtyLayout();
}

String ElementImage::ResolvedSource() const {
  const String src = GetAttribute<String>("src", "");
  // An empty source, or one starting with '?', is used as it stands; others are joined with the
  // document's URL.
  if (src.empty() || src[0] == '?') return src;
  const ElementDocument* document = GetOwnerDocument();
  String joined;
  GetSystemInterface()->JoinPath(joined, document ? document->GetSourceURL() : String(), src);
  return joined;
}

bool ElementImage::GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) {
  RenderInterface* ri = GetContext() ? GetContext()->GetRenderInterface() : nullptr;
  const String source = ResolvedSource();
  dimensions = {};
  ratio = 0.f;
  if (ri && !source.empty()) {
    const TextureDatabase::Texture& t = TextureDatabase::Get(ri, source);
    dimensions = {float(t.dimensions.x), float(t.dimensions.y)};
    // A 200 x 100 texture gives ratio 2. Zero height keeps ratio 0 and avoids dividing by zero.
    if (t.dimensions.y > 0) ratio = dimensions.x / dimensions.y;
  }
  return true;
}

void ElementImage::OnRender() {
  RenderInterface* ri = GetContext() ? GetContext()->GetRenderInterface() : nullptr;
  const String source = ResolvedSource();
  if (!ri || source.empty()) return;
  const TextureDatabase::Texture& t = TextureDatabase::Get(ri, source);
  // A texture that is not loaded draws nothing.
  if (!t.loaded) return;
  Vector<Mesh> meshes(1);
  meshes[0].texture = t.handle;
  ElementPainter::AddQuad(meshes[0], {}, GetBox().GetSize(BoxArea::Content), GetComputedValues().image_color());
  ElementPainter::DrawMeshes(meshes, GetAbsoluteOffset(BoxArea::Content), ElementPainter::GetCumulativeOpacity(this), ri);
}

}  // namespace Rml
