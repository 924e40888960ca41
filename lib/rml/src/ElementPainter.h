#pragma once
// Draws documents through the render interface: backgrounds and borders with rounded corners,
// text, what elements draw themselves, clipping by overflow, transforms and opacity, in paint
// order (positioned elements above the flow, later siblings above earlier ones).

#include <RmlUi/Core/ComputedValues.h>
#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/RenderInterface.h>

#include "FontEngine.h"

namespace Rml {

// An element's cached triangles, relative to its border box.
struct ElementGeometry {
  bool dirty = true;
  Vector2f size;
  Vector<Mesh> meshes;
};

class ElementPainter {
 public:
  static void RenderDocument(ElementDocument* document, RenderInterface* render_interface, Vector2i viewport);

  // Background (padding box) and per-side border colours, with the four corner radii.
  static void GenerateBackgroundBorder(Vector<Mesh>& meshes, const Box& box, const Style::ComputedValues& values);
  // A rectangle with texture coordinates from `uv0` to `uv1`.
  static void AddQuad(Mesh& mesh, Vector2f position, Vector2f size, Colourb colour, Vector2f uv0 = {0, 0},
                      Vector2f uv1 = {1, 1});
  // Draws meshes with `translation`; `opacity` scales every alpha.
  static void DrawMeshes(const Vector<Mesh>& meshes, Vector2f translation, float opacity,
                         RenderInterface* render_interface);
  // The opacity of `element` times that of its ancestors.
  static float GetCumulativeOpacity(Element* element);
  // The element's transform combined with its ancestors', in context pixels; false when none applies.
  static bool GetCumulativeTransform(Element* element, Matrix4f& transform);

  static void CallOnRender(Element* e) { e->OnRender(); }
  static ElementGeometry& Geometry(Element* e) {
    if (!e->geometry_) e->geometry_ = std::make_unique<ElementGeometry>();
    return *e->geometry_;
  }
};

}  // namespace Rml
