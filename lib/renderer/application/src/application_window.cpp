/*
 * Wraps an SDL window that is either supplied by the host or created here, and passes its events
 * to a listener. Both setup and create store the listener and the window; installSdlEventFilter
 * does nothing until that has happened. From then on SDL calls eventFilter, which asks the
 * listener first and then the filter that was there before. Full-screen switching, refresh rate
 * and movement checks all work on the same sdlWindow and do nothing useful without one.
 */
#include "tolvo/application_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

namespace Tolvo {

namespace {

drenn::RenderWindow renderWindowOf(SDL_Window *sdlWindow) {
    drenn::RenderWindow result;
    result.sdlWindow = sdlWindow;
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the structure the caller was built with, so
    // it must be filled in before the query.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdlWindow, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        result.display = info.info.x11.display;
        result.window = info.info.x11.window;
    }
    return result;
}

} // namespace

ApplicationWindow::~ApplicationWindow() {
    // No filter may keep referring to this window.
    if (filterInstalled) {
        // Done before the window is destroyed, so that events sent during destruction no longer
        // reach this object. A null previousFilter simply removes the filter.
        SDL_SetEventFilter(previousFilter, previousFilterData);
    }
    if (ownsWindow) {
        SDL_DestroyWindow(sdlWindow);
    }
}

void ApplicationWindow::chooseInputPath() {
    if (listener == nullptr || !listener->usesWindowFilters() || sdlWindow != nullptr) {
        return;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        // SDL numbers its windows from 1, so this finds the first one it created. ownsWindow is
        // not set, which leaves destroying it to its creator.
        sdlWindow = SDL_GetWindowFromID(1);
    }
}

void ApplicationWindow::setup(const drenn::RenderWindow &hostWindow, Listener *windowListener) {
    listener = windowListener;
    window = hostWindow;
    sdlWindow = static_cast<SDL_Window *>(hostWindow.sdlWindow);
    // Must come last, since it reads the listener and keeps any window the host has supplied.
    chooseInputPath();
}

bool ApplicationWindow::create(const std::string &title, Listener *windowListener) {
    constexpr int Width = 1280;
    constexpr int Height = 720;
    int left = SDL_WINDOWPOS_CENTERED;
    int top = SDL_WINDOWPOS_CENTERED;
    SDL_Rect screen;
    if (SDL_GetDisplayBounds(0, &screen) == 0) {
        // Adding the screen's origin matters when display 0 does not start at 0. A 1920 by 1080
        // screen at the origin gives 320 and 180. If the query fails, SDL centres the window
        // itself.
        left = screen.x + (screen.w - Width) / 2;
        top = screen.y + (screen.h - Height) / 2;
    }
    SDL_Window *created = SDL_CreateWindow(title.c_str(), left, top, Width, Height, SDL_WINDOW_RESIZABLE);
    if (created == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    sdlWindow = created;
    ownsWindow = true;
    window = renderWindowOf(created);
    listener = windowListener;
    chooseInputPath();
    return true;
}

// SDL holds a single filter, so the current one is saved for eventFilter to call and for the
// destructor to put back. The filterInstalled check keeps a second call from saving our own filter
// as the previous one, which would make eventFilter call itself without end.
void ApplicationWindow::installSdlEventFilter() {
    if (listener == nullptr || filterInstalled || sdlWindow == nullptr || !listener->usesWindowFilters()) {
        return;
    }
    if (SDL_GetEventFilter(&previousFilter, &previousFilterData) == SDL_FALSE) {
        previousFilter = nullptr;
        previousFilterData = nullptr;
    }
    SDL_SetEventFilter(&ApplicationWindow::eventFilter, this);
    filterInstalled = true;
}

// Returning 0 drops the event and 1 lets it into the queue. SDL may call this on whichever thread
// adds the event, so the listener must cope with that.
int ApplicationWindow::eventFilter(void *userData, SDL_Event *event) {
    auto *self = static_cast<ApplicationWindow *>(userData);
    if (self->listener->sdlEventFilter(event)) {
        return 0;
    }
    return self->previousFilter != nullptr ? self->previousFilter(self->previousFilterData, event) : 1;
}

void ApplicationWindow::setFullScreen(bool on) {
    if (on == fullScreen || sdlWindow == nullptr) {
        return;
    }
    if (on) {
        // The state and geometry are read before the switch, because afterwards SDL would report
        // those of the full-screen window.
        wasMaximized = (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_MAXIMIZED) != 0;
        SDL_GetWindowPosition(sdlWindow, &savedRect.x, &savedRect.y);
        SDL_GetWindowSize(sdlWindow, &savedRect.w, &savedRect.h);
        SDL_SetWindowFullscreen(sdlWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_SetWindowFullscreen(sdlWindow, 0);
        if (wasMaximized) {
            SDL_MaximizeWindow(sdlWindow);
        } else {
            // Without a window manager nothing else puts the window back.
            SDL_RestoreWindow(sdlWindow);
            SDL_SetWindowSize(sdlWindow, savedRect.w, savedRect.h);
            SDL_SetWindowPosition(sdlWindow, savedRect.x, savedRect.y);
        }
    }
    fullScreen = on;
}

// Doubles interlaced rates first, then rounds a rate ending in 9 up to the next ten: 59 becomes 60
// and 119 becomes 120, while 144 stays as it is.
uint32_t ApplicationWindow::normalizedRefreshRate(uint32_t frequency, bool interlaced) {
    uint32_t rate = interlaced ? frequency * 2 : frequency;
    if (rate % 10 == 9) {
        rate++;
    }
    return rate;
}

// On failure, or when the rate is unknown, refreshRate keeps its earlier value.
void ApplicationWindow::detectRefreshRate() {
    const int display = sdlWindow != nullptr ? SDL_GetWindowDisplayIndex(sdlWindow) : -1;
    if (display < 0) {
        std::fprintf(stderr, "GetMonitorInfo failed.\n");
        return;
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        std::fprintf(stderr, "EnumDisplaySettings failed.\n");
        return;
    }
    // SDL reports progressive rates; a display that does not know its rate says 0.
    if (mode.refresh_rate > 0) {
        refreshRate = normalizedRefreshRate(uint32_t(mode.refresh_rate), false);
    }
}

// Each change of position is reported to one call only, because the new position is stored at
// once. A second caller would miss it.
bool ApplicationWindow::detectWindowMoved() {
    if (sdlWindow == nullptr) {
        return false;
    }
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(sdlWindow, &x, &y);
    if (x == lastX && y == lastY) {
        return false;
    }
    lastX = x;
    lastY = y;
    return true;
}

} // namespace Tolvo
