#include "tolvo/application.h"

#include "tolvo/gbi_database.h"
#include "tolvo/interpreter.h"
#include "tolvo/present_queue.h"
#include "tolvo/raster_shader_cache.h"
#include "tolvo/render_hooks.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/state.h"
#include "tolvo/texture_cache.h"
#include "tolvo/workload_queue.h"

#include "test_cartridge/cartridge.h"
#include "vesk/guest_memory.h"

#include <xxhash.h>

#include "application_host_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <string>
#include <vector>

namespace {

using Tolvo::Application;
using GraphicsAPI = Tolvo::UserConfiguration::GraphicsAPI;

// What the UI's hooks saw.
struct HookLog {
    std::vector<std::string> calls;
    drenn::RenderDevice *device = nullptr;
};
HookLog hookLog;

void recordInit(drenn::RenderInterface *, drenn::RenderDevice *device) {
    hookLog.calls.push_back("init");
    hookLog.device = device;
}
void recordDeinit() { hookLog.calls.push_back("deinit"); }
std::atomic<int> drawHookCalls{0};
void countDraw(drenn::RenderCommandList *, drenn::RenderFramebuffer *) { drawHookCalls++; }

// The host fixture with the UI's hooks recorded.
class ApplicationTest : public ApplicationHostFixture {
protected:
    void SetUp() override {
        ApplicationHostFixture::SetUp();
        hookLog = {};
        Tolvo::set_render_hooks(recordInit, nullptr, recordDeinit);
    }
    void TearDown() override {
        Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
        ApplicationHostFixture::TearDown();
    }
};

TEST_F(ApplicationTest, SetupOnLavapipeBuildsEverythingAndEndTakesItDown) {
    std::unique_ptr<Application> app = makeApplication();
    testing::internal::CaptureStdout();
    const Application::SetupResult result = app->setup(1234);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, Application::SetupResult::Success);
    EXPECT_NE(out.find("Device Name: llvmpipe"), std::string::npos) << out;
    const drenn::RenderDeviceDescription &description = app->device->getDescription();
    char expected[128];
    std::snprintf(expected, sizeof(expected), "Device Vendor: 0x%X\nDriver Version: 0x%llx\n", description.vendorId,
                  static_cast<unsigned long long>(description.driverVersion));
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_EQ(app->chosenAPI, GraphicsAPI::Vulkan);
    EXPECT_EQ(app->windowThreadId, 1234u);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "tolvo"));

    // Its own window, its swap chain and the UI's device. (Lavapipe makes at least three
    // textures, so the two asked for displayBuffering 0 are checked by the set-up rules.)
    ASSERT_NE(app->appWindow, nullptr);
    ASSERT_NE(app->appWindow->sdlWindow, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(app->appWindow->sdlWindow), "Tolvo");
    ASSERT_NE(app->swapChain, nullptr);
    // The present thread owns the swap chain while it runs.
    ASSERT_NE(app->presentQueue, nullptr);
    app->presentQueue->stop();
    ASSERT_TRUE(app->swapChain->resize());
    EXPECT_EQ(app->swapChain->getWidth(), 1280u);
    EXPECT_EQ(hookLog.calls, std::vector<std::string>{"init"});
    EXPECT_EQ(hookLog.device, app->device.get());
    // Lavapipe has no sample locations: one sample.
    EXPECT_EQ(app->multisampling.sampleCount, 1u);
    ASSERT_NE(app->rasterShaderCache, nullptr);
    EXPECT_NE(app->rasterShaderCache->getUberShader(), nullptr);
    ASSERT_NE(app->textureCache, nullptr);
    ASSERT_NE(app->state, nullptr);
    EXPECT_EQ(app->state->interpreter(), app->interpreter.get());

    app->end();
    EXPECT_EQ(hookLog.calls, (std::vector<std::string>{"init", "deinit"}));
    EXPECT_EQ(app->device, nullptr);
    EXPECT_EQ(app->swapChain, nullptr);
    EXPECT_EQ(app->state, nullptr);
    app.reset();
    EXPECT_EQ(validationMessages(), 0);
}

TEST_F(ApplicationTest, AdoptedWindowAndUnsupportedSampleCount) {
    // The host's window, with its X11 handles.
    Tolvo::ApplicationWindow hostWindow;
    ASSERT_TRUE(hostWindow.create("host", nullptr));
    SDL_Window *window = hostWindow.sdlWindow;
    SDL_SetWindowSize(window, 640, 480);
    host.window = hostWindow.window;
    {
        std::unique_ptr<Application> app = makeApplication();
        app->userConfig.displayBuffering = 1;
        // Lavapipe has no eight-sample targets.
        app->userConfig.antialiasing = Tolvo::UserConfiguration::Antialiasing::MSAA8X;
        testing::internal::CaptureStdout();
        ASSERT_EQ(app->setup(1), Application::SetupResult::Success);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(app->appWindow->sdlWindow, window);
        app->presentQueue->stop();
        ASSERT_TRUE(app->swapChain->resize());
        EXPECT_EQ(app->swapChain->getTextureCount(), 3u);
        EXPECT_EQ(app->swapChain->getWidth(), 640u);
        EXPECT_EQ(app->userConfig.antialiasing, Tolvo::UserConfiguration::Antialiasing::None);
        EXPECT_EQ(app->multisampling.sampleCount, 1u);
    }
    // The host's window outlives the application.
    EXPECT_EQ(SDL_GetWindowFromID(SDL_GetWindowID(window)), window);
    EXPECT_EQ(validationMessages(), 0);
}

TEST_F(ApplicationTest, FailuresReportTheirTextAndTryNoOtherApi) {
    struct Case {
        const char *what;
        GraphicsAPI api;
        std::vector<Tolvo::DynamicLibrary> libraries;
        Application::SetupResult result;
        const char *error;
    } cases[] = {
        {"Metal", GraphicsAPI::Metal, {}, Application::SetupResult::ApiUnsupported,
         "Metal is not supported on this platform. Please select a different Graphics API.\n"},
        {"D3D12 chosen on a platform without it", GraphicsAPI::D3D12, {}, Application::SetupResult::ApiFailed,
         "Unable to initialize graphics API.\n"},
        {"unknown API", GraphicsAPI(7), {}, Application::SetupResult::ApiUnsupported,
         "Unknown Graphics API specified in configuration.\n"},
        {"missing library", GraphicsAPI::Vulkan, {{"dxcompiler-missing.so", true}},
         Application::SetupResult::LibrariesMissing,
         "Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's DLL.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Application> app = makeApplication();
        app->userConfig.graphicsAPI = c.api;
        app->dynamicLibraries = c.libraries;
        testing::internal::CaptureStderr();
        EXPECT_EQ(app->setup(1), c.result);
        const std::string error = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(error.ends_with(c.error)) << error;
        EXPECT_EQ(error.find("Falling back"), std::string::npos) << error;
        EXPECT_EQ(app->device, nullptr);
        EXPECT_EQ(app->renderInterface, nullptr);
        EXPECT_TRUE(hookLog.calls.empty());
        if (c.result == Application::SetupResult::LibrariesMissing) {
            EXPECT_EQ(app->interpreter, nullptr);
            EXPECT_EQ(app->state, nullptr);
            EXPECT_EQ(app->appWindow, nullptr);
        }
    }
}

// Automatic without a Vulkan driver fails on Vulkan: there is no other back end here to fall
// back to, so the failure names the API that was tried.
TEST_F(ApplicationTest, AutomaticWithoutADriverFailsOnVulkanWithoutFallingBack) {
    // The loader reads the driver list at each instance; both of its variables point nowhere.
    struct NoDriver {
        const char* name;
        std::optional<std::string> saved;
    } variables[] = {{"VK_ICD_FILENAMES", {}}, {"VK_DRIVER_FILES", {}}};
    for (NoDriver& variable : variables) {
        if (const char* value = std::getenv(variable.name)) variable.saved = value;
        setenv(variable.name, "/nonexistent/no_driver_icd.json", 1);
    }
    std::unique_ptr<Application> app = makeApplication();
    app->userConfig.graphicsAPI = GraphicsAPI::Automatic;
    testing::internal::CaptureStderr();
    const Application::SetupResult result = app->setup(1);
    const std::string error = testing::internal::GetCapturedStderr();
    for (const NoDriver& variable : variables) {
        if (variable.saved) {
            setenv(variable.name, variable.saved->c_str(), 1);
        } else {
            unsetenv(variable.name);
        }
    }
    EXPECT_EQ(result, Application::SetupResult::ApiFailed) << error;
    EXPECT_EQ(app->chosenAPI, GraphicsAPI::Vulkan);
    EXPECT_EQ(error.find("Falling back"), std::string::npos) << error;
}

// The cartridge's frames through the application's threads: every workload is drawn and shown,
// the configuration reaches the workload thread, and end stops the threads with frames still on
// their way.
TEST_F(ApplicationTest, FramesRunThroughTheThreadsAndEndStopsThemInOrder) {
    loadCartridge();
    Tolvo::set_render_hooks(recordInit, countDraw, recordDeinit);
    drawHookCalls = 0;

    std::unique_ptr<Application> app = makeApplication();
    app->userConfig.refreshRate = Tolvo::UserConfiguration::RefreshRate::Manual;
    app->userConfig.refreshRateTarget = 60;
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(1), Application::SetupResult::Success);
    testing::internal::GetCapturedStdout();
    startCartridge(*app);
    const uint32_t list = test_cartridge::layout::gfx_display_list_address;
    constexpr int Frames = 6;
    for (int frame = 1; frame <= Frames; frame++) {
        if (frame == 3) {
            // A resolution change halfway: the next workload rebuilds the targets.
            app->userConfig.resolution = Tolvo::UserConfiguration::Resolution::Manual;
            app->userConfig.resolutionMultiplier = 2;
            app->updateUserConfig(true);
        }
        runCartridgeFrame(*app, frame);
    }
    EXPECT_EQ(app->state->workloadCount, uint64_t(Frames));
    app->workloadQueue->waitForProcessed(Frames);
    EXPECT_EQ(app->workloadQueue->processedWorkloadId, uint64_t(Frames));
    app->presentQueue->waitForPresentId(app->state->presentCount);
    {
        std::lock_guard lock(app->sharedState->mutex);
        EXPECT_TRUE(app->sharedState->userConfigApplied);
        EXPECT_EQ(app->sharedState->resolutionScale[1], 2.0f);
    }
    EXPECT_GT(drawHookCalls.load(), 0);
    // The frame state raised the SP interrupt once a list.
    EXPECT_NE(miInterrupt, 0u);

    // An inspector edit is saved (here: nothing is written) and its request cleared only once the
    // workload side has applied the configuration.
    app->state->saveConfigurationRequested = true;
    {
        std::lock_guard lock(app->sharedState->mutex);
        app->sharedState->userConfigApplied = false;
    }
    app->processDisplayLists(rdram.data(), list, 0, true);
    EXPECT_TRUE(app->state->saveConfigurationRequested);
    {
        std::lock_guard lock(app->sharedState->mutex);
        app->sharedState->userConfigApplied = true;
    }
    app->processDisplayLists(rdram.data(), list, 0, true);
    EXPECT_FALSE(app->state->saveConfigurationRequested);

    // More frames are on their way when the application ends.
    app->processDisplayLists(rdram.data(), list, 0, true);
    app->updateScreen();
    app->end();
    EXPECT_EQ(app->workloadQueue, nullptr);
    EXPECT_EQ(app->presentQueue, nullptr);
    EXPECT_EQ(app->sharedState, nullptr);
    app.reset();
    EXPECT_EQ(validationMessages(), 0);
}

// Without sample locations (lavapipe) a multisampling change leaves everything as it was.
TEST_F(ApplicationTest, MultisamplingChangeNeedsSampleLocations) {
    std::unique_ptr<Application> app = makeApplication();
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(1), Application::SetupResult::Success);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(app->device->getCapabilities().sampleLocations);
    app->userConfig.antialiasing = Tolvo::UserConfiguration::Antialiasing::MSAA4X;
    app->updateMultisampling();
    EXPECT_EQ(app->multisampling.sampleCount, 1u);
    std::lock_guard lock(app->sharedState->targetMutex);
    EXPECT_EQ(app->sharedState->renderTargetManager.sampleCount(), 1u);
}

} // namespace
