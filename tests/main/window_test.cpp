#include "veskiled/window.h"

#include "veskui/window.h"

#include "platform/thread.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(GameWindowTest, OpensTheTitledResizableWindowAndHandsOverItsHandles) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(create_gfx(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("SDL Video Driver: ") + SDL_GetCurrentVideoDriver() + "\n");
    set_window_size(1280, 720);
    const zentil::WindowHandle handle = create_window(nullptr);

    SDL_Window* window = static_cast<SDL_Window*>(handle.window);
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

} // namespace
