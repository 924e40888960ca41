#pragma once
// The renderer as the runtime sees it: the one renderer context, which owns the renderer
// application, maps the runtime's graphics settings onto it, reports what the device can do to
// the graphics settings and applies queued texture-pack changes before each graphics task.
// Every operation runs on the runtime's graphics thread.
#include "veskui/renderer/texture_pack_actions.h"
#include "zentil/renderer_context.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Tolvo {
class Application;
}

namespace veskui::renderer {

class TolvoContext final : public zentil::renderer::RendererContext {
public:
    // presentation_mode is the enhancement configuration's (2: present early).
    TolvoContext(uint8_t* rdram, zentil::WindowHandle window, int presentation_mode, bool developer_mode);
    ~TolvoContext() override;
    TolvoContext(const TolvoContext&) = delete;
    TolvoContext& operator=(const TolvoContext&) = delete;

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

    // First in every graphics task.
    void apply_texture_pack_actions();

    zentil::renderer::SetupResult result = zentil::renderer::SetupResult::Success;
    zentil::renderer::GraphicsApi chosen_api = zentil::renderer::GraphicsApi::Auto;
    // Null when the set-up failed.
    std::unique_ptr<Tolvo::Application> app;
    TexturePackSets texture_packs;
    // The display refresh rate last reported to the graphics settings.
    uint32_t last_refresh_rate = 0;

private:
    // The console state the renderer sees besides RDRAM; nothing but the renderer writes it.
    std::array<uint8_t, 64> header{};
    std::array<uint8_t, 4096> dmem{};
    std::array<uint8_t, 4096> imem{};
    uint32_t mi_interrupt = 0;
    std::array<uint32_t, 8> dp_registers{};
};

void create_tolvo_context(std::unique_ptr<zentil::renderer::RendererContext>& out, uint8_t* rdram,
                          zentil::WindowHandle window, int presentation_mode, bool developer_mode);

// Whether the renderer's developer inspector is open over the picture; any thread.
bool is_inspector_open();

} // namespace veskui::renderer
