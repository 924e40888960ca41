#pragma once
// Receives what the toolkit draws: triangles with an optional texture, a scissor rectangle and a
// transform, and textures loaded by source name or made from pixels.

#include "Matrix4.h"
#include "Vertex.h"

namespace Rml {

struct Rectanglei {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rectanglei&) const = default;
};

class RenderInterface {
 public:
  virtual ~RenderInterface() = default;

  virtual void RenderGeometry(const Vertex* vertices, int num_vertices, const int* indices, int num_indices,
                              TextureHandle texture, Vector2f translation) = 0;
  virtual void EnableScissorRegion(bool enable) = 0;
  virtual void SetScissorRegion(Rectanglei region) = 0;
  // Null restores the identity.
  virtual void SetTransform(const Matrix4f* transform) = 0;
  virtual bool LoadTexture(TextureHandle& texture_handle, Vector2i& texture_dimensions, const String& source) = 0;
  // `source` holds width * height RGBA8 pixels, straight alpha.
  virtual bool GenerateTexture(TextureHandle& texture_handle, const byte* source, Vector2i source_dimensions) = 0;
  virtual void ReleaseTexture(TextureHandle texture) = 0;
};

}  // namespace Rml
