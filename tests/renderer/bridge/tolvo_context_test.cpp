// The renderer context on lavapipe, created as the graphics thread creates it: into an SDL window
// on a private X server, with the runtime's graphics settings and the front end registered as
// the program registers it (the UI's render hooks, the graphics settings). The
// context makes its renderer itself, so the validation layer comes in through the loader's
// environment and logs to a file each test reads.
#include "veskui/renderer/tolvo_context.h"

#include "tolvo/application.h"
#include "tolvo/render_hooks.h"
#include "tolvo/state.h"

#include "registered_front_end.h"
#include "test_support/child_test.h"
#include "test_support/screenshot.h"
#include "test_support/temp_dir.h"
#include "test_support/vulkan_harness.h"
#include "test_support/x_server.h"
#include "vesk/config/config.h"
#include "vesk/config_path.h"
#include "vesk/guest_memory.h"
#include "veskui/config/config_registry.h"
#include "veskui/config/general_settings.h"
#include "veskui/config/graphics_settings.h"
#include "veskui/fonts.h"
#include "veskui/program_config.h"
#include "veskui/renderer/msaa_level.h"
#include "veskui/window.h"
#include "vesk/current_game.h"
#include "vesk/shutdown.h"
#include "zentil/graphics_config.h"
#include "zentil/renderer_context.h"
#include "zentil/service_threads.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

// Last: the X11 headers under it define names that others use, Success among them.
#include <SDL_syswm.h>
#undef Success

namespace {

using veskui::renderer::TolvoContext;
using zentil::renderer::GraphicsApi;
using zentil::renderer::GraphicsConfig;
using zentil::renderer::SetupResult;

// One folder for the process: the layer reads its settings when it is first loaded.
const std::filesystem::path& layer_folder() {
    static const test_support::TempDir folder;
    return folder.path();
}

class TolvoContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(screen.start(800, 600, error)) << error;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        test_support::use_lavapipe_with_validation();
        test_support::enable_layer_validation(layer_folder());
        test_support::clear_layer_validation_log(layer_folder());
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
        // The settings, once a process: their files are read into this test's folder. The UI's
        // frames read the general ones.
        static const bool settings_loaded = [] {
            veskui::config::create_general_tab({.has_rumble = false, .has_gyro = false, .has_mouse_aim = false}, "General");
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
        Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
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
    // After the context is gone: the layer ran and had nothing to say. Standard error carries it
    // out of a child process, whose checks gtest does not print.
    static void expectNoValidationMessages() {
        EXPECT_TRUE(test_support::layer_validation_ran(layer_folder()));
        const std::string messages = test_support::layer_validation_messages(layer_folder());
        EXPECT_EQ(messages, "");
        if (!messages.empty()) std::fprintf(stderr, "validation: %s\n", messages.c_str());
    }
    // Polls the screen until every sampled point of the window is near colour; after a minute,
    // the first point that is not.
    std::string waitForWindowColour(const test_support::Rgb& colour) {
        std::string seen = "no screenshot";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            test_support::Screenshot shot;
            if (screen.screenshot(shot)) {
                seen.clear();
                for (int y = 4; y < 480 && seen.empty(); y += 19) {
                    for (int x = 4; x < 640 && seen.empty(); x += 23) {
                        const test_support::Rgb c = shot.at(x, y);
                        if (!test_support::near(c, colour, 8)) {
                            seen = "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
                                   ") at " + std::to_string(x) + ", " + std::to_string(y);
                        }
                    }
                }
                if (seen.empty()) return seen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return seen;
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
    ui_test::RegisteredFrontEnd front_end;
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
    expectNoValidationMessages();
}

// A program without a front end: the renderer starts with its UI hook slots empty, and works out
// the device's MSAA level for itself.
TEST_F(TolvoContextTest, WithoutAFrontEndTheRendererStartsWithoutTheUi) {
    veskui::renderer::set_front_end_hooks({});
    veskui::renderer::set_max_msaa_level(3);
    std::unique_ptr<TolvoContext> context = makeContext({});
    ASSERT_TRUE(context->is_ready());
    EXPECT_EQ(Tolvo::get_render_hook_init(), nullptr);
    EXPECT_EQ(Tolvo::get_render_hook_draw(), nullptr);
    EXPECT_EQ(Tolvo::get_render_hook_deinit(), nullptr);
    EXPECT_EQ(veskui::renderer::max_msaa_level(), 0);
    context->shut_down();
    context.reset();
    expectNoValidationMessages();
}

// While no game runs, the runtime's threads keep presenting the dummy workload's frame: the
// renderer's own black 320 x 240 image takes the white window, and the guest memory under the
// idle framebuffers (white as well) is not what is shown. The UI is kept from drawing on top.
TEST_F(TolvoContextTest, IdleFramesOfTheRuntimeShowTheDummyWorkloadsBlackPicture) {
    test_support::run_in_child([&] {
        constexpr uint32_t idle_framebuffers[2] = {0x700000, 0x725800};
        for (uint32_t address : idle_framebuffers) std::memset(rdram + address, 0xFF, 320 * 240 * 2);
        Display* display = static_cast<Display*>(handle.display);
        XSetWindowBackground(display, handle.native_window, WhitePixel(display, DefaultScreen(display)));
        XClearWindow(display, handle.native_window);
        XSync(display, False);
        const std::string white = waitForWindowColour({255, 255, 255});
        if (!white.empty()) std::fprintf(stderr, "the window did not turn white: %s\n", white.c_str());
        ASSERT_EQ(white, "");

        zentil::renderer::set_graphics_config({});
        zentil::renderer::set_renderer_callbacks({.create_render_context = [](uint8_t* memory, zentil::WindowHandle window,
                                                                             bool developer_mode) {
            std::unique_ptr<zentil::renderer::RendererContext> context;
            veskui::renderer::create_tolvo_context(context, memory, window, 2, developer_mode);
            // Without a game the UI shows the launcher over everything: it draws nothing here.
            Tolvo::set_render_hooks(Tolvo::get_render_hook_init(), nullptr, Tolvo::get_render_hook_deinit());
            return context;
        }});
        ASSERT_TRUE(zentil::init_events(rdram, handle));
        const std::string black = waitForWindowColour({0, 0, 0});
        vesk::quit();
        vesk::signal_shutdown();
        zentil::join_event_threads();
        if (!black.empty()) std::fprintf(stderr, "the window never showed the idle frame: %s\n", black.c_str());
        EXPECT_EQ(black, "");
        expectNoValidationMessages();
    });
}

} // namespace
