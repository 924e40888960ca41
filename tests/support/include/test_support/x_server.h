#pragma once
// A private Xvfb for tests that read pixels from the screen: no other test's window can land
// on top of theirs. start points DISPLAY at the new server, so SDL video initialised after it
// opens its windows there; stop (also run by the destructor) ends the server and puts DISPLAY
// back. The server is told to end when the test process dies, so a crash leaves none behind.
#include "test_support/screenshot.h"
#include "test_support/temp_dir.h"

#include <string>
#include <sys/types.h>

namespace test_support {

class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts Xvfb on a free display with a width x height x 24 screen and waits until it
    // accepts connections. False with error filled (and no server left) when any step fails.
    bool start(int width, int height, std::string& error);
    void stop();

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // ":N" while running.
    const std::string& display() const { return display_; }

    // The whole screen of this server. False when import fails or its picture cannot be read.
    bool screenshot(Screenshot& screenshot) const;

private:
    std::string log_text() const;

    TempDir folder_;  // the server's log and screenshots
    pid_t pid_ = -1;
    std::string display_;
    bool display_set_ = false;
    bool had_display_ = false;
    std::string previous_display_;
};

} // namespace test_support
