// Update plus Render per frame of a 502-element settings-like page drawn with a 16 px FreeType
// font: unchanged, after a class toggle that restyles every row, and after a width change that
// lays everything out again.

#include <RmlUi/Core.h>
#include <benchmark/benchmark.h>

#include "benchmark_page.h"

namespace {

// Two-class selectors such as .page.alt .row and .page.narrow outrank the single-class rules, so
// toggling one class on the page is enough to switch them. The flex-shrink of 0 keeps rows at 40px
// instead of letting the column squeeze them into its 1000px height.
constexpr const char* kStyle = R"(
  body { font-family: DejaVu Sans; font-size: 16px; color: #eeeeee; }
  .page { display: flex; flex-direction: column; width: 1200px; height: 1000px; overflow-y: auto; padding: 8px; }
  .page.narrow { width: 1000px; }
  .row { display: flex; align-items: center; flex-shrink: 0; height: 40px; border-radius: 6px;
         background-color: #202020; border: 1px #404040; column-gap: 8px; }
  .page.alt .row { background-color: #303040; }
  .label { flex-grow: 1; }
  .value { width: 160px; text-align: right; }
  .button { width: 80px; height: 28px; border-radius: 4px; background-color: #505050; }
  scrollbarvertical { width: 12px; }
  sliderbar { background-color: #808080; border-radius: 4px; }
)";

// Draws nothing; only counts, so the cost measured is the toolkit's.
struct NullRenderInterface : Rml::RenderInterfaceCompatibility {
  void RenderGeometry(Rml::Vertex*, int nv, int*, int, Rml::TextureHandle, const Rml::Vector2f&) override {
    vertices += nv;
  }
  void EnableScissorRegion(bool) override {}
  void SetScissorRegion(int, int, int, int) override {}
  // Pre-increment from 1 makes the first handle 2 and every later one distinct, never 0, which
  // stands for untextured geometry. The pixels are ignored, and true reports success.
  bool GenerateTexture(Rml::TextureHandle& handle, const Rml::byte*, const Rml::Vector2i&) override {
    handle = ++textures;
    return true;
  }
  long vertices = 0;
  Rml::TextureHandle textures = 1;
};

struct Page {
  Page() {
    // Must come before CreateContext, which is given no render interface of its own here.
    Rml::SetRenderInterface(render.GetAdaptedInterface());
    Rml::Initialise();
    Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    context = Rml::CreateContext("bench", {1280, 1024});
    document = context->LoadDocumentFromMemory(benchmark_page_rml(kStyle));
    document->Show();
    // The first frame runs in the constructor, before the timing loop starts, so initial styling,
    // layout and glyph generation stay out of the measurements.
    Frame();
    page = document->GetElementById("page");
  }
  // The body runs before the members are destroyed, so render is still alive while Shutdown
  // releases what it obtained through it.
  ~Page() { Rml::Shutdown(); }
  void Frame() {
    context->Update();
    context->Render();
  }
  NullRenderInterface render;
  Rml::Context* context;
  Rml::ElementDocument* document;
  Rml::Element* page;
};

void Unchanged(benchmark::State& state) {
  Page p;
  for (auto _ : state) p.Frame();
}
BENCHMARK(Unchanged);

void Restyle(benchmark::State& state) {
  Page p;
  bool on = false;
  for (auto _ : state) {
    // Flipping on each pass gives every frame a real change; setting the same value again would
    // leave nothing to restyle after the first.
    on = !on;
    p.page->SetClass("alt", on);
    p.Frame();
  }
}
BENCHMARK(Restyle);

void Relayout(benchmark::State& state) {
  Page p;
  bool on = false;
  for (auto _ : state) {
    on = !on;
    // Alternates the page between 1200px and 1000px; the growing label takes up the difference, as
    // value and button widths are fixed.
    p.page->SetClass("narrow", on);
    p.Frame();
  }
}
BENCHMARK(Relayout);

}  // namespace

BENCHMARK_MAIN();
