#pragma once
// SDL start-up, the game window and the event pump, as the runtime's gfx callbacks.
#include "zentil/window_handle.h"

// The size create_window opens the window at (1600x1200 unless --window said otherwise).
void set_window_size(int width, int height);

void* create_gfx();
zentil::WindowHandle create_window(void* gfx_data);
void update_gfx(void* gfx_data);
// Once the runtime has ended: the connection create_window opened for the renderer.
void close_renderer_display();
