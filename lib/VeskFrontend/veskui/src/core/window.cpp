/*
 * Holds the game's window in one atomic pointer that any thread may set or read; the size reads as
 * 0 by 0 while none is set.
 */
#include "veskui/window.h"

#include <SDL_video.h>

#include <atomic>

namespace veskui {

namespace {

std::atomic<SDL_Window*> game_window{nullptr};

} // namespace

void set_window(SDL_Window* window) { game_window.store(window); }

SDL_Window* get_window() { return game_window.load(); }

void get_window_size(int* width, int* height) {
    *width = 0;
    *height = 0;
    if (SDL_Window* window = game_window.load()) {
        SDL_GetWindowSizeInPixels(window, width, height);
    }
}

} // namespace veskui
