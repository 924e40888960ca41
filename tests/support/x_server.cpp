/*
 * Runs a private Xvfb server as a child process, points DISPLAY at it and captures its root
 * window. Starting forks the server, reads its display number from a pipe, checks that it accepts
 * a connection and only then changes DISPLAY; stopping ends the child and puts the saved value
 * back. DISPLAY belongs to the whole process, so servers that overlap must be stopped in the
 * reverse order of their start.
 */
#include "test_support/x_server.h"

#include "platform/process.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Sanitizer builds on a busy machine start slowly.
constexpr std::chrono::seconds start_timeout{30};
// stop can spend this twice, once after SIGTERM and again after SIGKILL.
constexpr std::chrono::seconds stop_timeout{5};

// The descriptor Xvfb writes its display number to.
constexpr int display_fd = 3;

// Reads one line from fd until the deadline; false on end of file, error or time-out.
bool read_line(int fd, Clock::time_point deadline, std::string& line) {
    for (;;) {
        // Recomputed on every pass, so bytes that trickle in cannot stretch the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd entry = {fd, POLLIN, 0};
        const int ready = poll(&entry, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
}

// Waits for the child to end until the deadline; true once reaped.
bool reap(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // Errors other than EINTR, such as ECHILD for a child already reaped, also count as ended,
        // since waiting longer would not help.
        if (done == pid || (done < 0 && errno != EINTR)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

XServer::~XServer() { stop(); }

bool XServer::start(int width, int height, std::string& error) {
    // Ends an earlier server first, which also restores DISPLAY before its value is saved again
    // below.
    stop();
    const std::string log_path = (folder_ / "xvfb.log").string();
    const std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(display_fd), "-screen", "0",
                                           std::to_string(width) + "x" + std::to_string(height) + "x24",
                                           "-noreset", "-nolisten", "tcp"};
    // Built before the fork because the child must not allocate. The pointers borrow from args,
    // which therefore has to stay alive and unchanged.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps both pipe ends from leaking into executed programs; the child makes an
    // exception for display_fd alone.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe2: ") + std::strerror(errno);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls until exec. The server ends with this process.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would come; a changed parent pid
        // reveals that.
        if (getppid() != parent) _exit(126);
        // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
        // cleared by hand. A real duplicate starts without it.
        if (fds[1] == display_fd) {
            fcntl(display_fd, F_SETFD, 0);
        } else if (dup2(fds[1], display_fd) < 0) {
            _exit(126);
        }
        const int null_fd = open("/dev/null", O_RDWR);
        const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null_fd < 0 || log_fd < 0) _exit(126);
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(log_fd, STDERR_FILENO);
        execvp(argv[0], argv.data());
        // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies early gives end of file, so read_line
    // fails at once instead of after 30 seconds.
    close(fds[1]);
    // From here on stop can end the child, so the failure paths below call it.
    pid_ = pid;

    const Clock::time_point deadline = Clock::now() + start_timeout;
    std::string number;
    const bool told = read_line(fds[0], deadline, number);
    close(fds[0]);
    if (!told || number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        error = "Xvfb gave no display number: " + log_text();
        stop();
        return false;
    }
    display_ = ":" + number;

    // It reports the number once it listens; a first connection proves it answers.
    Display* connection = nullptr;
    // Shares the deadline with the read above, so both steps together get one start_timeout.
    while ((connection = XOpenDisplay(display_.c_str())) == nullptr && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (connection == nullptr) {
        error = "Xvfb on " + display_ + " accepts no connection: " + log_text();
        stop();
        return false;
    }
    XCloseDisplay(connection);

    if (const char* previous = std::getenv("DISPLAY")) {
        had_display_ = true;
        previous_display_ = previous;
    }
    setenv("DISPLAY", display_.c_str(), 1);
    display_set_ = true;
    return true;
}

void XServer::stop() {
    // Makes a repeated call harmless, as when the destructor follows an explicit stop.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!reap(pid_, Clock::now() + stop_timeout)) {
        kill(pid_, SIGKILL);
        reap(pid_, Clock::now() + stop_timeout);
    }
    pid_ = -1;
    // A server that failed before taking over DISPLAY must not touch it.
    if (display_set_) {
        if (had_display_) {
            setenv("DISPLAY", previous_display_.c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }
    display_.clear();
    display_set_ = false;
    had_display_ = false;
    previous_display_.clear();
}

// Each call overwrites the same file. The depth of 8 yields the maximum value of 255 that read_ppm
// insists on.
bool XServer::screenshot(Screenshot& screenshot) const {
    if (!running()) return false;
    const std::string path = (folder_ / "screen.ppm").string();
    const platform::ProcessResult result =
        platform::run_process({"import", "-display", display_, "-window", "root", "-depth", "8", path});
    return result.started && result.exit_code == 0 && read_ppm(path, screenshot);
}

// Each start truncates the log, so this is the output of the latest server.
std::string XServer::log_text() const {
    std::ifstream file(folder_ / "xvfb.log");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace test_support
