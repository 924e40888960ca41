/*
 * Checks that two X servers stay separate, that DISPLAY is handed over and given back, that a
 * failed start changes nothing, and that a server dies with the process that started it. The tests
 * start real servers and take real screenshots. Drawing and process exit show up with a delay, so
 * helpers poll for them a limited number of times.
 */
#include "test_support/x_server.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines None.
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using test_support::Rgb;
using test_support::Screenshot;
using test_support::XServer;

// The marker keeps an unset variable distinct from an empty one in comparisons.
std::string display_variable() {
    const char* value = std::getenv("DISPLAY");
    return value != nullptr ? value : "(unset)";
}

// Gone or a zombie nobody reaped yet.
bool process_ended(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // The file begins with the pid, the name in parentheses and a state letter. Splitting on
    // spaces works because the name Xvfb contains none.
    std::string id, name, state;
    if (!(stat >> id >> name >> state)) return true;
    return state == "Z";
}

bool wait_until_ended(long pid) {
    // 500 pauses of 20 ms give the process about 10 seconds.
    for (int attempt = 0; attempt < 500; attempt++) {
        if (process_ended(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Polls until the pixel has the colour; the last colour seen otherwise.
bool wait_for_pixel(const XServer& server, int x, int y, Rgb expected, Rgb& seen) {
    for (int attempt = 0; attempt < 50; attempt++) {
        Screenshot shot;
        // A failed screenshot is just another attempt, and seen keeps the colour from the last
        // good one.
        if (server.screenshot(shot)) {
            seen = shot.at(x, y);
            if (test_support::near(seen, expected)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(XServerTest, AWindowOpenedThroughDisplayShowsOnlyInThatServersScreenshot) {
    const std::string outer = display_variable();
    // Destroyed in reverse order, so DISPLAY unwinds correctly even when an assertion leaves the
    // test early.
    XServer first, second;
    std::string error;
    ASSERT_TRUE(first.start(200, 150, error)) << error;
    EXPECT_EQ(display_variable(), first.display());
    ASSERT_TRUE(second.start(120, 90, error)) << error;
    EXPECT_NE(first.display(), second.display());
    EXPECT_EQ(display_variable(), second.display());

    // A plain client finds the newest server through DISPLAY.
    Display* connection = XOpenDisplay(nullptr);
    ASSERT_NE(connection, nullptr);
    const int screen = DefaultScreen(connection);
    XColor red = {};
    red.red = 0xffff;
    red.flags = DoRed | DoGreen | DoBlue;
    ASSERT_NE(XAllocColor(connection, DefaultColormap(connection, screen), &red), 0);
    const Window window =
        XCreateSimpleWindow(connection, RootWindow(connection, screen), 10, 10, 50, 40, 0, 0, red.pixel);
    XMapWindow(connection, window);
    // Xlib only queues requests; the sync makes the server process the mapping before the pixels
    // are polled.
    XSync(connection, False);

    Rgb seen;
    // The window covers x 10 to 59 and y 10 to 49, so (30, 30) lies inside it, while (100, 80)
    // below falls on the bare root window.
    EXPECT_TRUE(wait_for_pixel(second, 30, 30, {255, 0, 0}, seen)) << seen.r << " " << seen.g << " " << seen.b;
    Screenshot shot;
    ASSERT_TRUE(second.screenshot(shot));
    EXPECT_EQ(shot.width, 120);
    EXPECT_EQ(shot.height, 90);
    EXPECT_TRUE(test_support::near(shot.at(100, 80), {0, 0, 0}));
    ASSERT_TRUE(first.screenshot(shot));
    EXPECT_EQ(shot.width, 200);
    EXPECT_EQ(shot.height, 150);
    EXPECT_FALSE(test_support::near(shot.at(30, 30), {255, 0, 0}));
    // Closed while its server still runs, because Xlib by default ends the process on a broken
    // connection.
    XCloseDisplay(connection);

    // Stopping ends each server and hands DISPLAY back in turn.
    const long second_pid = second.pid();
    second.stop();
    EXPECT_FALSE(second.running());
    // No polling needed here: stop has already reaped its child.
    EXPECT_TRUE(process_ended(second_pid));
    EXPECT_EQ(display_variable(), first.display());
    EXPECT_FALSE(second.screenshot(shot));
    first.stop();
    EXPECT_EQ(display_variable(), outer);
}

TEST(XServerTest, AServerThatCannotStartLeavesDisplayAlone) {
    const std::string outer = display_variable();
    const std::string path = std::getenv("PATH");
    // Xvfb cannot be found here, so exec fails in the child and start sees the pipe close without
    // a number.
    setenv("PATH", "/nonexistent", 1);
    XServer server;
    std::string error;
    const bool started = server.start(64, 64, error);
    // Restored before any check, so later tests can find their programs again.
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(started);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(server.running());
    EXPECT_EQ(display_variable(), outer);
}

// A test process killed outright, with no destructor run, takes its server with it.
TEST(XServerTest, TheServerEndsWhenTheTestProcessDies) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        XServer server;
        std::string error;
        // If the start fails nothing is written, and the parent reads end of file instead of a
        // pid.
        if (server.start(64, 64, error)) {
            const long pid = server.pid();
            if (write(fds[1], &pid, sizeof pid) != sizeof pid) _exit(1);
        }
        // SIGKILL runs no destructors, which leaves the parent-death signal set in start as the
        // only thing that can end the server.
        raise(SIGKILL);
    }
    // Otherwise the read would block forever when the child dies without writing.
    close(fds[1]);
    long pid = 0;
    const ssize_t got = read(fds[0], &pid, sizeof pid);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Confirms that the child died by a signal and did not leave through _exit after a failed
    // write.
    EXPECT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(got, ssize_t(sizeof pid)) << "the killed process started no server";
    // The server is a grandchild that this process cannot wait for, so its end is polled through
    // /proc.
    EXPECT_TRUE(wait_until_ended(pid)) << "Xvfb " << pid << " outlived its test";
}

} // namespace
