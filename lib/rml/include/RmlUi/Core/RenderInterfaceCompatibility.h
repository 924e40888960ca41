#pragma once
// The older render interface shape: back ends derive from this and hand the toolkit the adapter
// from GetAdaptedInterface.

#include "RenderInterface.h"

namespace Rml {

class RenderInterfaceCompatibility {
 public:
  RenderInterfaceCompatibility();
  virtual ~RenderInterfaceCompatibility();
  RenderInterfaceCompatibility(const RenderInterfaceCompatibility&) = delete;
  RenderInterfaceCompatibility& operator=(const RenderInterfaceCompatibility&) = delete;

  virtual void RenderGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices,
                              TextureHandle texture, const Vector2f& translation) = 0;
  // Compiled geometry is not used: every draw arrives through RenderGeometry.
  virtual uintptr_t CompileGeometry(Vertex*, int, int*, int, TextureHandle) { return 0; }
  virtual void RenderCompiledGeometry(uintptr_t, const Vector2f&) {}
  virtual void ReleaseCompiledGeometry(uintptr_t) {}
  virtual void EnableScissorRegion(bool enable) = 0;
  virtual void SetScissorRegion(int x, int y, int width, int height) = 0;
  virtual bool LoadTexture(TextureHandle& texture_handle, Vector2i& texture_dimensions, const String& source);
  virtual bool GenerateTexture(TextureHandle& texture_handle, const byte* source, const Vector2i& source_dimensions);
  virtual void ReleaseTexture(TextureHandle texture);
  virtual void SetTransform(const Matrix4f* transform);

  // The interface to give the toolkit; it forwards every call here.
  RenderInterface* GetAdaptedInterface();

 private:
  UniquePtr<RenderInterface> adapter_;
};

}  // namespace Rml
