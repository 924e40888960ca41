/*
 * Checks the application window against real SDL on a private X server, plus the refresh-rate
 * arithmetic, which needs neither. Tests create a window or adopt one made by SDL, change it, call
 * settle so that the change arrives, and compare the window's own fields with what SDL reports.
 * The event filter is checked by pushing user events: what is still there when polled is set
 * against the codes the listener recorded. SDL's filter is global, so those tests also follow who
 * owns it before, during and after a window's life.
 */
#include "tolvo/application_window.h"

#include "test_support/x_server.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Tolvo::ApplicationWindow;

// A rate ending in nine is a fractional one cut short, such as 59 for 59.94, so one is added; 143
// does not end in nine and stays. Interlaced 30 becomes 60, and 0 passes through as 0.
TEST(ApplicationWindowRate, InterlacedModesDoubleAndRatesEndingInNineRoundUp) {
    struct Case {
        uint32_t frequency;
        bool interlaced;
        uint32_t expected;
    } cases[] = {
        {59, false, 60}, {119, false, 120}, {143, false, 143}, {60, false, 60},
        {30, true, 60},  {0, false, 0},     {144, false, 144}, {29, false, 30},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ApplicationWindow::normalizedRefreshRate(c.frequency, c.interlaced), c.expected)
            << c.frequency << (c.interlaced ? " interlaced" : "");
    }
}

// Consumes user events of one code and counts what it saw.
struct RecordingListener : ApplicationWindow::Listener {
    bool wantsInput = true;
    int consumedCode = 7;
    std::vector<int> seenCodes;
    bool usesWindowFilters() override { return wantsInput; }
    bool sdlEventFilter(SDL_Event *event) override {
        if (event->type != SDL_USEREVENT) {
            return false;
        }
        seenCodes.push_back(event->user.code);
        return event->user.code == consumedCode;
    }
};

// SDL video on a private X server, for one test.
class ApplicationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // SDL connects to the X display while its video part starts, so the server must be up
        // first; TearDown goes in the reverse order for the same reason.
        ASSERT_TRUE(screen.start(1920, 1080, error)) << error;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        screen.stop();
    }
    // Lets the X server and SDL settle a window change.
    static void settle() {
        // Waits about 200 ms, 20 rounds of 10 ms. Pumping is needed as well as waiting, because
        // SDL learns of the server's changes by reading its events.
        for (int i = 0; i < 20; i++) {
            SDL_PumpEvents();
            SDL_Delay(10);
        }
    }
    // SDL runs the filter inside SDL_PushEvent, so a dropped event never reaches the queue and is
    // missing from the result. Polling until the queue is empty also discards window events, so
    // the next call starts fresh.
    static std::vector<int> pushAndPoll(std::initializer_list<int> codes) {
        for (int code : codes) {
            SDL_Event event{};
            event.type = SDL_USEREVENT;
            event.user.code = code;
            SDL_PushEvent(&event);
        }
        std::vector<int> kept;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_USEREVENT) {
                kept.push_back(event.user.code);
            }
        }
        return kept;
    }

    test_support::XServer screen;
};

TEST_F(ApplicationWindowTest, CreatedWindowIsCentredAndReportsItsFirstPositionAsAMove) {
    RecordingListener listener;
    ApplicationWindow window;
    ASSERT_TRUE(window.create("Tolvo", &listener));
    ASSERT_NE(window.sdlWindow, nullptr);
    EXPECT_NE(window.window.display, nullptr);
    EXPECT_NE(window.window.window, 0u);
    int width = 0, height = 0;
    SDL_GetWindowSize(window.sdlWindow, &width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    EXPECT_NE(SDL_GetWindowFlags(window.sdlWindow) & SDL_WINDOW_RESIZABLE, 0u);
    settle();
    int x = 0, y = 0;
    SDL_GetWindowPosition(window.sdlWindow, &x, &y);
    EXPECT_EQ(x, (1920 - 1280) / 2);
    EXPECT_EQ(y, (1080 - 720) / 2);

    // With no earlier position to compare, the first call reports a move and remembers the
    // position; the second finds nothing new.
    EXPECT_TRUE(window.detectWindowMoved());
    EXPECT_FALSE(window.detectWindowMoved());
    SDL_SetWindowPosition(window.sdlWindow, 40, 50);
    settle();
    EXPECT_TRUE(window.detectWindowMoved());
    EXPECT_FALSE(window.detectWindowMoved());
}

TEST_F(ApplicationWindowTest, AnUnknownDisplayRateKeepsTheLastOne) {
    ApplicationWindow window;
    ASSERT_TRUE(window.create("Tolvo", nullptr));
    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window.sdlWindow), &mode), 0);
    // Seeds a rate that must survive if SDL reports 0, its value for an unknown rate; a known rate
    // must replace it.
    window.refreshRate = 75;
    window.detectRefreshRate();
    const uint32_t expected =
        mode.refresh_rate > 0 ? ApplicationWindow::normalizedRefreshRate(uint32_t(mode.refresh_rate), false) : 75;
    EXPECT_EQ(window.getRefreshRate(), expected);
}

TEST_F(ApplicationWindowTest, FullScreenTogglesOnceAndLeavesToThePreviousState) {
    ApplicationWindow window;
    ASSERT_TRUE(window.create("Tolvo", nullptr));
    SDL_ShowWindow(window.sdlWindow);
    settle();
    int width = 0, height = 0;

    for (bool maximizedBefore : {false, true}) {
        SCOPED_TRACE(maximizedBefore ? "maximised" : "windowed");
        if (maximizedBefore) {
            SDL_MaximizeWindow(window.sdlWindow);
            settle();
        }
        const bool wasMaximized = (SDL_GetWindowFlags(window.sdlWindow) & SDL_WINDOW_MAXIMIZED) != 0;
        EXPECT_EQ(wasMaximized, maximizedBefore);
        window.setFullScreen(true);
        settle();
        const uint32_t fullFlags = SDL_GetWindowFlags(window.sdlWindow);
        EXPECT_NE(fullFlags & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
        EXPECT_TRUE(window.fullScreen);
        EXPECT_EQ(window.wasMaximized, wasMaximized);
        // A second request for the same mode changes nothing.
        window.setFullScreen(true);
        settle();
        EXPECT_EQ(SDL_GetWindowFlags(window.sdlWindow), fullFlags);
        // A repeated request must not record the state again: it would be taken from the window
        // already full screen, and leaving could then restore the wrong one.
        EXPECT_EQ(window.wasMaximized, wasMaximized);

        window.setFullScreen(false);
        settle();
        const uint32_t flags = SDL_GetWindowFlags(window.sdlWindow);
        EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
        EXPECT_EQ((flags & SDL_WINDOW_MAXIMIZED) != 0, wasMaximized);
        if (!wasMaximized) {
            SDL_GetWindowSize(window.sdlWindow, &width, &height);
            EXPECT_EQ(width, 1280);
            EXPECT_EQ(height, 720);
        }
        window.setFullScreen(false);
        EXPECT_EQ(SDL_GetWindowFlags(window.sdlWindow), flags);
    }
}

// Returns 0 to drop an event and 1 to keep it, as SDL expects, the reverse of the listener's true
// for consumed. A dropped code 9 is still counted.
int countingFilter(void *userData, SDL_Event *event) {
    if (event->type == SDL_USEREVENT) {
        ++*static_cast<int *>(userData);
    }
    // Drops code 9 events.
    return event->type == SDL_USEREVENT && event->user.code == 9 ? 0 : 1;
}

TEST_F(ApplicationWindowTest, FilterChainsToThePreviousOneAndIsPutBackOnDestruction) {
    int previousCalls = 0;
    SDL_SetEventFilter(countingFilter, &previousCalls);
    RecordingListener listener;
    {
        ApplicationWindow window;
        ASSERT_TRUE(window.create("Tolvo", &listener));
        window.installSdlEventFilter();
        // A second install must not chain the filter to itself, or the listener would see codes
        // more than once.
        window.installSdlEventFilter();
        // The listener drops 7, the previous filter 9, the rest are kept.
        EXPECT_EQ(pushAndPoll({7, 9, 3}), std::vector<int>{3});
        EXPECT_EQ(listener.seenCodes, (std::vector<int>{7, 9, 3}));
        // Code 7 stopped at the listener, so only 9 and 3 got this far.
        EXPECT_EQ(previousCalls, 2);
    }
    SDL_EventFilter filter = nullptr;
    void *data = nullptr;
    ASSERT_TRUE(SDL_GetEventFilter(&filter, &data));
    EXPECT_EQ(filter, &countingFilter);
    EXPECT_EQ(data, &previousCalls);
    EXPECT_EQ(pushAndPoll({7, 9}), std::vector<int>{7});
    // The filter points at a local counter, so it is removed before that goes out of scope.
    SDL_SetEventFilter(nullptr, nullptr);
}

TEST_F(ApplicationWindowTest, AdoptedWindowTakesInputThroughSdlAndALoneFilterKeepsEvents) {
    SDL_Window *host = SDL_CreateWindow("host", 10, 10, 320, 240, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(host, nullptr);
    // The adoption below looks SDL's window up by id 1, which holds only if this is the first
    // window since video started.
    ASSERT_EQ(SDL_GetWindowID(host), 1u);
    RecordingListener listener;
    {
        // A handle without the SDL window finds SDL's window of id 1.
        ApplicationWindow window;
        window.setup({.sdlWindow = nullptr, .display = nullptr, .window = 5}, &listener);
        EXPECT_EQ(window.sdlWindow, host);
        EXPECT_EQ(window.window.window, 5u);
        window.installSdlEventFilter();
        EXPECT_EQ(pushAndPoll({7, 4}), std::vector<int>{4});
    }
    SDL_EventFilter filter = nullptr;
    void *data = nullptr;
    EXPECT_FALSE(SDL_GetEventFilter(&filter, &data));
    {
        // A listener that wants no input gets no filter.
        listener.wantsInput = false;
        ApplicationWindow window;
        window.setup({.sdlWindow = host}, &listener);
        window.installSdlEventFilter();
        EXPECT_FALSE(window.filterInstalled);
        EXPECT_EQ(pushAndPoll({7}), std::vector<int>{7});
    }
    // The adopted window stays the host's.
    EXPECT_EQ(SDL_GetWindowFromID(1), host);
    SDL_DestroyWindow(host);
}

} // namespace
