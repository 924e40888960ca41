// Style resolution cost on a 502-element settings-like page: an unchanged update, a class
// toggled on the page that changes every row's background, and a dp ratio change that
// recomputes every length.

#include <RmlUi/Core.h>
#include <benchmark/benchmark.h>

#include "benchmark_page.h"

namespace {

constexpr const char* kStyle = R"(
  body { font-size: 16px; color: #eeeeee; }
  .page { display: flex; flex-direction: column; width: 1200px; height: 1000px; overflow-y: auto; padding: 8px; }
  .row { display: flex; height: 40px; border-radius: 6px; background-color: #202020; border: 1px #404040; }
  .page.alt .row { background-color: #303040; }
  .label { flex-grow: 1; }
  .value { width: 160px; text-align: right; }
  .button { width: 80px; height: 28px; border-radius: 4px; tab-index: auto; }
  .row:hover .button { background-color: #505050; }
)";

struct Page {
  Page() {
    Rml::Initialise();
    // No render interface or font is set up, since these benchmarks call Update and never Render.
    context = Rml::CreateContext("bench", {1280, 1024});
    document = context->LoadDocumentFromMemory(benchmark_page_rml(kStyle));
    document->Show();
    // Resolves the initial styles before timing starts, so Unchanged measures an update with
    // nothing pending.
    context->Update();
    page = document->GetElementById("page");
  }
  // The context, document and page pointers belong to the toolkit and dangle after this call, so
  // none may be used later.
  ~Page() { Rml::Shutdown(); }
  Rml::Context* context;
  Rml::ElementDocument* document;
  Rml::Element* page;
};

void Unchanged(benchmark::State& state) {
  Page p;
  for (auto _ : state) p.context->Update();
}
BENCHMARK(Unchanged);

void ToggleClass(benchmark::State& state) {
  Page p;
  bool on = false;
  for (auto _ : state) {
    // Starts with the class added, then alternates, so each timed update has rows to restyle.
    on = !on;
    p.page->SetClass("alt", on);
    p.context->Update();
  }
}
BENCHMARK(ToggleClass);

void DpRatioChange(benchmark::State& state) {
  Page p;
  float ratio = 1.f;
  for (auto _ : state) {
    // Goes 1, 1.5, 1 and so on. Both values are exact in a float, so the equality test is reliable
    // and the ratio differs from the previous one on every pass.
    ratio = ratio == 1.f ? 1.5f : 1.f;
    p.context->SetDensityIndependentPixelRatio(ratio);
    p.context->Update();
  }
}
BENCHMARK(DpRatioChange);

}  // namespace

BENCHMARK_MAIN();
