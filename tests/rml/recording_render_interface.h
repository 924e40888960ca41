/*
 * Stands in for a real renderer and supplies the fixture that drives it. Scissor and transform
 * calls only update current state, which RenderGeometry() then copies into each recorded draw.
 * Texture calls hand out handles from one counter and log what was asked for. RenderTest connects
 * the recorder to the library, Load() builds and shows a page, and Frame() must run before a test
 * reads layout or draws.
 */
#pragma once
// A render interface that keeps every call, for tests to inspect what a document drew.

#include <RmlUi/Core.h>

#include <optional>

struct RecordingRenderInterface : Rml::RenderInterfaceCompatibility {
  struct Draw {
    std::vector<Rml::Vertex> vertices;  // translated into context pixels
    std::vector<int> indices;
    Rml::TextureHandle texture;
    bool scissor;
    Rml::Rectanglei scissor_region;
    // Empty when no transform was active. The matrix is only stored; the vertices are not
    // multiplied by it.
    std::optional<Rml::Matrix4f> transform;

    // Bounds of the vertices.
    Rml::Vector2f Min() const {
      // Without vertices this start value is returned, and Max() returns its negative, so the
      // bounds come out inverted.
      Rml::Vector2f m(1e9f, 1e9f);
      for (const Rml::Vertex& v : vertices) m = {std::min(m.x, v.position.x), std::min(m.y, v.position.y)};
      return m;
    }
    Rml::Vector2f Max() const {
      Rml::Vector2f m(-1e9f, -1e9f);
      for (const Rml::Vertex& v : vertices) m = {std::max(m.x, v.position.x), std::max(m.y, v.position.y)};
      return m;
    }
    // The match is exact and includes alpha.
    bool HasColour(Rml::Colourb c) const {
      for (const Rml::Vertex& v : vertices)
        if (v.colour == c) return true;
      return false;
    }
  };

  void RenderGeometry(Rml::Vertex* vertices, int nv, int* indices, int ni, Rml::TextureHandle texture,
                      const Rml::Vector2f& translation) override {
    // Copies both arrays, so the record does not depend on the caller's buffers after the call.
    Draw d{{vertices, vertices + nv}, {indices, indices + ni}, texture, scissor, region, transform};
    for (Rml::Vertex& v : d.vertices) v.position += translation;
    draws.push_back(std::move(d));
  }
  void EnableScissorRegion(bool enable) override { scissor = enable; }
  void SetScissorRegion(int x, int y, int w, int h) override { region = {x, y, w, h}; }
  bool LoadTexture(Rml::TextureHandle& handle, Rml::Vector2i& dimensions, const std::string& source) override {
    // Logged before the failure check, so failed loads are listed too.
    loaded_sources.push_back(source);
    // No file is read: a source with "missing" in its name fails, and any other gets a fixed size
    // of 32 by 16.
    if (source.find("missing") != std::string::npos) return false;
    handle = next_handle++;
    dimensions = {32, 16};
    return true;
  }
  bool GenerateTexture(Rml::TextureHandle& handle, const Rml::byte* pixels, const Rml::Vector2i& dims) override {
    handle = next_handle++;
    // Four bytes per pixel: 32 by 16 would copy 2048 bytes.
    generated.push_back({handle, dims, std::vector<Rml::byte>(pixels, pixels + size_t(dims.x) * dims.y * 4)});
    return true;
  }
  void ReleaseTexture(Rml::TextureHandle handle) override { released.push_back(handle); }
  void SetTransform(const Rml::Matrix4f* m) override {
    // A null matrix means no transform.
    if (m) transform = *m;
    else transform.reset();
  }

  // Draws with `colour` among their vertices.
  std::vector<const Draw*> WithColour(Rml::Colourb c) const {
    // The pointers lead into `draws`, so they are invalid after the next Frame().
    std::vector<const Draw*> out;
    for (const Draw& d : draws)
      if (d.HasColour(c)) out.push_back(&d);
    return out;
  }
  // Null for handles from LoadTexture(), which have no pixels here. Released textures can still be
  // looked up.
  const Rml::byte* Pixels(Rml::TextureHandle handle) const {
    for (const auto& g : generated)
      if (g.handle == handle) return g.pixels.data();
    return nullptr;
  }

  struct Generated {
    Rml::TextureHandle handle;
    Rml::Vector2i dimensions;
    std::vector<Rml::byte> pixels;
  };
  std::vector<Draw> draws;
  std::vector<Generated> generated;
  std::vector<std::string> loaded_sources;
  std::vector<Rml::TextureHandle> released;
  bool scissor = false;
  Rml::Rectanglei region;
  std::optional<Rml::Matrix4f> transform;
  Rml::TextureHandle next_handle = 2;
};

// A toolkit with the recording interface and the DejaVu fonts, torn down afterwards.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The interface must be set before Initialise(), and the fonts loaded after it.
    Rml::SetRenderInterface(recorder.GetAdaptedInterface());
    ASSERT_TRUE(Rml::Initialise());
    ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    context = Rml::CreateContext("main", {800, 600});
    ASSERT_NE(context, nullptr);
  }
  // Runs before the fixture's members are destroyed, so the recorder outlives the library's use of
  // it.
  void TearDown() override { Rml::Shutdown(); }

  Rml::ElementDocument* Load(const std::string& body, const std::string& rcss = "") {
    // The test's rules come after the base ones, so they win at equal specificity.
    const std::string rml = "<rml><head><style>div, p { display: block; } body { font-family: DejaVu Sans; "
                            "font-size: 16px; color: #ffffff; }" +
                            rcss + "</style></head><body>" + body + "</body></rml>";
    Rml::ElementDocument* document = context->LoadDocumentFromMemory(rml);
    EXPECT_NE(document, nullptr);
    if (document) document->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
    return document;
  }
  // One frame: update, then a fresh recording of the render.
  void Frame() {
    context->Update();
    // Only draws are cleared; texture logs grow over the whole test.
    recorder.draws.clear();
    context->Render();
  }

  RecordingRenderInterface recorder;
  Rml::Context* context = nullptr;
};
