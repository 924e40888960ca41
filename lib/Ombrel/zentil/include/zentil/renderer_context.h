#pragma once
// The renderer as the runtime's graphics thread drives it. The graphics thread creates the one
// instance through the host program's factory, owns it and is the only caller of it.
#include "zentil/graphics_config.h"
#include "zentil/window_handle.h"

#include <cstdint>
#include <memory>
#include <string>

struct OSTask;

namespace zentil::renderer {

enum class GraphicsApi : uint32_t {
    Auto = 0,
    D3D12 = 1,
    Vulkan = 2,
    Metal = 3,
};

enum class SetupResult : uint32_t {
    Success = 0,
    LibrariesMissing = 1,
    ApiUnsupported = 2,
    ApiFailed = 3,
    NoDevice = 4,
};

class RendererContext {
public:
    virtual ~RendererContext() = default;
    // Whether the renderer was set up; asked once, right after creation.
    virtual bool is_ready() = 0;
    // Why the set-up failed; asked only when not ready.
    virtual SetupResult setup_result() = 0;
    // The API the renderer chose, whether or not the set-up succeeded.
    virtual GraphicsApi graphics_api() = 0;
    // False when nothing differs between the two (nothing done), else applies the new settings.
    virtual bool apply_graphics_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) = 0;
    virtual void present_early() = 0;
    // Runs the task's display list; returns once the task has been processed.
    virtual void run_gfx_task(const OSTask* task) = 0;
    // Renders an empty frame into the framebuffer so that presentation goes on without a game.
    virtual void run_dummy_workload(uint32_t framebuffer) = 0;
    // Hands the registers published through get_vi_state to the presentation.
    virtual void screen_update() = 0;
    // Ends the renderer's own threads and device; called once, at shutdown.
    virtual void shut_down() = 0;
    virtual int32_t display_refresh_rate() = 0;
    virtual float resolution_scale() = 0;
};

struct RendererCallbacks {
    std::unique_ptr<RendererContext> (*create_render_context)(uint8_t* rdram, WindowHandle window,
                                                              bool developer_mode) = nullptr;
    // Optional: the API's name in messages.
    std::string (*get_graphics_api_name)(GraphicsApi api) = nullptr;
};

// Stored before any service thread exists.
void set_renderer_callbacks(const RendererCallbacks& callbacks);

// The host program's renderer; without a factory registered the process ends (status 1).
std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window, bool developer_mode);
// The naming callback's text when one is registered, else the API's own name.
std::string get_graphics_api_name(GraphicsApi api);

// What the graphics thread published about the renderer; any thread.
SetupResult get_setup_result();
GraphicsApi get_chosen_graphics_api();
int32_t get_display_refresh_rate();
float get_resolution_scale();

} // namespace zentil::renderer
