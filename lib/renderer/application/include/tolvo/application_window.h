#pragma once

// The renderer's view of its host window: an adopted SDL window or one it creates, the chained
// SDL event filter that gives the listener the first look at input, desktop full screen and the
// refresh rate of the display the window is on.

#include "drenn/render_descs.h"

#include <SDL_events.h>
#include <SDL_rect.h>

#include <cstdint>
#include <string>

struct SDL_Window;

namespace Tolvo {

class ApplicationWindow {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // Whether the listener wants to see input at all.
        virtual bool usesWindowFilters() = 0;
        // True when the listener consumed the event.
        virtual bool sdlEventFilter(SDL_Event *event) = 0;
    };

    ApplicationWindow() = default;
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow &) = delete;
    ApplicationWindow &operator=(const ApplicationWindow &) = delete;

    // Adopts the host's window. Input arrives only through SDL (there is no message hook): the
    // window's own SDL window, or SDL's window of id 1 when the handle names none.
    void setup(const drenn::RenderWindow &window, Listener *listener);
    // A resizable 1280 x 720 window centred on the primary display; false when SDL refuses.
    bool create(const std::string &title, Listener *listener);
    // Desktop full screen; leaving it shows the window maximised again when it was before.
    void setFullScreen(bool on);
    // Reads the rate of the window's display; a failed query or an unknown (0) rate keeps the old.
    void detectRefreshRate();
    uint32_t getRefreshRate() const { return refreshRate; }
    // True on the first call and whenever the window's position changed since the last.
    bool detectWindowMoved();
    // Called on every screen update; installs the filter once.
    void installSdlEventFilter();

    // The display rate reported for a mode: doubled for an interlaced mode, and a rate ending in 9
    // (59, 119) rounded up to the next ten.
    static uint32_t normalizedRefreshRate(uint32_t frequency, bool interlaced);

    drenn::RenderWindow window;
    Listener *listener = nullptr;
    uint32_t refreshRate = 0;
    bool fullScreen = false;
    bool wasMaximized = false;
    int32_t lastX = 0x7FFFFFFF;
    int32_t lastY = 0x7FFFFFFF;
    SDL_Window *sdlWindow = nullptr;
    SDL_EventFilter previousFilter = nullptr;
    void *previousFilterData = nullptr;
    bool filterInstalled = false;
    // The windowed rectangle saved when going full screen.
    SDL_Rect savedRect{};

private:
    void chooseInputPath();
    static int eventFilter(void *userData, SDL_Event *event);
    // The window this object created, destroyed with it.
    bool ownsWindow = false;
};

} // namespace Tolvo
