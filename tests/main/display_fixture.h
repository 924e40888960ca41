#pragma once
// A game window of a chosen size, made with SDL's offscreen video driver, and the graphics
// settings' aspect-ratio option, as the game layer reads them.
#include "veskui/window.h"
#include "zentil/graphics_config.h"

#include <SDL.h>

#include <cstdlib>

namespace game_test {

constexpr uint32_t aspect_original = 0;
constexpr uint32_t aspect_expand = 1;

class Display {
public:
    Display(int width, int height, uint32_t ar_option) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        window_ = SDL_CreateWindow("test", 0, 0, width, height, SDL_WINDOW_HIDDEN);
        veskui::set_window(window_);
        zentil::renderer::GraphicsConfig config;
        config.ar_option = ar_option;
        zentil::renderer::set_graphics_config(config);
    }
    ~Display() {
        veskui::set_window(nullptr);
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

private:
    SDL_Window* window_;
};

} // namespace game_test
