// The renderer context on lavapipe, created as the graphics thread creates it: into an SDL window
// on a private X server, with the runtime's graphics settings and the UI's render hooks.
#include "veskui/renderer/tolvo_context.h"

#include "tolvo/application.h"
#include "tolvo/state.h"

#include "test_support/temp_dir.h"
#include "test_support/vulkan_harness.h"
#include "test_support/x_server.h"
#include "vesk/config/config.h"
#include "vesk/config_path.h"
#include "vesk/guest_memory.h"
#include "veskui/config/config_registry.h"
#include "veskui/config/graphics_settings.h"
#include "veskui/fonts.h"
#include "veskui/program_config.h"
#include "veskui/renderer/msaa_level.h"
#include "veskui/window.h"
#include "zentil/graphics_config.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <memory>
#include <string>

// Last: the X11 headers under it define names that others use, Success among them.
#include <SDL_syswm.h>
#undef Success

namespace {

using veskui::renderer::TolvoContext;
using zentil::renderer::GraphicsApi;
using zentil::renderer::GraphicsConfig;
using zentil::renderer::SetupResult;

class TolvoContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(screen.start(800, 600, error)) << error;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        test_support::use_lavapipe_with_validation();
        window = SDL_CreateWindow("context", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_EQ(SDL_GetWindowWMInfo(window, &info), SDL_TRUE);
        handle = {.window = window, .thread_id = 1, .display = info.info.x11.display, .native_window = info.info.x11.window};
        // The UI's render hooks start with the renderer; a font file that is missing only says so.
        veskui::programconfig::set_program_name("Halvex: Veskiled");
        veskui::programconfig::set_program_id("HalvexVeskiled");
        veskui::set_window(window);
        veskui::register_primary_font("ChiaroNormal.otf", "Chiaro");
        vesk::register_config_path(folder.path());
        // The settings, once a process: their files are read into this test's folder.
        static const bool settings_loaded = [] {
            veskui::config::create_graphics_tab("Graphics");
            veskui::config::finalize();
            return true;
        }();
        (void)settings_loaded;
        // Guest memory as the runtime reserves it: the renderer may read all of it.
        void* memory = mmap(nullptr, vesk::guest_committed_size, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        rdram = static_cast<uint8_t*>(memory);
    }
    void TearDown() override {
        if (rdram != nullptr) munmap(rdram, vesk::guest_committed_size);
        veskui::set_window(nullptr);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        screen.stop();
    }
    std::unique_ptr<TolvoContext> makeContext(const GraphicsConfig& settings) {
        zentil::renderer::set_graphics_config(settings);
        return std::make_unique<TolvoContext>(rdram, handle, 2, false);
    }
    static std::string msaaStatus() {
        vesk::config::Config& graphics = veskui::config::get_config("graphics");
        return graphics.get_option_status_text(graphics.get_schema().option_index_by_id.at("msaa_option"));
    }

    test_support::XServer screen;
    test_support::TempDir folder;
    SDL_Window* window = nullptr;
    zentil::WindowHandle handle;
    uint8_t* rdram = nullptr;
};

// An API this platform does not have: no renderer, the reason and the API kept for the runtime.
TEST_F(TolvoContextTest, FailedSetUpLeavesTheContextNotReady) {
    struct Case {
        uint32_t api_option;
        SetupResult result;
        GraphicsApi api;
        const char* message;
    };
    const Case cases[] = {
        {1, SetupResult::ApiFailed, GraphicsApi::D3D12, "Unable to initialize graphics API.\n"},
        {3, SetupResult::ApiUnsupported, GraphicsApi::Metal,
         "Metal is not supported on this platform. Please select a different Graphics API.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.api_option);
        GraphicsConfig settings;
        settings.api_option = c.api_option;
        testing::internal::CaptureStderr();
        std::unique_ptr<TolvoContext> context = makeContext(settings);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(context->is_ready());
        EXPECT_EQ(context->setup_result(), c.result);
        EXPECT_EQ(context->graphics_api(), c.api);
        EXPECT_EQ(context->app, nullptr);
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }
}

// On lavapipe: set up on Vulkan, no multisampling to offer and the settings say why; settings
// changes reach the application only when something differs, and a new API waits for a restart.
TEST_F(TolvoContextTest, ReadyOnLavapipeAppliesOnlyWhatChanged) {
    GraphicsConfig settings;
    settings.res_option = 2;
    settings.rr_option = 2;
    settings.rr_manual_value = 60;
    veskui::renderer::set_max_msaa_level(3);
    std::unique_ptr<TolvoContext> context = makeContext(settings);
    ASSERT_TRUE(context->is_ready());
    EXPECT_EQ(context->setup_result(), SetupResult::Success);
    EXPECT_EQ(context->graphics_api(), GraphicsApi::Vulkan);
    EXPECT_EQ(veskui::renderer::max_msaa_level(), 0);
    EXPECT_EQ(msaaStatus(), "Not available (missing sample positions support)");
    Tolvo::UserConfiguration& user = context->app->userConfig;
    EXPECT_EQ(user.refreshRate, Tolvo::UserConfiguration::RefreshRate::Manual);
    EXPECT_EQ(user.refreshRateTarget, 60);

    // Two identical records: nothing is done, even to a value the application holds apart.
    user.refreshRateTarget = 75;
    EXPECT_FALSE(context->apply_graphics_config(settings, settings));
    EXPECT_EQ(user.refreshRateTarget, 75);

    // The API alone differs: a change, but the API stays until the next start.
    GraphicsConfig vulkan = settings;
    vulkan.api_option = 2;
    EXPECT_TRUE(context->apply_graphics_config(settings, vulkan));
    EXPECT_EQ(user.graphicsAPI, Tolvo::UserConfiguration::GraphicsAPI::Automatic);
    EXPECT_EQ(user.refreshRateTarget, 60);

    // A real change reaches the workload side.
    GraphicsConfig scaled = vulkan;
    scaled.res_option = 1;
    scaled.ds_option = 3;
    EXPECT_TRUE(context->apply_graphics_config(vulkan, scaled));
    EXPECT_EQ(user.resolutionMultiplier, 6.0);
    EXPECT_EQ(context->resolution_scale(), 6.0f);

    // A frame without a game: the dummy workload fills the idle framebuffer, 320 wide, 16-bit.
    const uint64_t workloads = context->app->state->workloadCount;
    context->run_dummy_workload(0x80700000);
    EXPECT_EQ(context->app->state->workloadCount, workloads + 1);
    const Tolvo::Framebuffer* idle = context->app->state->framebufferManager.find(0x700000);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->width, 320u);
    EXPECT_EQ(idle->siz, 2u);

    context->shut_down();
    context.reset();
}

} // namespace
