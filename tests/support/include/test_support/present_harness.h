#pragma once
// The renderer's present path in small, for UI tests: an SDL window on an X server of its own
// (so no other test's window covers it in a screenshot), a drenn swap chain on lavapipe with
// the validation layer, and frames recorded as the present thread does
// (begin, bind the swap-chain framebuffer, clear, the UI draw hook, end, submit, wait, present).
// open calls the init hook once the device exists, close the deinit hook before the device goes.
#include "drenn/drenn.h"
#include "test_support/screenshot.h"
#include "test_support/x_server.h"

#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace test_support {

class PresentHarness {
public:
    PresentHarness() = default;
    ~PresentHarness();
    PresentHarness(const PresentHarness&) = delete;
    PresentHarness& operator=(const PresentHarness&) = delete;

    // Starts a private X server whose screen holds the window, initialises SDL video on it and
    // opens a shown window at (x, y); false with error filled when any step fails.
    bool open(int x, int y, int width, int height, std::string& error);
    // One presented frame cleared to clear_color, with the draw hook run over it when set.
    bool present_frame(drenn::RenderColor clear_color);
    void close();

    // Polls screenshots for a few seconds until every probe shows its colour; the window
    // position is added to the probes' coordinates. False with the last colours seen.
    struct Probe {
        int x = 0, y = 0;
        Rgb expected;
    };
    bool wait_for_screen(const std::vector<Probe>& probes, std::string& mismatch, int tolerance = 3);

    // Validation messages since open.
    int validation_messages() const;

    XServer screen;
    SDL_Window* window = nullptr;
    std::unique_ptr<drenn::RenderInterface> render_interface;
    std::unique_ptr<drenn::RenderDevice> device;
    std::unique_ptr<drenn::RenderCommandQueue> queue;
    std::unique_ptr<drenn::RenderCommandList> list;
    std::unique_ptr<drenn::RenderCommandFence> fence;
    std::unique_ptr<drenn::RenderSwapChain> swap_chain;

private:
    std::unique_ptr<drenn::RenderCommandSemaphore> acquired;
    // One per swap-chain image: an image is acquired again only after its present.
    std::vector<std::unique_ptr<drenn::RenderCommandSemaphore>> rendered;
    int validation_baseline = 0;
    bool sdl_started = false;
};

} // namespace test_support
