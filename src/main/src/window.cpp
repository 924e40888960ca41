#include "veskiled/window.h"

#include "veskiled/exit_error.h"

#include "vesk/start.h"
#include "veskinput/event_dispatch.h"
#include "veskui/window.h"

#include "platform/thread.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The renderer's own connection, open from the window's creation until the runtime has ended.
Display* renderer_display = nullptr;

int window_width = 1600;
int window_height = 1200;
bool window_size_given = false;

[[noreturn]] void exit_sdl_error(const char* format) {
    char message[1024];
    std::snprintf(message, sizeof(message), format, SDL_GetError());
    exit_error(message);
}

// The game window, and the error handler Xlib had before ours.
Window game_window = 0;
XErrorHandler previous_error_handler = nullptr;

// SDL's connection and the renderer's both notice a server or a window that went away, on two
// threads: only the first ends the process (Xlib's own handlers would run exit on both at once),
// with the save data written and without static destruction under the runtime's running threads.
[[noreturn]] void end_without_window(const std::string& why) {
    static std::atomic<bool> noticed{false};
    if (noticed.exchange(true)) {
        for (;;) pause();  // the first thread ends the process
    }
    std::fprintf(stderr, "%s\n", why.c_str());
    vesk::end_process(1);
}

int on_x_connection_lost(Display* display) {
    end_without_window(std::string("X connection to ") + DisplayString(display) +
                       " broken (explicit kill or server shutdown).");
}

// A window manager's kill destroys the window under the program: every request on it fails.
int on_x_error(Display* display, XErrorEvent* error) {
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) && game_window != 0 &&
        error->resourceid == game_window) {
        end_without_window("The game window was destroyed from outside the program; ending.");
    }
    return previous_error_handler != nullptr ? previous_error_handler(display, error) : 0;
}

// Places a window that was not given a size: in the usable area of the display it opens on, and
// again once the window manager has said how large its frame is.
void fit_to_display(SDL_Window* window) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &usable) != 0) {
        return;
    }
    WindowFrame frame{0, 0, 0, 0};
    if (SDL_GetWindowBordersSize(window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) {
        frame = {0, 0, 0, 0};
    }
    const WindowPlace place = fit_window({usable.x, usable.y, usable.w, usable.h}, frame);
    SDL_SetWindowSize(window, place.width, place.height);
    SDL_SetWindowPosition(window, place.x, place.y);
}

} // namespace

void set_window_size(int width, int height) {
    window_width = width;
    window_height = height;
    window_size_given = true;
}

WindowPlace fit_window(const WindowArea& usable, const WindowFrame& frame) {
    constexpr int preferred_width = 1600, preferred_height = 1200;
    const int room_width = std::max(usable.width - frame.left - frame.right, 4);
    const int room_height = std::max(usable.height - frame.top - frame.bottom, 3);
    int width = preferred_width, height = preferred_height;
    if (width > room_width || height > room_height) {
        // The largest 4:3 size in whole steps of 4 x 3 pixels.
        const int steps = std::min(room_width / 4, room_height / 3);
        width = steps * 4;
        height = steps * 3;
    }
    return {usable.x + frame.left + (room_width - width) / 2, usable.y + frame.top + (room_height - height) / 2,
            width, height};
}

void* create_gfx() {
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER) < 0) {
        exit_sdl_error("Failed to initialize SDL2: %s\n");
    }
    std::printf("SDL Video Driver: %s\n", SDL_GetCurrentVideoDriver());
    std::fflush(stdout);
    return nullptr;
}

zentil::WindowHandle create_window(void*) {
    SDL_Window* window = SDL_CreateWindow("Halvex: Veskiled", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          window_width, window_height,
                                          SDL_WINDOW_RESIZABLE | (window_size_given ? 0 : SDL_WINDOW_HIDDEN));
    if (window == nullptr) {
        exit_sdl_error("Failed to create window: %s\n");
    }
    if (!window_size_given) {
        fit_to_display(window);
        SDL_ShowWindow(window);
        // Shown, the window manager has framed it: its frame may need a smaller size.
        fit_to_display(window);
    }
    veskui::set_window(window);

    zentil::WindowHandle handle;
    handle.window = window;
    handle.thread_id = platform::current_thread_id();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        // The renderer presents from its own thread: on a connection of its own, so that a large
        // image being sent never waits on the event pump's use of SDL's connection.
        XSetIOErrorHandler(on_x_connection_lost);
        game_window = info.info.x11.window;
        previous_error_handler = XSetErrorHandler(on_x_error);
        renderer_display = XOpenDisplay(DisplayString(info.info.x11.display));
        handle.display = renderer_display;
        handle.native_window = info.info.x11.window;
    }
    return handle;
}

void update_gfx(void*) { veskinput::poll_sdl_events(); }

void close_renderer_display() {
    if (renderer_display != nullptr) {
        XCloseDisplay(renderer_display);
        renderer_display = nullptr;
    }
}
