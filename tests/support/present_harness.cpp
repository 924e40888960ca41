/*
 * Shows frames in a window on a private X server through a lavapipe swap chain, then checks pixels
 * of the real screen. open builds the parts in order of need: server, SDL video, window, Vulkan
 * device, swap chain, init hook. present_frame clears one swap chain texture, lets the draw hook
 * add to it and presents it; wait_for_screen then takes screenshots until the probes match. close
 * tears everything down from the hook back to the server and accepts a partly built harness, so
 * open just returns false when a step fails.
 */
#include "test_support/present_harness.h"

#include "test_support/vulkan_harness.h"
#include "tolvo/render_hooks.h"

#include "drenn/render_interface_factory.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <thread>

namespace test_support {

using namespace drenn;

PresentHarness::~PresentHarness() { close(); }

// The screen is sized to hold the window at its offset: x = 100 and width = 640 ask for 804 pixels
// across.
bool PresentHarness::open(int x, int y, int width, int height, std::string& error) {
    // SDL picks its display when video starts, so a subsystem already running would open the
    // window on the old one.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        error = "SDL video already runs on another display";
        return false;
    }
    // A margin right and below keeps the window whole wherever the server places its frame.
    if (!screen.start(x + width + 64, y + height + 64, error)) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("SDL_InitSubSystem: ") + SDL_GetError();
        return false;
    }
    // Set only once the subsystem has started, so close never quits one that this harness did not
    // start.
    sdl_started = true;
    window = SDL_CreateWindow("present harness", x, y, width, height, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        error = std::string("SDL_CreateWindow: ") + SDL_GetError();
        return false;
    }
    SDL_SysWMinfo info;
    // SDL requires the caller's version in the struct before it fills in the rest.
    SDL_VERSION(&info.version);
    // The swap chain below takes its handles from the x11 member of a union, which holds them only
    // for this subsystem.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        error = "the window is not an X11 window";
        return false;
    }

    use_lavapipe_with_validation();
    const VkDebugUtilsMessengerCreateInfoEXT messenger_info = validation_messenger_info();
    // The log is shared by the whole process. Read before the instance exists, the baseline leaves
    // out earlier tests but keeps messages from creation: 3 here and 5 later means 2 belong to
    // this harness.
    validation_baseline = validation_log().count.load();
    render_interface =
        CreateVulkanInterface({.validationLayer = true, .vulkanDebugMessengerCreateInfo = &messenger_info});
    if (render_interface == nullptr) {
        error = "no Vulkan interface";
        return false;
    }
    device = render_interface->createDevice();
    if (device == nullptr) {
        error = "no Vulkan device";
        return false;
    }
    queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    list = queue->createCommandList();
    fence = device->createCommandFence();
    acquired = device->createCommandSemaphore();
    const RenderWindow render_window = {
        .sdlWindow = window, .display = info.info.x11.display, .window = info.info.x11.window};
    swap_chain = queue->createSwapChain({.window = render_window,
                                         .format = device->getCapabilities().preferredSwapChainFormat,
                                         .textureCount = 2,
                                         .maxFrameLatency = 1});
    if (swap_chain == nullptr || !swap_chain->resize()) {
        error = "the swap chain could not be made";
        return false;
    }
    // The hook is optional and gets plain pointers; the harness keeps ownership.
    if (Tolvo::RenderHookInit init = Tolvo::get_render_hook_init()) {
        init(render_interface.get(), device.get());
    }
    return true;
}

// Runs one frame from acquire to present and waits for its fence before returning, so the next
// call can reuse the single command list and the acquired semaphore.
bool PresentHarness::present_frame(RenderColor clear_color) {
    SDL_PumpEvents();
    if (swap_chain->needsResize() && !swap_chain->resize()) return false;
    while (rendered.size() < swap_chain->getTextureCount()) rendered.push_back(device->createCommandSemaphore());

    uint32_t index = 0;
    if (!swap_chain->acquireTexture(acquired.get(), &index)) return false;
    RenderTexture* texture = swap_chain->getTexture(index);
    const RenderTexture* attachments[] = {texture};
    // Local to the frame, it is destroyed only after the fence wait below, when the submitted work
    // no longer uses it.
    std::unique_ptr<RenderFramebuffer> framebuffer =
        device->createFramebuffer({.colorAttachments = attachments, .colorAttachmentsCount = 1});

    list->begin();
    const RenderTextureBarrier to_color = {texture, RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &to_color, 1);
    list->setFramebuffer(framebuffer.get());
    list->clearColor(0, clear_color);
    // The hook records after the clear with the framebuffer bound, so its output lands on top of
    // the clear colour.
    if (Tolvo::RenderHookDraw draw = Tolvo::get_render_hook_draw()) {
        draw(list.get(), framebuffer.get());
    }
    const RenderTextureBarrier to_present = {texture, RenderTextureLayout::PRESENT};
    list->barriers(RenderBarrierStage::NONE, nullptr, 0, &to_present, 1);
    list->end();

    const RenderCommandList* lists[] = {list.get()};
    RenderCommandSemaphore* waits[] = {acquired.get()};
    // Signalled by the submission and waited on by present. The fence does not cover that second
    // wait, hence one semaphore for each texture instead of one for all.
    RenderCommandSemaphore* signals[] = {rendered[index].get()};
    queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
    // The result is kept rather than returned at once, so the fence is waited for even when
    // presenting fails.
    const bool presented = swap_chain->present(index, signals, 1);
    queue->waitForCommandFence(fence.get());
    return presented;
}

void PresentHarness::close() {
    if (device != nullptr) {
        // The hook must let go of its resources while the device still exists.
        if (Tolvo::RenderHookDeinit deinit = Tolvo::get_render_hook_deinit()) {
            deinit();
        }
        // A submission after the presents retires their semaphore waits before the semaphores go.
        list->begin();
        list->end();
        const RenderCommandList* lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    }
    // Objects made from the device go before it, the interface goes last of the Vulkan objects,
    // and the swap chain goes before the window it presents to.
    rendered.clear();
    acquired.reset();
    swap_chain.reset();
    fence.reset();
    list.reset();
    queue.reset();
    device.reset();
    render_interface.reset();
    if (window != nullptr) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    if (sdl_started) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        sdl_started = false;
    }
    screen.stop();
}

// Makes up to 30 attempts 100 ms apart, about three seconds plus the time for screenshots. On
// failure mismatch describes the last attempt only.
bool PresentHarness::wait_for_screen(const std::vector<Probe>& probes, std::string& mismatch, int tolerance) {
    int wx = 0, wy = 0;
    for (int attempt = 0; attempt < 30; attempt++) {
        SDL_RaiseWindow(window);
        SDL_PumpEvents();
        // Read again on each attempt because the window can move. Probes are relative to it: with
        // the window at (100, 50), probe (10, 20) reads screen pixel (110, 70).
        SDL_GetWindowPosition(window, &wx, &wy);
        Screenshot shot;
        if (screen.screenshot(shot)) {
            mismatch.clear();
            for (const Probe& probe : probes) {
                const Rgb seen = shot.at(wx + probe.x, wy + probe.y);
                if (!near(seen, probe.expected, tolerance)) {
                    mismatch += "(" + std::to_string(probe.x) + ", " + std::to_string(probe.y) + ") is " +
                                std::to_string(seen.r) + " " + std::to_string(seen.g) + " " + std::to_string(seen.b) +
                                ", expected " + std::to_string(probe.expected.r) + " " +
                                std::to_string(probe.expected.g) + " " + std::to_string(probe.expected.b) + "; ";
                }
            }
            if (mismatch.empty()) return true;
        } else {
            mismatch = "no screenshot";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

int PresentHarness::validation_messages() const { return validation_log().count.load() - validation_baseline; }

} // namespace test_support
