/*
 * Opens a 320 by 240 window with Vulkan support, and expects SDL to pick the x11 video driver and
 * to report the requested size back unchanged.
 */
#include <SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(WindowEnvironment, SdlWindowOpensOnTheX11Display) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    SDL_Window* window = SDL_CreateWindow("environment", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 240,
                                          SDL_WINDOW_VULKAN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

} // namespace
