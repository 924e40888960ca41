#pragma once
// The renderer as the runtime sees it. The renderer application is not built yet: this context
// takes the game's graphics tasks without drawing them, so the game runs without a picture, and
// keeps the UI's frame going on every screen update. Queued texture-pack changes wait for the
// renderer.
#include "zentil/renderer_context.h"

#include <memory>

namespace veskui::renderer {

class TolvoContext final : public zentil::renderer::RendererContext {
public:
    TolvoContext(uint8_t* rdram, zentil::WindowHandle window, int presentation_mode, bool developer_mode);

    bool is_ready() override;
    zentil::renderer::SetupResult setup_result() override;
    zentil::renderer::GraphicsApi graphics_api() override;
    bool apply_graphics_config(const zentil::renderer::GraphicsConfig& old_config,
                               const zentil::renderer::GraphicsConfig& new_config) override;
    void present_early() override;
    void run_gfx_task(const OSTask* task) override;
    void run_dummy_workload(uint32_t framebuffer) override;
    void screen_update() override;
    void shut_down() override;
    int32_t display_refresh_rate() override;
    float resolution_scale() override;
};

void create_tolvo_context(std::unique_ptr<zentil::renderer::RendererContext>& out, uint8_t* rdram,
                          zentil::WindowHandle window, int presentation_mode, bool developer_mode);

} // namespace veskui::renderer
