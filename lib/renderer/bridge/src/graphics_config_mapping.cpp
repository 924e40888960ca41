/*
 * Translates between the runtime's numbered graphics options and the renderer's configuration.
 * Settings go one way through map_graphics_config; the other functions derive what is reported
 * back: the API in use, the resolution scale and the MSAA level. Nothing here keeps state.
 */
#include "veskui/renderer/graphics_config_mapping.h"

#include <algorithm>

namespace veskui::renderer {

using Tolvo::UserConfiguration;

void map_graphics_config(const zentil::renderer::GraphicsConfig& config, UserConfiguration& user, bool include_api) {
    const int32_t ds = std::max<int32_t>(1, static_cast<int32_t>(config.ds_option));
    switch (config.res_option) {
    case 0:
    case 1:
        user.resolution = UserConfiguration::Resolution::Manual;
        // The multiplier includes the downsampling factor: option 1 with ds 2 renders at 4 and
        // downsamples by 2, while option 0 renders at 2 and downsamples by 2.
        user.resolutionMultiplier = double(config.res_option == 1 ? 2 * ds : ds);
        user.downsampleMultiplier = ds;
        break;
    default:
        user.resolution = UserConfiguration::Resolution::WindowIntegerScale;
        // ds_option has no effect with window scaling.
        user.downsampleMultiplier = 1;
        break;
    }
    switch (config.hr_option) {
    case 1:
        user.extAspectRatio = UserConfiguration::AspectRatio::Manual;
        user.extAspectTarget = 16.0 / 9.0;
        break;
    case 2: user.extAspectRatio = UserConfiguration::AspectRatio::Expand; break;
    default: user.extAspectRatio = UserConfiguration::AspectRatio::Original; break;
    }
    // These casts are unchecked, so the runtime's option numbers must match the values of the
    // renderer's enums.
    user.aspectRatio = static_cast<UserConfiguration::AspectRatio>(config.ar_option);
    user.antialiasing = static_cast<UserConfiguration::Antialiasing>(config.msaa_option);
    user.refreshRate = static_cast<UserConfiguration::RefreshRate>(config.rr_option);
    user.refreshRateTarget = config.rr_manual_value;
    switch (config.hpfb_option) {
    case 0: user.internalColorFormat = UserConfiguration::InternalColorFormat::Automatic; break;
    case 1: user.internalColorFormat = UserConfiguration::InternalColorFormat::High; break;
    case 2: user.internalColorFormat = UserConfiguration::InternalColorFormat::Standard; break;
    // An unknown value leaves the format already in user, unlike the other switches, which fall
    // back to a default.
    default: break;
    }
    if (include_api) {
        switch (config.api_option) {
        case 1: user.graphicsAPI = UserConfiguration::GraphicsAPI::D3D12; break;
        case 2: user.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan; break;
        case 3: user.graphicsAPI = UserConfiguration::GraphicsAPI::Metal; break;
        default: user.graphicsAPI = UserConfiguration::GraphicsAPI::Automatic; break;
        }
    }
    user.displayBuffering = 1;
}

zentil::renderer::GraphicsApi runtime_graphics_api(UserConfiguration::GraphicsAPI api) {
    switch (api) {
    case UserConfiguration::GraphicsAPI::D3D12: return zentil::renderer::GraphicsApi::D3D12;
    case UserConfiguration::GraphicsAPI::Vulkan: return zentil::renderer::GraphicsApi::Vulkan;
    case UserConfiguration::GraphicsAPI::Metal: return zentil::renderer::GraphicsApi::Metal;
    default: return zentil::renderer::GraphicsApi::Auto;
    }
}

float resolution_scale_for(const UserConfiguration& user, uint32_t swap_chain_height) {
    switch (user.resolution) {
    case UserConfiguration::Resolution::Manual: return float(user.resolutionMultiplier);
    case UserConfiguration::Resolution::WindowIntegerScale:
        if (swap_chain_height == 0) return 1.0f;
        // Adding 239 rounds the division up: 720 lines give 3, 721 give 4 and 1080 give 5.
        return std::max(1.0f, float((swap_chain_height + 239u) / 240u));
    default: return 1.0f;
    }
}

int msaa_level_for(bool sample_locations, drenn::RenderSampleCounts color, drenn::RenderSampleCounts depth) {
    if (!sample_locations) return 0;
    // Only counts that both formats support remain. The tests climb from the lowest, so a gap ends
    // the search: with two and eight samples but not four, the level is 1.
    const drenn::RenderSampleCounts both = color & depth;
    if ((both & drenn::RenderSampleCount::COUNT_2) == 0) return 0;
    if ((both & drenn::RenderSampleCount::COUNT_4) == 0) return 1;
    if ((both & drenn::RenderSampleCount::COUNT_8) == 0) return 2;
    return 3;
}

} // namespace veskui::renderer
