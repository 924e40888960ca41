#pragma once
// The game window: created by the program entry, kept here for the UI and the game layer.
struct SDL_Window;

namespace veskui {

// Kept for the process; the program entry stores it once it has created the window.
void set_window(SDL_Window* window);
SDL_Window* get_window();
// The window's size in pixels; 0 x 0 while there is no window.
void get_window_size(int* width, int* height);

} // namespace veskui
