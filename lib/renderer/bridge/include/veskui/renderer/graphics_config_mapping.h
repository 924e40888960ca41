#pragma once
// How the runtime's graphics settings become the renderer's settings, and what the renderer
// reports back to them: its API in the runtime's numbering, its resolution scale and the
// highest MSAA level the device supports.
#include "tolvo/user_configuration.h"
#include "zentil/graphics_config.h"
#include "zentil/renderer_context.h"

#include "drenn/render_enums.h"

#include <cstdint>

namespace veskui::renderer {

// Writes the settings onto user; the graphics API only with include_api (it takes effect at the
// next start). ds_option counts as at least 1.
void map_graphics_config(const zentil::renderer::GraphicsConfig& config, Tolvo::UserConfiguration& user,
                         bool include_api);

// D3D12, Vulkan, Metal and Automatic become 1, 2, 3 and 0.
zentil::renderer::GraphicsApi runtime_graphics_api(Tolvo::UserConfiguration::GraphicsAPI api);

// Manual: the multiplier. Window-integer scale: one step per 240 lines of the swap chain (at
// least 1), 1 while its height is unknown (0). Original: 1.
float resolution_scale_for(const Tolvo::UserConfiguration& user, uint32_t swap_chain_height);

// 0 without sample locations, else by the sample counts both the colour and depth formats
// support: 0 without two samples, 1 with two, 2 with four, 3 with eight.
int msaa_level_for(bool sample_locations, drenn::RenderSampleCounts color, drenn::RenderSampleCounts depth);

} // namespace veskui::renderer
