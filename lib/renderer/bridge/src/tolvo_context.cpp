#include "veskui/renderer/tolvo_context.h"

#include "tolvo/render_hooks.h"

namespace veskui::renderer {

namespace {

constexpr int32_t refresh_rate = 60;

} // namespace

// No device yet: the UI's hooks run with none, so its frames take input and run the screens'
// updates without drawing.
TolvoContext::TolvoContext(uint8_t*, zentil::WindowHandle, int, bool) {
    if (Tolvo::RenderHookInit init = Tolvo::get_render_hook_init()) init(nullptr, nullptr);
}

bool TolvoContext::is_ready() { return true; }
zentil::renderer::SetupResult TolvoContext::setup_result() { return zentil::renderer::SetupResult::Success; }
zentil::renderer::GraphicsApi TolvoContext::graphics_api() { return zentil::renderer::GraphicsApi::Vulkan; }

bool TolvoContext::apply_graphics_config(const zentil::renderer::GraphicsConfig& old_config,
                                         const zentil::renderer::GraphicsConfig& new_config) {
    return !(old_config == new_config);
}

// Nothing is presented, so every presentation mode is the same.
void TolvoContext::present_early() {}

void TolvoContext::run_gfx_task(const OSTask*) {}

void TolvoContext::run_dummy_workload(uint32_t) {}

void TolvoContext::screen_update() {
    if (Tolvo::RenderHookDraw draw = Tolvo::get_render_hook_draw()) draw(nullptr, nullptr);
}

void TolvoContext::shut_down() {
    if (Tolvo::RenderHookDeinit deinit = Tolvo::get_render_hook_deinit()) deinit();
}
int32_t TolvoContext::display_refresh_rate() { return refresh_rate; }
float TolvoContext::resolution_scale() { return 1.0f; }

void create_tolvo_context(std::unique_ptr<zentil::renderer::RendererContext>& out, uint8_t* rdram,
                          zentil::WindowHandle window, int presentation_mode, bool developer_mode) {
    out = std::make_unique<TolvoContext>(rdram, window, presentation_mode, developer_mode);
}

} // namespace veskui::renderer
