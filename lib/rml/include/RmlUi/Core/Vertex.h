#pragma once
// One corner of the triangles the toolkit draws: position in pixels, colour, texture coordinate.

#include "Types.h"

namespace Rml {

struct Vertex {
  Vector2f position;
  Colourb colour;
  Vector2f tex_coord;
};
static_assert(sizeof(Vertex) == 20);

// Names a texture of the render interface; 0 draws untextured.
using TextureHandle = uintptr_t;

}  // namespace Rml
