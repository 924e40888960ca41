/*
 * Walks the element tree depth first and sends scissor, transform and geometry calls to the render
 * interface. Each element takes a copy of its parent's paint state, multiplies in its own opacity
 * and transform, draws its cached meshes, narrows the clip and passes the result to its children,
 * then puts the interface back as it found it. Raised boxes are only queued during the walk, with
 * the state in force at that point, and the document pass paints the queue afterwards. Meshes are
 * rebuilt when marked dirty or when the border box changes size, while opacity is applied at draw
 * time.
 */
#include "ElementPainter.h"

#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementText.h>
#include <RmlUi/Core/Transform.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ElementStyle.h"
#include "PaintOrder.h"

namespace Rml {
namespace {

using namespace Style;

struct Raised;

// render_element takes this by value, so what one child changes does not leak into its siblings.
// `clip_rect` and `matrix` have a meaning only while `clip` and `transform` are set. The copies
// made during one document pass share a single queue through `raised`.
struct PaintState {
  RenderInterface* ri = nullptr;
  Vector<Raised>* raised = nullptr;  // the document's raised boxes, met while painting
  Vector2i viewport;
  float opacity = 1.f;
  bool clip = false;
  Rectanglei clip_rect;
  bool transform = false;
  Matrix4f matrix;
};

// A raised box with the state its parent would have painted it in.
struct Raised {
  Element* element;
  PaintState state;
};

// Rounds to nearest: alpha 255 at opacity 0.5 gives lround(127.5) = 128. `opacity` has to lie
// between 0 and 1, or the product would no longer fit a byte.
Colourb with_alpha(Colourb c, float opacity) {
  c.alpha = byte(std::lround(float(c.alpha) * opacity));
  return c;
}

// Units other than radians are read as degrees, so 90 becomes about 1.571.
float angle_radians(const NumericValue& v) {
  return v.unit == Unit::RAD ? v.number : v.number * std::numbers::pi_v<float> / 180.f;
}

// A translation: a percentage of the element's own size, or a length resolved like any other.
float length(Element* e, const NumericValue& v, float size) {
  if (v.unit != Unit::PERCENT) return ResolveLength(e, v.number, v.unit);
  // `size` matters for percentages alone: 50 with a size of 200 gives 50 * 0.01 * 200 = 100
  // pixels. A product that overflows counts as 0.
  const float pixels = v.number * 0.01f * size;
  return std::isfinite(pixels) ? pixels : 0.f;
}

// A scissor coordinate: far beyond any screen is as good as the edge of what an int holds.
int scissor_coordinate(float v) { return std::isnan(v) ? 0 : int(std::clamp(v, -1e9f, 1e9f)); }

// The element's own transform about the centre of its border box.
bool local_transform(Element* e, Matrix4f& out) {
  const ComputedValues& v = e->GetComputedValues();
  // Returning false leaves `out` untouched, so callers have to check the result before using the
  // matrix.
  if (!v.has_transform() || v.transform()->GetNumPrimitives() == 0) return false;
  const Vector2f size = e->GetBox().GetSize(BoxArea::Border);
  const Vector2f origin = e->GetAbsoluteOffset(BoxArea::Border) + size * 0.5f;
  // The product is T(origin) * P1 * P2 * ... * T(-origin). The rightmost factor acts on a point
  // first, so the centre is moved to zero, the primitives act from last to first, and the centre
  // is moved back.
  Matrix4f m = Matrix4f::Translate(origin.x, origin.y);
  for (const TransformPrimitive& p : v.transform()->GetPrimitives()) {
    switch (p.type) {
      case TransformPrimitive::TRANSLATEX:
        // Percentages along x refer to the width of the border box, those along y to its height.
        m = m * Matrix4f::Translate(length(e, p.translate_x.values[0], size.x), 0.f);
        break;
      case TransformPrimitive::TRANSLATEY:
        m = m * Matrix4f::Translate(0.f, length(e, p.translate_y.values[0], size.y));
        break;
      case TransformPrimitive::TRANSLATE2D:
        m = m * Matrix4f::Translate(length(e, p.translate_2d.values[0], size.x),
                                    length(e, p.translate_2d.values[1], size.y));
        break;
      case TransformPrimitive::SCALEX: m = m * Matrix4f::Scale(p.scale_x.values[0], 1.f); break;
      case TransformPrimitive::SCALEY: m = m * Matrix4f::Scale(1.f, p.scale_y.values[0]); break;
      case TransformPrimitive::SCALE2D: m = m * Matrix4f::Scale(p.scale_2d.values[0], p.scale_2d.values[1]); break;
      case TransformPrimitive::ROTATE2D: m = m * Matrix4f::RotateZ(angle_radians(p.rotate_2d.values[0])); break;
    }
  }
  out = m * Matrix4f::Translate(-origin.x, -origin.y);
  return true;
}

// Rectangles that do not overlap give a size of 0 instead of a negative one: x spans of 0 to 10
// and 20 to 30 yield x0 = 20, x1 = 10 and width 0.
Rectanglei intersect(Rectanglei a, Rectanglei b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void apply_clip(const PaintState& s) {
  s.ri->EnableScissorRegion(s.clip);
  if (s.clip) s.ri->SetScissorRegion(s.clip_rect);
}

// Appends to `g.meshes`, so the caller has to empty the list first. The text colour goes into the
// generated meshes, which is why a change of colour has to mark the geometry dirty.
void build_text(ElementText* text, ElementGeometry& g) {
  const ComputedValues& v = text->GetComputedValues();
  const FontFaceHandle font = FontEngine::GetFontFaceHandle(v);
  for (const ElementText::Line& line : text->GetLines())
    FontEngine::GenerateString(font, line.text, line.position, v.color(), v.letter_spacing(), g.meshes);
}

// Declared ahead because this function and render_children call each other.
void render_element(Element* e, PaintState state);

// Children in the normal paint order are painted at once. Raised ones are queued with a copy of
// `state`, which by now includes this element's opacity, clip and transform.
void render_children(Element* e, const PaintState& state) {
  VisitChildrenInPaintOrder(e, false, [&](Element* child) {
    render_element(child, state);
    return false;
  });
  VisitRaisedChildren(e, [&](Element* child) { state.raised->push_back({child, state}); });
}

void render_element(Element* e, PaintState state) {
  const ComputedValues& v = e->GetComputedValues();
  if (v.display() == Display::None) return;
  // Kept to restore the interface at the end, since `state` changes from here on.
  const PaintState outer = state;
  state.opacity *= v.opacity();
  // Skips the whole subtree, raised boxes included: a descendant's opacity is multiplied into this
  // one and cannot bring it back above 0.
  if (state.opacity <= 0.f) return;

  Matrix4f local;
  const bool transformed = local_transform(e, local);
  if (transformed) {
    // The ancestors' matrix goes on the left, so the element's own transform acts first and theirs
    // afterwards.
    state.matrix = state.transform ? state.matrix * local : local;
    state.transform = true;
    state.ri->SetTransform(&state.matrix);
  }

  const Vector2f origin = e->GetAbsoluteOffset(BoxArea::Border);
  // Visibility governs only what this element draws. Its children are still visited below and
  // checked by their own value.
  if (v.visibility() == Visibility::Visible) {
    ElementGeometry& g = ElementPainter::Geometry(e);
    const Vector2f size = e->GetBox().GetSize(BoxArea::Border);
    // Meshes are relative to the border box, so moving an element needs no rebuild; a new size or
    // the dirty flag does.
    if (g.dirty || g.size != size) {
      g.meshes.clear();
      g.size = size;
      g.dirty = false;
      if (e->GetTagName() == "#text") build_text(static_cast<ElementText*>(e), g);
      else ElementPainter::GenerateBackgroundBorder(g.meshes, e->GetBox(), v);
    }
    ElementPainter::DrawMeshes(g.meshes, origin, state.opacity, state.ri);
  }

  // The clip starts only after the background and border are drawn, because it covers the padding
  // box and would cut the border off. One axis that is not visible is enough to clip both.
  if (v.overflow_x() != Overflow::Visible || v.overflow_y() != Overflow::Visible) {
    const Vector2f p = e->GetAbsoluteOffset(BoxArea::Padding);
    const Vector2f s = e->GetBox().GetSize(BoxArea::Padding);
    const int x0 = scissor_coordinate(std::floor(p.x)), y0 = scissor_coordinate(std::floor(p.y));
    // Edges are rounded outwards to keep partly covered pixels: 10.4 to 20.2 becomes 10 to 21, a
    // width of 11. Each edge is clamped to a billion either way, so the difference, at most two
    // billion, still fits an int.
    Rectanglei r{x0, y0, scissor_coordinate(std::ceil(p.x + s.x)) - x0, scissor_coordinate(std::ceil(p.y + s.y)) - y0};
    // A nested clip can only narrow the one around it.
    state.clip_rect = state.clip ? intersect(state.clip_rect, r) : r;
    state.clip = true;
    apply_clip(state);
  }
  // What the element draws itself (text fields, images) is clipped like its children.
  if (v.visibility() == Visibility::Visible) ElementPainter::CallOnRender(e);
  render_children(e, state);
  // Siblings painted next count on the parent's scissor and transform, so each goes back to
  // `outer` if this element changed it.
  if (state.clip != outer.clip || !(state.clip_rect == outer.clip_rect)) apply_clip(outer);
  if (transformed) state.ri->SetTransform(outer.transform ? &outer.matrix : nullptr);
}

}  // namespace

// The first pass paints the tree and fills `raised`; the second paints the queued boxes in the
// order they were met. When none were queued, render_element has already restored the interface
// and the reset at the end is not needed.
void ElementPainter::RenderDocument(ElementDocument* document, RenderInterface* ri, Vector2i viewport) {
  if (!ri) return;
  Vector<Raised> raised;
  PaintState state;
  state.ri = ri;
  state.viewport = viewport;
  state.raised = &raised;
  render_element(document, state);
  if (raised.empty()) return;
  // Each raised box over everything else, clipped and transformed as where it hangs.
  for (size_t i = 0; i < raised.size(); ++i) {
    // A copy, not a reference: painting this box may queue raised boxes nested in it, and the
    // growing vector can move its contents. The index loop reaches those additions too, so they
    // land above the box that holds them.
    const Raised r = raised[i];
    // render_element sends the interface only changes to its state, so the captured clip and
    // transform have to be in place before it is called.
    apply_clip(r.state);
    ri->SetTransform(r.state.transform ? &r.state.matrix : nullptr);
    render_element(r.element, r.state);
  }
  ri->EnableScissorRegion(false);
  ri->SetTransform(nullptr);
}

void ElementPainter::AddQuad(Mesh& mesh, Vector2f p, Vector2f size, Colourb c, Vector2f uv0, Vector2f uv1) {
  // Counting from the vertices already present lets several quads share a mesh: the second one
  // starts at 4 and gets the indices 4, 5, 6, 4, 6, 7.
  const int base = int(mesh.vertices.size());
  mesh.vertices.push_back({p, c, uv0});
  mesh.vertices.push_back({{p.x + size.x, p.y}, c, {uv1.x, uv0.y}});
  mesh.vertices.push_back({p + size, c, uv1});
  mesh.vertices.push_back({{p.x, p.y + size.y}, c, {uv0.x, uv1.y}});
  for (int i : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(base + i);
}

// Goes round the four corners clockwise and collects matching outer and inner outline points in
// `path`. The background is then a fan over the inner points and the border a strip between the
// two outlines, both in one mesh.
void ElementPainter::GenerateBackgroundBorder(Vector<Mesh>& meshes, const Box& box, const ComputedValues& v) {
  const Vector2f size = box.GetSize(BoxArea::Border);
  if (size.x <= 0.f || size.y <= 0.f) return;
  // Sides in the order top, right, bottom, left; corners top-left, top-right, bottom-right, bottom-left.
  const float bw[4] = {box.GetEdge(BoxArea::Border, BoxEdge::Top), box.GetEdge(BoxArea::Border, BoxEdge::Right),
                       box.GetEdge(BoxArea::Border, BoxEdge::Bottom), box.GetEdge(BoxArea::Border, BoxEdge::Left)};
  const Colourb bc[4] = {v.border_top_color(), v.border_right_color(), v.border_bottom_color(), v.border_left_color()};
  float r[4] = {v.border_top_left_radius(), v.border_top_right_radius(), v.border_bottom_right_radius(),
                v.border_bottom_left_radius()};
  // Radii that do not fit their sides shrink together.
  float scale = 1.f;
  // Each sum pairs the two radii that share a side. A box of 100 by 40 with radii of 30 has sums
  // of 60; the 40 high sides allow a scale of 40 / 60, and all four radii become 20.
  const float sums[4] = {r[0] + r[1], r[1] + r[2], r[2] + r[3], r[3] + r[0]};
  const float sides[4] = {size.x, size.y, size.x, size.y};
  for (int i = 0; i < 4; ++i)
    if (sums[i] > sides[i]) scale = std::min(scale, sides[i] / sums[i]);
  for (float& radius : r) radius = std::max(0.f, radius * scale);

  const Colourb background = v.background_color();
  bool border = false;
  for (int i = 0; i < 4; ++i) border |= bw[i] > 0.f && bc[i].alpha > 0;
  // A side counts as border only with both a width and some alpha. With nothing to show no mesh is
  // added, and DrawMeshes has nothing to do.
  if (background.alpha == 0 && !border) return;

  struct Corner {
    Vector2f outer_centre, inner_centre, inner_radius;
    float radius, a0;
    int side_a, side_b;  // the sides before and after the corner, clockwise
  };
  const float W = size.x, H = size.y;
  const float pi = std::numbers::pi_v<float>;
  // `a0` is where each quarter turn starts. With y pointing down, pi is left and 1.5 * pi is up,
  // so the top-left corner runs from the left side to the top. Radius 10 with a border of 4 puts
  // the inner centre at 10 with an inner radius of 6, so the inner edge lies at 4. Radius 4 with a
  // border of 10 moves the centre to 10 with an inner radius of 0, a sharp inner corner.
  const Corner corners[4] = {
      {{r[0], r[0]}, {std::max(r[0], bw[3]), std::max(r[0], bw[0])}, {}, r[0], pi, 3, 0},
      {{W - r[1], r[1]}, {W - std::max(r[1], bw[1]), std::max(r[1], bw[0])}, {}, r[1], 1.5f * pi, 0, 1},
      {{W - r[2], H - r[2]}, {W - std::max(r[2], bw[1]), H - std::max(r[2], bw[2])}, {}, r[2], 0.f, 1, 2},
      {{r[3], H - r[3]}, {std::max(r[3], bw[3]), H - std::max(r[3], bw[2])}, {}, r[3], 0.5f * pi, 2, 3},
  };
  const float inner_rx[4] = {std::max(0.f, r[0] - bw[3]), std::max(0.f, r[1] - bw[1]), std::max(0.f, r[2] - bw[1]),
                             std::max(0.f, r[3] - bw[3])};
  const float inner_ry[4] = {std::max(0.f, r[0] - bw[0]), std::max(0.f, r[1] - bw[0]), std::max(0.f, r[2] - bw[2]),
                             std::max(0.f, r[3] - bw[2])};

  struct Point {
    Vector2f outer, inner;
    int side;
  };
  Vector<Point> path;
  for (int c = 0; c < 4; ++c) {
    const Corner& k = corners[c];
    // Larger corners get more segments: radius 8 gives 6, radius 1 is raised to 3, and from 28 up
    // the count stays at 16. A square corner has 0 and still runs the loop once, with `t` fixed to
    // avoid dividing by zero.
    const int segments = k.radius > 0.f ? std::clamp(int(k.radius * 0.5f) + 2, 3, 16) : 0;
    for (int i = 0; i <= segments; ++i) {
      const float t = segments ? float(i) / float(segments) : 0.5f;
      const float a = k.a0 + t * 0.5f * pi;
      const Vector2f dir(std::cos(a), std::sin(a));
      const Point p{k.outer_centre + dir * k.radius,
                    k.inner_centre + Vector2f(dir.x * inner_rx[c], dir.y * inner_ry[c]), t < 0.5f ? k.side_a : k.side_b};
      path.push_back(p);
      if (t == 0.5f) {  // the colour changes at the middle of the corner
        path.push_back(p);
        path.back().side = k.side_b;
      }
    }
  }

  Mesh mesh;
  if (background.alpha > 0) {
    Vector2f centre;
    for (const Point& p : path) centre += p.inner;
    centre = centre / float(path.size());
    // The centre has to be vertex 0, so the background must come before the border. Ring point i
    // is vertex 1 + i, and the modulo joins the last point to the first.
    mesh.vertices.push_back({centre, background, {}});
    for (const Point& p : path) mesh.vertices.push_back({p.inner, background, {}});
    const int n = int(path.size());
    for (int i = 0; i < n; ++i) {
      mesh.indices.push_back(0);
      mesh.indices.push_back(1 + i);
      mesh.indices.push_back(1 + (i + 1) % n);
    }
  }
  if (border) {
    // Point i owns vertices 2i (outer) and 2i + 1 (inner) counted from `base`, so the quad between
    // points 0 and 1 is made of 0, 2, 3 and 0, 3, 1.
    const int base = int(mesh.vertices.size());
    for (const Point& p : path) {
      mesh.vertices.push_back({p.outer, bc[p.side], {}});
      mesh.vertices.push_back({p.inner, bc[p.side], {}});
    }
    const int n = int(path.size());
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n;
      if (bw[path[j].side] <= 0.f && bw[path[i].side] <= 0.f) continue;
      for (int k : {2 * i, 2 * j, 2 * j + 1, 2 * i, 2 * j + 1, 2 * i + 1}) mesh.indices.push_back(base + k);
    }
  }
  meshes.push_back(std::move(mesh));
}

void ElementPainter::DrawMeshes(const Vector<Mesh>& meshes, Vector2f translation, float opacity, RenderInterface* ri) {
  for (const Mesh& mesh : meshes) {
    if (mesh.indices.empty()) continue;
    // A mesh with a page has its texture looked up for this render interface at draw time; one
    // without uses the handle it carries.
    const TextureHandle texture = mesh.page ? FontEngine::GetPageTexture(mesh.page, ri) : mesh.texture;
    if (opacity >= 1.f) {
      ri->RenderGeometry(mesh.vertices.data(), int(mesh.vertices.size()), mesh.indices.data(), int(mesh.indices.size()),
                         texture, translation);
      continue;
    }
    // Fades a copy, because `meshes` may be an element's cache, which has to keep its full colours
    // for later frames.
    Vector<Vertex> faded = mesh.vertices;
    for (Vertex& vertex : faded) vertex.colour = with_alpha(vertex.colour, opacity);
    ri->RenderGeometry(faded.data(), int(faded.size()), mesh.indices.data(), int(mesh.indices.size()), texture,
                       translation);
  }
}

// For elements that draw themselves: OnRender receives no paint state, so they rebuild the product
// render_element had reached. 0.5 inside 0.5 gives 0.25.
float ElementPainter::GetCumulativeOpacity(Element* element) {
  float opacity = 1.f;
  for (Element* e = element; e; e = e->GetParentNode()) opacity *= e->GetComputedValues().opacity();
  return opacity;
}

bool ElementPainter::GetCumulativeTransform(Element* element, Matrix4f& transform) {
  bool any = false;
  Matrix4f m;
  for (Element* e = element; e; e = e->GetParentNode()) {
    Matrix4f local;
    if (local_transform(e, local)) {
      // Climbing towards the root, each ancestor goes on the left, which gives the same order as
      // render_element builds on its way down.
      m = local * m;
      any = true;
    }
  }
  transform = m;
  return any;
}

}  // namespace Rml
