/*
 * Drives a swap chain against a window on an X server of its own and looks at the pixels that
 * arrive. SetUp starts the server, opens an SDL window and only then runs the device setup; each
 * fixture test makes its chain from the queue, calls resize to build the images and uses
 * presentColor for whole frames. Where the picture matters, expectScreenColor reads the screen
 * back. The image count rule is tested by itself, without window or device.
 */
#include "vulkan/vulkan_swap_chain.h"

#include "test_support/vulkan_test_device.h"
#include "test_support/x_server.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace drenn;
using drenn_test::VulkanDeviceTest;
using test_support::Rgb;

TEST(VulkanSwapChainImageCount, MaxImageCountZeroMeansNoUpperLimit) {
    struct Case {
        uint32_t requested, minImageCount, maxImageCount, expected;
    };
    const Case cases[] = {
        {3, 2, 0, 3},  // no limit: the count asked for
        {1, 2, 0, 2},
        {3, 2, 8, 3},
        {9, 2, 8, 8},
        {1, 3, 2, 3},  // a maximum below the minimum does not lower it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vulkanSwapChainImageCount(c.requested, c.minImageCount, c.maxImageCount), c.expected)
            << c.requested << " " << c.minImageCount << " " << c.maxImageCount;
    }
}

class VulkanSwapChainTest : public VulkanDeviceTest {
protected:
    void SetUp() override {
        // The window grows to 400 x 300 at (40, 40); the screen is its own.
        std::string error;
        ASSERT_TRUE(screen.start(512, 400, error)) << error;
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("drenn swap chain", 40, 40, 320, 240, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_SysWMinfo info;
        // SDL reads the version from the struct before filling it, so it has to be set before the
        // call.
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        renderWindow = {.sdlWindow = window, .display = info.info.x11.display, .window = info.info.x11.window};
        // The device setup comes last, so when an assertion above ends SetUp early, TearDown finds
        // no list and skips its submission.
        VulkanDeviceTest::SetUp();
    }

    void TearDown() override {
        // A submission after the presents retires their semaphore waits before the semaphores go.
        if (list != nullptr) {
            list->begin();
            submitAndWait(*list);
        }
        semaphores.clear();
        // The chain goes before the device that made it, and the window and the server go last,
        // since the chain was created for that window.
        swapChain.reset();
        VulkanDeviceTest::TearDown();
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
        screen.stop();
    }

    void pumpEvents() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    }

    // Acquires an image, clears it to colour and presents it.
    void presentColor(RenderColor color) {
        // The semaphores are kept until TearDown because the fence below covers the rendering but
        // not the present that waits on rendered. The raw pointers stay valid as the vector grows,
        // since only the owning pointers move.
        RenderCommandSemaphore* acquired = semaphores.emplace_back(device->createCommandSemaphore()).get();
        RenderCommandSemaphore* rendered = semaphores.emplace_back(device->createCommandSemaphore()).get();
        uint32_t index = 0;
        // A failed assertion here ends only this helper; the test that called it runs on.
        ASSERT_TRUE(swapChain->acquireTexture(acquired, &index));
        RenderTexture* texture = swapChain->getTexture(index);
        const RenderTexture* attachments[] = {texture};
        auto framebuffer = device->createFramebuffer({.colorAttachments = attachments, .colorAttachmentsCount = 1});
        EXPECT_EQ(framebuffer->getWidth(), swapChain->getWidth());

        list->begin();
        const RenderTextureBarrier toColor = {texture, RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, color);
        const RenderTextureBarrier toPresent = {texture, RenderTextureLayout::PRESENT};
        list->barriers(RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
        list->end();
        const RenderCommandList* lists[] = {list.get()};
        RenderCommandSemaphore* waits[] = {acquired};
        RenderCommandSemaphore* signals[] = {rendered};
        // Rendering waits until the image is really available and then signals rendered, which
        // present waits for in turn, so the clear is complete when the image is shown.
        queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
        EXPECT_TRUE(swapChain->present(index, signals, 1));
        // The framebuffer is local and the list is recorded again for the next frame, so the GPU
        // must be finished with both before returning.
        queue->waitForCommandFence(fence.get());
    }

    // Polls screenshots until the pixel shows the colour, for up to a few seconds.
    void expectScreenColor(int x, int y, Rgb expected) {
        // No real colour has negative parts, so -1 in the failure message means that no screenshot
        // succeeded.
        Rgb pixel = {-1, -1, -1};
        for (int attempt = 0; attempt < 20; attempt++) {
            SDL_RaiseWindow(window);
            pumpEvents();
            // Waits until the X server has handled the requests sent so far; False leaves pending
            // events in the queue for SDL.
            XSync(static_cast<Display*>(renderWindow.display), False);
            test_support::Screenshot shot;
            if (screen.screenshot(shot)) {
                pixel = shot.at(x, y);
                if (test_support::near(pixel, expected)) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << pixel.r << " " << pixel.g << " " << pixel.b
                      << ", expected " << expected.r << " " << expected.g << " " << expected.b;
    }

    test_support::XServer screen;
    SDL_Window* window = nullptr;
    RenderWindow renderWindow;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::vector<std::unique_ptr<RenderCommandSemaphore>> semaphores;
};

TEST_F(VulkanSwapChainTest, PresentedClearColorShowsOnScreenAndSurvivesAResize) {
    swapChain = queue->createSwapChain({.window = renderWindow,
                                        .format = device->getCapabilities().preferredSwapChainFormat,
                                        .textureCount = 3,
                                        .maxFrameLatency = 1});
    // A new chain has no images until the first resize, so it reports itself as empty and in need
    // of one.
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    EXPECT_EQ(swapChain->getWidth(), 320u);
    EXPECT_EQ(swapChain->getHeight(), 240u);
    // The driver may give more images than asked for, so 3 is a lower bound.
    EXPECT_GE(swapChain->getTextureCount(), 3u);
    EXPECT_EQ(swapChain->getWindow().window, renderWindow.window);
    EXPECT_EQ(swapChain->getWindow().sdlWindow, window);

    int x = 0, y = 0;
    // Screenshots use screen coordinates, and the window's actual position may differ from the one
    // requested.
    SDL_GetWindowPosition(window, &x, &y);
    presentColor({0.2f, 0.6f, 1.0f, 1.0f});
    // This is the centre of the 320 x 240 window. The expected bytes are the clear colour times
    // 255: 0.2 gives 51, 0.6 gives 153.
    expectScreenColor(x + 160, y + 120, {51, 153, 255});

    SDL_SetWindowSize(window, 400, 300);
    bool resized = false;
    // The new size arrives asynchronously, so events are pumped for up to 50 x 20 ms, about a
    // second, until the chain notices.
    for (int attempt = 0; attempt < 50 && !resized; attempt++) {
        pumpEvents();
        resized = swapChain->needsResize();
        if (!resized) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(resized);
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getWidth(), 400u);
    EXPECT_EQ(swapChain->getHeight(), 300u);
    presentColor({1.0f, 0.8f, 0.0f, 1.0f});
    SDL_GetWindowPosition(window, &x, &y);
    // This point lies outside the old 320 x 240 area, so it shows the colour only if the presented
    // image covers the new size.
    expectScreenColor(x + 390, y + 290, {255, 204, 0});

    // Turning vsync off needs a resize only where the surface can present immediately.
    const bool immediate = static_cast<VulkanSwapChain&>(*swapChain).immediatePresentSupported;
    EXPECT_FALSE(swapChain->needsResize());
    swapChain->setVsyncEnabled(false);
    EXPECT_EQ(swapChain->needsResize(), immediate);
    ASSERT_TRUE(swapChain->resize());
    // Where immediate presenting is missing, vsync stays on despite the request, which is why the
    // getter is compared with !immediate.
    EXPECT_EQ(swapChain->isVsyncEnabled(), !immediate);
    EXPECT_FALSE(swapChain->needsResize());
    presentColor({0.0f, 1.0f, 0.0f, 1.0f});
}

// A window taller than any image the device makes (Xvfb allows it) gets no chain, and no
// request the device cannot take, until it is back within the limits.
TEST_F(VulkanSwapChainTest, AWindowBeyondTheDeviceLimitsGetsNoChainUntilItFits) {
    swapChain = queue->createSwapChain({.window = renderWindow,
                                        .format = device->getCapabilities().preferredSwapChainFormat,
                                        .textureCount = 3,
                                        .maxFrameLatency = 1});
    ASSERT_TRUE(swapChain->resize());
    presentColor({0.2f, 0.6f, 1.0f, 1.0f});
    const auto resizeTo = [&](int w, int h) {
        SDL_SetWindowSize(window, w, h);
        bool changed = false;
        for (int attempt = 0; attempt < 50 && !changed; attempt++) {
            pumpEvents();
            changed = swapChain->needsResize();
            if (!changed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return changed;
    };
    // One past the largest texture size is the smallest height the device has to refuse.
    const uint32_t tall = device->getCapabilities().maxTextureSize + 1;
    ASSERT_TRUE(resizeTo(64, int(tall)));
    EXPECT_FALSE(swapChain->resize());
    // A refused resize leaves the need standing, so a caller that polls needsResize tries again
    // later.
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(resizeTo(64, 48));
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getHeight(), 48u);
    presentColor({1.0f, 0.8f, 0.0f, 1.0f});
}

// Without the device feature a chain asked to wait for presents says so and presents without
// present identifiers; its wait returns at once instead of calling an entry point never loaded.
TEST_F(VulkanSwapChainTest, PresentWaitWithoutTheDeviceFeatureIsRefused) {
    if (device->getCapabilities().presentWait) GTEST_SKIP() << "this device can wait for presents";
    // The refusal is printed while the chain is created, so the capture has to enclose that call.
    testing::internal::CaptureStderr();
    swapChain = queue->createSwapChain({.window = renderWindow,
                                        .format = device->getCapabilities().preferredSwapChainFormat,
                                        .textureCount = 3,
                                        .enablePresentWait = true,
                                        .maxFrameLatency = 1});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Present wait refused"), std::string::npos) << err;
    ASSERT_TRUE(swapChain->resize());
    for (int frame = 0; frame < 3; frame++) {
        presentColor({0.5f, 0.5f, 0.5f, 1.0f});
        swapChain->wait();
    }
}

} // namespace
