/*
 * Checks the game window in two ways. The first test opens a real SDL window, so it needs a
 * working video driver, and compares the returned handle with what SDL and veskui report. The
 * second passes plain rectangles to fit_window and compares the resulting placement, without using
 * the window from the first.
 */
#include "veskiled/window.h"

#include "veskui/window.h"

#include "platform/thread.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(GameWindowTest, OpensTheTitledResizableWindowAndHandsOverItsHandles) {
    // Capture has to start before create_gfx, which prints the driver line. The expected text is
    // built afterwards, because SDL has no current driver name until video is initialised.
    testing::internal::CaptureStdout();
    EXPECT_EQ(create_gfx(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("SDL Video Driver: ") + SDL_GetCurrentVideoDriver() + "\n");
    set_window_size(1280, 720);
    const zentil::WindowHandle handle = create_window(nullptr);

    SDL_Window* window = static_cast<SDL_Window*>(handle.window);
    // A fatal check, since the SDL calls below need a real window.
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(veskui::get_window(), window);
    EXPECT_EQ(handle.thread_id, platform::current_thread_id());
    EXPECT_NE(handle.display, nullptr);
    EXPECT_NE(handle.native_window, 0ul);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Halvex: Veskiled");
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);
    int width = 0, height = 0;
    veskui::get_window_size(&width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
}

// Without --window: the largest 4:3 window up to 1600x1200 whose frame fits the usable area,
// centred there (the title bar on screen).
TEST(GameWindowTest, FitsTheUsableAreaOfTheDisplayWithItsFrame) {
    struct Case {
        const char* name;
        WindowArea usable;
        // The first value is the top edge: 37 there moves the expected y to 37. Left over width is
        // halved, so x is 1 + (1918 - 1388) / 2 = 266.
        WindowFrame frame;
        WindowPlace expected;
    };
    const Case cases[] = {
        {"room for 1600x1200", {0, 0, 2560, 1440}, {0, 0, 0, 0}, {480, 120, 1600, 1200}},
        {"exactly 1600x1200", {0, 0, 1600, 1200}, {0, 0, 0, 0}, {0, 0, 1600, 1200}},
        {"1920x1080, no frame", {0, 0, 1920, 1080}, {0, 0, 0, 0}, {240, 0, 1440, 1080}},
        // Room 1918x1042: 347 steps of 4x3 is 1388x1041.
        {"1920x1080 with a title bar", {0, 0, 1920, 1080}, {37, 1, 1, 1}, {266, 37, 1388, 1041}},
        // A panel at the top: the area starts below it. Room 1048 high: 349 steps, 1396x1047.
        {"below a panel", {0, 32, 1920, 1048}, {0, 0, 0, 0}, {262, 32, 1396, 1047}},
        {"a second display", {1920, 0, 1280, 1024}, {0, 0, 0, 0}, {1920, 32, 1280, 960}},
        {"a frame larger than 1600x1200 leaves room for", {0, 0, 1600, 1200}, {30, 0, 0, 0}, {20, 30, 1560, 1170}},
    };
    for (const Case& c : cases) {
        // Names the failing row, as EXPECT failures don't stop the loop.
        SCOPED_TRACE(c.name);
        const WindowPlace place = fit_window(c.usable, c.frame);
        EXPECT_EQ(place.x, c.expected.x);
        EXPECT_EQ(place.y, c.expected.y);
        EXPECT_EQ(place.width, c.expected.width);
        EXPECT_EQ(place.height, c.expected.height);
    }
}

} // namespace
