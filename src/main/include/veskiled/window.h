#pragma once
// SDL start-up, the game window and the event pump, as the runtime's gfx callbacks.
#include "zentil/window_handle.h"

// The size create_window opens the window at, as --window asks it. Without it the window is
// fitted to the display (fit_window).
void set_window_size(int width, int height);

struct WindowPlace {
    int x, y, width, height;
};
struct WindowArea {
    int x, y, width, height;
};
struct WindowFrame {
    int top, left, bottom, right;  // what the window manager's frame adds on each side
};
// The window without a size from the command line: 1600x1200 where the usable area holds it
// with its frame, else the largest 4:3 size that does; centred in the area with its frame.
WindowPlace fit_window(const WindowArea& usable, const WindowFrame& frame);

void* create_gfx();
zentil::WindowHandle create_window(void* gfx_data);
void update_gfx(void* gfx_data);
// Once the runtime has ended: the connection create_window opened for the renderer.
void close_renderer_display();
