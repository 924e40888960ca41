/*
 * Checks how the numeric graphics settings turn into the renderer's configuration, and how a
 * resolution scale and an MSAA level are worked out from it and from the device. Each test walks a
 * table of inputs with expected results and calls plain mapping functions, so no device or window
 * is needed. The mapping writes into a configuration the caller passes in, so the tests first fill
 * some fields with telltale values to tell a written field from an untouched one. The tests share
 * no state and can run in any order.
 */
#include "veskui/renderer/graphics_config_mapping.h"

#include <gtest/gtest.h>

namespace {

namespace renderer = veskui::renderer;
using Tolvo::UserConfiguration;
using zentil::renderer::GraphicsConfig;

// The arguments are the options that vary between cases. The rest are fixed, and each case of the
// first table expects the same results for them: manual aspect ratio, 2x MSAA and a manual refresh
// rate of 144.
GraphicsConfig settings(uint32_t res, uint32_t ds, uint32_t hr = 0, uint32_t hpfb = 0, uint32_t api = 0) {
    GraphicsConfig config;
    config.res_option = res;
    config.ds_option = ds;
    config.hr_option = hr;
    config.hpfb_option = hpfb;
    config.api_option = api;
    config.ar_option = 2;
    config.msaa_option = 1;
    config.rr_option = 2;
    config.rr_manual_value = 144;
    return config;
}

TEST(GraphicsConfigMapping, SettingsBecomeTheRenderersConfiguration) {
    using R = UserConfiguration::Resolution;
    using A = UserConfiguration::AspectRatio;
    using F = UserConfiguration::InternalColorFormat;
    struct Case {
        const char* name;
        GraphicsConfig config;
        R resolution;
        double multiplier; // 5.0 stands for "left as it was"
        int32_t downsample;
        A extAspect;
        F colorFormat;
    };
    // In the manual modes the multiplier is the base scale times the downsample factor: res 1 with
    // ds 3 gives 2 * 3 = 6. uint32_t(-4) wraps to a huge unsigned value, yet must count as 1,
    // giving 2 * 1 = 2. With window scaling a ds of 4 is dropped and the downsample factor is 1. A
    // res of 7 is expected to act as window scaling too.
    const Case cases[] = {
        {"native, ds 0 counts as 1", settings(0, 0), R::Manual, 1.0, 1, A::Original, F::Automatic},
        {"native, ds 2", settings(0, 2), R::Manual, 2.0, 2, A::Original, F::Automatic},
        {"double, ds 3", settings(1, 3), R::Manual, 6.0, 3, A::Original, F::Automatic},
        {"double, a negative ds counts as 1", settings(1, uint32_t(-4)), R::Manual, 2.0, 1, A::Original, F::Automatic},
        {"window scale keeps the multiplier", settings(2, 4, 1, 1), R::WindowIntegerScale, 5.0, 1, A::Manual, F::High},
        {"expanded HUD, standard colour", settings(7, 1, 2, 2), R::WindowIntegerScale, 5.0, 1, A::Expand,
         F::Standard},
        {"unknown HUD choice is original", settings(0, 1, 9), R::Manual, 1.0, 1, A::Original, F::Automatic},
    };
    for (const Case& c : cases) {
        UserConfiguration user;
        // No case computes 5.0, so finding it afterwards proves the multiplier was not written.
        // Likewise, displayBuffering starts at 0 so that the expected 1 must come from the
        // mapping.
        user.resolutionMultiplier = 5.0;
        user.displayBuffering = 0;
        renderer::map_graphics_config(c.config, user, false);
        EXPECT_EQ(user.resolution, c.resolution) << c.name;
        EXPECT_EQ(user.resolutionMultiplier, c.multiplier) << c.name;
        EXPECT_EQ(user.downsampleMultiplier, c.downsample) << c.name;
        EXPECT_EQ(user.extAspectRatio, c.extAspect) << c.name;
        EXPECT_EQ(user.internalColorFormat, c.colorFormat) << c.name;
        EXPECT_EQ(user.aspectRatio, A::Manual) << c.name;
        EXPECT_EQ(user.antialiasing, UserConfiguration::Antialiasing::MSAA2X) << c.name;
        EXPECT_EQ(user.refreshRate, UserConfiguration::RefreshRate::Manual) << c.name;
        EXPECT_EQ(user.refreshRateTarget, 144) << c.name;
        EXPECT_EQ(user.displayBuffering, 1) << c.name;
        EXPECT_EQ(user.graphicsAPI, UserConfiguration::GraphicsAPI::Automatic) << c.name << ": no API without asking";
    }
    UserConfiguration hud;
    renderer::map_graphics_config(settings(0, 1, 1), hud, false);
    // This is 16 / 9 as a double, compared exactly.
    EXPECT_EQ(hud.extAspectTarget, 1.7777777777777777);
}

TEST(GraphicsConfigMapping, TheApiIsMappedOnlyWhenAskedAndReportedInTheRuntimesNumbers) {
    using G = UserConfiguration::GraphicsAPI;
    // Option 4 is past the known values and must fall back to Automatic.
    const std::pair<uint32_t, G> apis[] = {{0, G::Automatic}, {1, G::D3D12}, {2, G::Vulkan}, {3, G::Metal}, {4, G::Automatic}};
    for (const auto& [option, api] : apis) {
        UserConfiguration user;
        // Starting from Vulkan shows that options 0 and 4 really overwrite the field with
        // Automatic.
        user.graphicsAPI = G::Vulkan;
        renderer::map_graphics_config(settings(0, 1, 0, 0, option), user, true);
        EXPECT_EQ(user.graphicsAPI, api) << option;
    }
    using zentil::renderer::GraphicsApi;
    EXPECT_EQ(renderer::runtime_graphics_api(G::D3D12), GraphicsApi::D3D12);
    EXPECT_EQ(renderer::runtime_graphics_api(G::Vulkan), GraphicsApi::Vulkan);
    EXPECT_EQ(renderer::runtime_graphics_api(G::Metal), GraphicsApi::Metal);
    EXPECT_EQ(renderer::runtime_graphics_api(G::Automatic), GraphicsApi::Auto);
}

TEST(GraphicsConfigMapping, ResolutionScaleFollowsTheModeAndTheSwapChainHeight) {
    using R = UserConfiguration::Resolution;
    struct Case {
        R resolution;
        double multiplier;
        uint32_t height;
        float scale;
    };
    // Window scaling fits the height divided by 240, rounded up and at least 1: 720 gives 3, 721
    // already gives 4, and 200 or 0 gives 1. The multiplier of 2.0 plays no part there. Manual
    // returns the multiplier whatever the height, even 0, and Original is 1 despite its 6.0.
    const Case cases[] = {
        {R::WindowIntegerScale, 2.0, 720, 3.0f}, {R::WindowIntegerScale, 2.0, 721, 4.0f},
        {R::WindowIntegerScale, 2.0, 200, 1.0f}, {R::WindowIntegerScale, 2.0, 0, 1.0f},
        {R::WindowIntegerScale, 2.0, 240, 1.0f}, {R::Manual, 6.0, 720, 6.0f},
        {R::Manual, 1.5, 0, 1.5f},               {R::Original, 6.0, 1080, 1.0f},
    };
    for (const Case& c : cases) {
        UserConfiguration user;
        user.resolution = c.resolution;
        user.resolutionMultiplier = c.multiplier;
        EXPECT_EQ(renderer::resolution_scale_for(user, c.height), c.scale)
            << int(c.resolution) << " at " << c.height;
    }
}

TEST(GraphicsConfigMapping, MsaaLevelNeedsSampleLocationsAndCountsBothFormatsHave) {
    using namespace drenn::RenderSampleCount;
    struct Case {
        bool locations;
        drenn::RenderSampleCounts color, depth;
        int level;
    };
    // Levels 0 to 3 stand for 1, 2, 4 and 8 samples. The colour and depth masks must both hold a
    // count: colour up to 8 with depth up to 4 gives level 2. A depth count of 16 adds nothing
    // beyond level 3. The last case lacks 2 samples and gets 0 although both masks hold 4 and 8,
    // so a gap ends the climb.
    const Case cases[] = {
        {false, COUNT_1 | COUNT_2 | COUNT_4 | COUNT_8, COUNT_1 | COUNT_2 | COUNT_4 | COUNT_8, 0},
        {true, COUNT_1, COUNT_1, 0},
        {true, COUNT_1 | COUNT_2, COUNT_1 | COUNT_2 | COUNT_4, 1},
        {true, COUNT_1 | COUNT_2 | COUNT_4 | COUNT_8, COUNT_1 | COUNT_2 | COUNT_4, 2},
        {true, COUNT_1 | COUNT_2 | COUNT_4 | COUNT_8, COUNT_1 | COUNT_2 | COUNT_4 | COUNT_8 | COUNT_16, 3},
        {true, COUNT_1 | COUNT_4 | COUNT_8, COUNT_1 | COUNT_4 | COUNT_8, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderer::msaa_level_for(c.locations, c.color, c.depth), c.level)
            << c.locations << " " << c.color << " " << c.depth;
    }
}

} // namespace
