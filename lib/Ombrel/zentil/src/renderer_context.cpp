/*
 * Keeps the host's renderer callbacks and the state that the graphics thread publishes for others.
 * Callbacks must be registered before that thread creates its context, since a missing create
 * callback ends the process. The getters read single atomics, so they need no lock.
 */
#include "zentil/renderer_context.h"

#include "renderer_state.h"
#include "zentil/error_handling.h"

namespace zentil::renderer {

namespace {
RendererCallbacks renderer_callbacks;
} // namespace

PublishedRendererState published;

void set_renderer_callbacks(const RendererCallbacks& callbacks) { renderer_callbacks = callbacks; }

std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window, bool developer_mode) {
    if (renderer_callbacks.create_render_context == nullptr) {
        error_handling::message_box("[Error] The mandatory render callback `create_render_context` was not registered");
        error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
    }
    return renderer_callbacks.create_render_context(rdram, window, developer_mode);
}

std::string get_graphics_api_name(GraphicsApi api) {
    // The host's own names take precedence over the built-in ones.
    if (renderer_callbacks.get_graphics_api_name != nullptr) {
        return renderer_callbacks.get_graphics_api_name(api);
    }
    switch (api) {
    case GraphicsApi::Auto: return "Auto";
    case GraphicsApi::D3D12: return "D3D12";
    case GraphicsApi::Vulkan: return "Vulkan";
    case GraphicsApi::Metal: return "Metal";
    }
    // Reached by a value outside the cases above.
    return "[Unknown graphics API]";
}

// Stays Success until setup fails, so it means something only once the graphics thread has
// signalled ready.
SetupResult get_setup_result() { return published.setup_result.load(); }
GraphicsApi get_chosen_graphics_api() { return published.graphics_api.load(); }
int32_t get_display_refresh_rate() { return published.display_refresh_rate.load(); }
float get_resolution_scale() { return published.resolution_scale.load(); }

} // namespace zentil::renderer
