/*
 * Lets a renderer written against the older interface be used where a RenderInterface is expected.
 * The constructor makes an adapter that forwards its calls to the old-style object, converting
 * arguments where the signatures differ, and GetAdaptedInterface hands it out.
 */
#include <RmlUi/Core/RenderInterfaceCompatibility.h>

namespace Rml {
namespace {

// Holds a plain reference and owns nothing. The legacy object owns the adapter, so the reference
// stays valid for the adapter's life.
class RenderInterfaceAdapter final : public RenderInterface {
 public:
  explicit RenderInterfaceAdapter(RenderInterfaceCompatibility& legacy) : legacy_(legacy) {}

  void RenderGeometry(const Vertex* vertices, int num_vertices, const int* indices, int num_indices,
                      TextureHandle texture, Vector2f translation) override {
    // The older interface takes mutable arrays but does not write them.
    legacy_.RenderGeometry(const_cast<Vertex*>(vertices), num_vertices, const_cast<int*>(indices), num_indices,
                           texture, translation);
  }
  void EnableScissorRegion(bool enable) override { legacy_.EnableScissorRegion(enable); }
  void SetScissorRegion(Rectanglei r) override { legacy_.SetScissorRegion(r.x, r.y, r.width, r.height); }
  void SetTransform(const Matrix4f* transform) override { legacy_.SetTransform(transform); }
  bool LoadTexture(TextureHandle& handle, Vector2i& dimensions, const String& source) override {
    return legacy_.LoadTexture(handle, dimensions, source);
  }
  bool GenerateTexture(TextureHandle& handle, const byte* source, Vector2i dimensions) override {
    return legacy_.GenerateTexture(handle, source, dimensions);
  }
  void ReleaseTexture(TextureHandle texture) override { legacy_.ReleaseTexture(texture); }

 private:
  RenderInterfaceCompatibility& legacy_;
};

}  // namespace

// The derived renderer is not built yet at this point, so the adapter may store the reference but
// must not call through it.
RenderInterfaceCompatibility::RenderInterfaceCompatibility() : adapter_(std::make_unique<RenderInterfaceAdapter>(*this)) {}
RenderInterfaceCompatibility::~RenderInterfaceCompatibility() = default;

// These defaults serve a renderer without textures or transforms: loading and generating report
// failure, and the other two do nothing.
bool RenderInterfaceCompatibility::LoadTexture(TextureHandle&, Vector2i&, const String&) { return false; }
bool RenderInterfaceCompatibility::GenerateTexture(TextureHandle&, const byte*, const Vector2i&) { return false; }
void RenderInterfaceCompatibility::ReleaseTexture(TextureHandle) {}
void RenderInterfaceCompatibility::SetTransform(const Matrix4f*) {}

// The pointer stays owned by this object and must not be deleted or used after it.
RenderInterface* RenderInterfaceCompatibility::GetAdaptedInterface() { return adapter_.get(); }

}  // namespace Rml
