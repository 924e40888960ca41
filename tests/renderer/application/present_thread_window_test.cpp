/*
 * Runs a real present queue over software Vulkan and judges it by the pixels that reach the
 * window. The fixture brings up the X server, SDL window, device, worker, swap chain and shaders
 * in order of dependence, then starts the queue with pointers to them. A test hands over frames
 * through present(), which returns once the queue is idle, and then polls screenshots with
 * pixelBecomes(). Between frames the tests change the draw hook, the filtering and the inspector,
 * the last two under their mutexes. TearDown stops the queue first, then requires that no
 * validation message arrived since SetUp.
 */
#include "tolvo/present_queue.h"

#include "tolvo/application_window.h"
#include "tolvo/render_hooks.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/workload_queue.h"

#include "test_support/vulkan_harness.h"
#include "test_support/x_server.h"

#include "drenn/render_interface_factory.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// The UI's draw hook paints a green square at the top-left of every presented frame.
std::atomic<int> uiDraws{0};
// The clear is limited to a 32 x 32 rectangle, so the picture stays visible elsewhere, and a pixel
// such as (8, 8) shows whether the hook ran.
void greenSquareHook(drenn::RenderCommandList *list, drenn::RenderFramebuffer *) {
    uiDraws++;
    const drenn::RenderRect square = {0, 0, 32, 32};
    list->clearColor(0, drenn::RenderColor(0.0f, 1.0f, 0.0f, 1.0f), &square, 1);
}

// A hook that paints the whole frame white.
void whiteFrameHook(drenn::RenderCommandList *list, drenn::RenderFramebuffer *) {
    list->clearColor(0, drenn::RenderColor(1.0f, 1.0f, 1.0f, 1.0f));
}

// The present thread on lavapipe with the validation layer, into an SDL window on a private X
// server, checked in screenshots.
class PresentThreadWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // SDL's video subsystem connects to a display when it starts, so the server has to be
        // running first.
        ASSERT_TRUE(screen.start(800, 600, error)) << error;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_TRUE(window.create("Tolvo", nullptr));
        // At the origin and 640 x 480, the window lies wholly inside the 800 x 600 screen, where
        // screenshots can see it.
        SDL_SetWindowPosition(window.sdlWindow, 0, 0);
        SDL_SetWindowSize(window.sdlWindow, 640, 480);
        SDL_ShowWindow(window.sdlWindow);
        SDL_PumpEvents();

        test_support::use_lavapipe_with_validation();
        messengerInfo = test_support::validation_messenger_info();
        // The log outlives a single test, so TearDown compares against this count. It is read
        // before the interface exists so that messages raised while creating the Vulkan objects
        // count too.
        validationBaseline = test_support::validation_log().count.load();
        renderInterface =
            drenn::CreateVulkanInterface({.validationLayer = true, .vulkanDebugMessengerCreateInfo = &messengerInfo});
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice();
        ASSERT_NE(device, nullptr);
        worker = std::make_unique<Tolvo::RenderWorker>(device.get(), "Present Graphics",
                                                       drenn::RenderCommandListType::DIRECT);
        swapChain = worker->commandQueue->createSwapChain({.window = window.window,
                                                           .format = device->getCapabilities().preferredSwapChainFormat,
                                                           .textureCount = 2});
        ASSERT_NE(swapChain, nullptr);
        library = std::make_unique<Tolvo::ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        library->setupMultisampledShaders(renderInterface.get(), device.get(), {.sampleCount = 1});
        // The counter is global to the process. Without this reset, draws from an earlier test
        // would add to the count that the blank VI test compares with 1.
        uiDraws = 0;
        Tolvo::set_render_hooks(nullptr, greenSquareHook, nullptr);
        // The queue gets raw pointers while the fixture keeps ownership, so these objects must
        // stay alive until queue.stop().
        queue.start({.window = &window,
                     .device = device.get(),
                     .swapChain = swapChain.get(),
                     .worker = worker.get(),
                     .workloadQueue = &workloads,
                     .sharedState = &shared,
                     .shaderLibrary = library.get(),
                     .graphicsAPI = 1});
    }
    // Stopping comes first, so that no frame is using a hook while the hooks are removed and no
    // late frame adds to the validation count after it is read.
    void TearDown() override {
        queue.stop();
        Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
        EXPECT_EQ(test_support::validation_log().count.load() - validationBaseline, 0);
    }
    // Fills the queue's write slot, hands it over with advanceWrite() and blocks until the frame
    // is through. The slot must be complete before advanceWrite(). Because of the final wait for
    // idle, a caller may swap hooks or settings afterwards with no frame in progress. Callers pass
    // rising ids, starting at 1.
    void present(const Tolvo::VI &vi, const std::vector<uint8_t> &ramImage, uint64_t id) {
        Tolvo::PresentSlot &slot = queue.writeSlot();
        slot.vi = vi;
        slot.ramImage = ramImage;
        slot.presentId = id;
        slot.rePresent = false;
        queue.advanceWrite();
        queue.waitForPresentId(id);
        queue.waitForIdle();
    }
    // Polls screenshots until the pixel at (x, y) of the window shows the colour.
    ::testing::AssertionResult pixelBecomes(int x, int y, test_support::Rgb expected) {
        // If no screenshot succeeds, this zero value is what the failure message prints, as "0 0
        // 0".
        test_support::Rgb seen{};
        // Thirty tries with 100 ms pauses give the window about three seconds, plus the time the
        // screenshots take. The first match ends the loop, so success shows that the colour
        // arrived, not that it stays.
        for (int attempt = 0; attempt < 30; attempt++) {
            SDL_PumpEvents();
            test_support::Screenshot shot;
            if (screen.screenshot(shot)) {
                int wx = 0, wy = 0;
                SDL_GetWindowPosition(window.sdlWindow, &wx, &wy);
                // Screenshots cover the whole screen, so the window's position is added to turn
                // window coordinates into screen ones.
                seen = shot.at(wx + x, wy + y);
                if (test_support::near(seen, expected, 8)) {
                    return ::testing::AssertionSuccess();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << int(seen.r) << " " << int(seen.g)
                                             << " " << int(seen.b);
    }

    // Members are destroyed in reverse order of declaration: the queue goes first, then the
    // library, swap chain, worker, device and interface, then the window and SDL video, and the
    // server last. Reordering them would let an object outlive what it was built on.
    test_support::XServer screen;
    // SDL video ends after the window and before the server it runs on.
    struct SdlVideo {
        ~SdlVideo() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    } sdlVideo;
    Tolvo::ApplicationWindow window;
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{};
    int validationBaseline = 0;
    std::unique_ptr<drenn::RenderInterface> renderInterface;
    std::unique_ptr<drenn::RenderDevice> device;
    std::unique_ptr<Tolvo::RenderWorker> worker;
    std::unique_ptr<drenn::RenderSwapChain> swapChain;
    std::unique_ptr<Tolvo::ShaderLibrary> library;
    Tolvo::WorkloadQueue workloads;
    Tolvo::SharedRenderState shared;
    Tolvo::PresentQueue queue;
};

TEST_F(PresentThreadWindowTest, BlankVIShowsBlackUnderTheUI) {
    // A default VI and an empty image give the queue no picture to show, yet the frame is still
    // presented and the draw hook still runs, once.
    present({}, {}, 1);
    EXPECT_TRUE(pixelBecomes(8, 8, {0, 255, 0}));
    EXPECT_TRUE(pixelBecomes(320, 240, {0, 0, 0}));
    EXPECT_EQ(uiDraws, 1);
}

// An NTSC 320 x 240 16-bit picture whose bytes are red (RGBA5551 0xF801, big-endian).
Tolvo::VI redPictureVI() {
    Tolvo::VI vi;
    // This leaves bit 8 clear, the bit that the gamma test sets.
    vi.status = 2;
    // 640 bytes is one row of 320 two-byte pixels.
    vi.origin = 0x100000 + 640;
    vi.width = 320;
    // Start and end are packed into the high and low halves: 748 - 108 = 640 across, and 511 - 37
    // = 474 down in v_start.
    vi.h_start = (108u << 16) | 748u;
    vi.v_start = (37u << 16) | 511u;
    vi.x_scale = 0x200;
    vi.y_scale = 0x400;
    return vi;
}

std::vector<uint8_t> redPicture() {
    std::vector<uint8_t> ramImage(320 * 240 * 2);
    for (size_t i = 0; i < ramImage.size(); i += 2) {
        // Writing the high byte first fixes the big-endian order whatever the host's own order is.
        // 0xF801 is 11111 00000 00000 1: full red, no green or blue, alpha set.
        ramImage[i] = 0xF8;
        ramImage[i + 1] = 0x01;
    }
    return ramImage;
}

TEST_F(PresentThreadWindowTest, FramebufferFromRdramBytes) {
    const Tolvo::VI vi = redPictureVI();
    const std::vector<uint8_t> ramImage = redPicture();
    queue.presentFromRdram = true;
    {
        // The lock ends before present(), which waits for the present thread; holding it across
        // that wait would deadlock if that thread needed the mutex.
        std::lock_guard lock(shared.mutex);
        shared.userConfig.filtering = Tolvo::UserConfiguration::Filtering::Nearest;
    }
    present(vi, ramImage, 1);
    // The 4:3 picture fills the 640 x 480 window.
    EXPECT_TRUE(pixelBecomes(320, 240, {255, 0, 0}));
    EXPECT_TRUE(pixelBecomes(630, 470, {255, 0, 0}));
    EXPECT_TRUE(pixelBecomes(8, 8, {0, 255, 0}));
}

// Beside a picture that does not fill the window, the swap chain's old contents are cleared.
TEST_F(PresentThreadWindowTest, BarsBesideThePictureAreClearedOverOldFrames) {
    SDL_SetWindowSize(window.sdlWindow, 800, 480);
    SDL_PumpEvents();
    // Every image of the chain shows white first.
    Tolvo::set_render_hooks(nullptr, whiteFrameHook, nullptr);
    // The chain was asked for two textures, so four presents go round it twice if it holds just
    // those.
    for (uint64_t id = 1; id <= 4; id++) {
        present({}, {}, id);
    }
    // The pixel checked for black below must be white first, or the later check would pass without
    // any clearing.
    EXPECT_TRUE(pixelBecomes(40, 240, {255, 255, 255}));
    Tolvo::set_render_hooks(nullptr, greenSquareHook, nullptr);
    queue.presentFromRdram = true;
    for (uint64_t id = 5; id <= 8; id++) {
        present(redPictureVI(), redPicture(), id);
    }
    // 640 x 480 centred in 800 x 480: black columns of 80 on each side.
    EXPECT_TRUE(pixelBecomes(40, 240, {0, 0, 0}));
    // The right bar covers columns 720 to 799. The last check, at x = 84, is four pixels inside
    // the picture's left edge at 80.
    EXPECT_TRUE(pixelBecomes(760, 240, {0, 0, 0}));
    EXPECT_TRUE(pixelBecomes(400, 240, {255, 0, 0}));
    EXPECT_TRUE(pixelBecomes(84, 470, {255, 0, 0}));
}

// A grey picture (16 of 31 in each channel, 132 of 255) shown with the VI's gamma correction off
// and on (to the power 1 / 2.2, 189), with each filtering.
TEST_F(PresentThreadWindowTest, GammaCorrectionOnlyWhenTheVIAsksForIt) {
    using Filtering = Tolvo::UserConfiguration::Filtering;
    std::vector<uint8_t> grey(320 * 240 * 2);
    for (size_t i = 0; i < grey.size(); i += 2) {
        // 0x8421 is 10000 10000 10000 1, which is 16 in each channel with alpha set; 16 * 255 / 31
        // rounds to 132.
        grey[i] = 0x84;
        grey[i + 1] = 0x21;
    }
    queue.presentFromRdram = true;
    // Ids run from 1 to 6 across the loop, so no wait is for an id that was already presented.
    uint64_t id = 1;
    for (Filtering filtering : {Filtering::Nearest, Filtering::Linear, Filtering::AntiAliasedPixelScaling}) {
        {
            std::lock_guard lock(shared.mutex);
            shared.userConfig.filtering = filtering;
        }
        Tolvo::VI vi = redPictureVI();
        present(vi, grey, id++);
        EXPECT_TRUE(pixelBecomes(320, 240, {132, 132, 132})) << int(filtering);
        // This bit is the sole difference between the two presents of a pass. The next pass starts
        // from a fresh VI, with the bit clear again.
        vi.status |= 8;
        present(vi, grey, id++);
        EXPECT_TRUE(pixelBecomes(320, 240, {189, 189, 189})) << int(filtering);
    }
}

TEST_F(PresentThreadWindowTest, TheInspectorIsDrawnOverThePictureAndTheUIUntilItIsRemoved) {
    queue.presentFromRdram = true;
    {
        // Creation and the first ImGui frame share one lock, so a thread that takes the mutex
        // cannot find an inspector without a finished frame.
        std::lock_guard lock(queue.inspectorMutex);
        queue.inspector = std::make_unique<Tolvo::Inspector>(device.get(), swapChain.get(), 1, window.sdlWindow);
        // With no ini file ImGui neither loads nor saves window layouts, so a stored position
        // cannot move the window off the tested pixels.
        ImGui::GetIO().IniFilename = nullptr;
        // Opaque blue, so that the red picture does not show through and alter the expected
        // colour.
        ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(0.0f, 0.0f, 1.0f, 1.0f);
        // An inspector frame, as the graphics thread runs it.
        queue.inspector->newFrame();
        // The window spans x 100 to 300 and y 100 to 250. (200, 175) is its centre, while (400,
        // 300) and (8, 8) lie outside it.
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(200, 150));
        ImGui::Begin("Game editor", nullptr, ImGuiWindowFlags_NoTitleBar);
        ImGui::End();
        queue.inspector->endFrame();
    }
    present(redPictureVI(), redPicture(), 1);
    EXPECT_TRUE(pixelBecomes(200, 175, {0, 0, 255}));
    EXPECT_TRUE(pixelBecomes(400, 300, {255, 0, 0}));
    EXPECT_TRUE(pixelBecomes(8, 8, {0, 255, 0}));

    // F1 again: the next present shows the picture alone.
    {
        std::lock_guard lock(queue.inspectorMutex);
        queue.inspector.reset();
    }
    present(redPictureVI(), redPicture(), 2);
    EXPECT_TRUE(pixelBecomes(200, 175, {255, 0, 0}));
}

} // namespace
