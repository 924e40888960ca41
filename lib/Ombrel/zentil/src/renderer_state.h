#pragma once
#include "zentil/renderer_context.h"

#include <atomic>

namespace zentil::renderer {

// Written by the graphics thread, read anywhere.
struct PublishedRendererState {
    std::atomic<SetupResult> setup_result{SetupResult::Success};
    std::atomic<GraphicsApi> graphics_api{GraphicsApi::Auto};
    std::atomic<int32_t> display_refresh_rate{60};
    std::atomic<float> resolution_scale{1.0f};
};
extern PublishedRendererState published;

} // namespace zentil::renderer
