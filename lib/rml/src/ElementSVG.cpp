/*
 * Loads an SVG file on demand and draws it as a textured quad over the content box. Layout or
 * painting, whichever asks first, triggers the load; a changed `src` drops both the parsed image
 * and the texture, so the next request starts afresh. The picture is rasterized at the box's size
 * in pixels, and the texture is kept until that size or the render interface changes.
 */
#include <RmlUi/Core.h>
#include <RmlUi/Core/Elements/ElementSVG.h>

#include <cmath>
#include <cstdio>

#include "ElementPainter.h"
#include "nanosvg.h"
#include "nanosvgrast.h"

namespace Rml {

struct ElementSVG::Image {
  NSVGimage* svg = nullptr;
  ~Image() { nsvgDelete(svg); }
};

ElementSVG::ElementSVG(const String& tag) : Element(tag) {}

ElementSVG::~ElementSVG() { ReleaseTexture(); }

// The texture goes back to the interface that made it, which need not be the one rendering now.
void ElementSVG::ReleaseTexture() {
  if (texture_ && texture_owner_) texture_owner_->ReleaseTexture(texture_);
  texture_ = 0;
  texture_size_ = {};
}

void ElementSVG::OnAttributeChange(const ElementAttributes& changed) {
  Element::OnAttributeChange(changed);
  if (changed.count("src")) {
    loaded_ = false;
    image_.reset();
    ReleaseTexture();
    DirtyLayout();
  }
}

void ElementSVG::Load() {
  if (loaded_) return;
  // Set before any work is done, so a file that fails to open or parse is tried and logged once,
  // not on every frame, until `src` changes.
  loaded_ = true;
  const String src = GetAttribute<String>("src", "");
  if (src.empty()) return;
  const ElementDocument* document = GetOwnerDocument();
  String path;
  GetSystemInterface()->JoinPath(path, document ? document->GetSourceURL() : String(), src);
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    Log::Message(Log::LT_WARNING, "Could not open vector image '%s'.", path.c_str());
    return;
  }
  String text;
  char buffer[16384];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  // The parser writes into its input.
  auto image = std::make_unique<Image>();
  image->svg = nsvgParse(text.data(), "px", 96.f);
  // Sizes of zero are turned away here because the ratio and the scale divide by them later.
  if (!image->svg || image->svg->width <= 0.f || image->svg->height <= 0.f) {
    Log::Message(Log::LT_WARNING, "Could not read vector image '%s'.", path.c_str());
    return;
  }
  image_ = std::move(image);
}

bool ElementSVG::GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) {
  Load();
  dimensions = image_ ? Vector2f(image_->svg->width, image_->svg->height) : Vector2f();
  ratio = image_ ? image_->svg->width / image_->svg->height : 0.f;
  return true;
}

void ElementSVG::OnRender() {
  RenderInterface* ri = GetContext() ? GetContext()->GetRenderInterface() : nullptr;
  Load();
  if (!ri || !image_) return;
  const Vector2f size = GetBox().GetSize(BoxArea::Content);
  const Vector2i pixels(int(std::lround(size.x)), int(std::lround(size.y)));
  if (pixels.x <= 0 || pixels.y <= 0) return;
  if (!texture_ || texture_size_ != pixels || texture_owner_ != ri) {
    ReleaseTexture();
    // Scaled to fit, centred.
    const float scale = std::min(float(pixels.x) / image_->svg->width, float(pixels.y) / image_->svg->height);
    const float tx = (float(pixels.x) - image_->svg->width * scale) * 0.5f;
    const float ty = (float(pixels.y) - image_->svg->height * scale) * 0.5f;
    Vector<byte> rgba(size_t(pixels.x) * size_t(pixels.y) * 4, 0);
    NSVGrasterizer* rasterizer = nsvgCreateRasterizer();
    nsvgRasterize(rasterizer, image_->svg, tx, ty, scale, rgba.data(), pixels.x, pixels.y, pixels.x * 4);
    nsvgDeleteRasterizer(rasterizer);
    if (!ri->GenerateTexture(texture_, rgba.data(), pixels)) texture_ = 0;
    texture_size_ = pixels;
    texture_owner_ = ri;
  }
  const Style::ComputedValues& v = GetComputedValues();
  const Colourb c = v.color(), i = v.image_color();
  // Channels multiply as fractions of 255, so a full channel leaves the other unchanged: 128 * 255
  // / 255 = 128.
  const Colourb tint(byte(c.red * i.red / 255), byte(c.green * i.green / 255), byte(c.blue * i.blue / 255),
                     byte(c.alpha * i.alpha / 255));
  Vector<Mesh> meshes(1);
  meshes[0].texture = texture_;
  ElementPainter::AddQuad(meshes[0], {}, size, tint);
  ElementPainter::DrawMeshes(meshes, GetAbsoluteOffset(BoxArea::Content), ElementPainter::GetCumulativeOpacity(this), ri);
}

}  // namespace Rml
