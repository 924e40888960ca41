#include "platform/message_box.h"

#include "platform/process.h"

#include <SDL.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {
std::mutex sink_mutex;
MessageBoxSink sink;

Uint32 sdl_flags(MessageBoxKind kind) {
    switch (kind) {
    case MessageBoxKind::Error: return SDL_MESSAGEBOX_ERROR;
    case MessageBoxKind::Warning: return SDL_MESSAGEBOX_WARNING;
    case MessageBoxKind::Information: return SDL_MESSAGEBOX_INFORMATION;
    }
    return SDL_MESSAGEBOX_ERROR;
}

const char* zenity_kind(MessageBoxKind kind) {
    switch (kind) {
    case MessageBoxKind::Error: return "--error";
    case MessageBoxKind::Warning: return "--warning";
    case MessageBoxKind::Information: return "--info";
    }
    return "--error";
}

bool has_display() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The desktop's own dialog, as the file dialogs are. zenity ends with 0 for OK and 1 when the
// box is closed; anything else (or no zenity) means no box was shown. SDL would pick zenity or
// draw a box of its own depending on its build and the session; choosing here keeps the box the
// same on every machine.
// The zenity box the main thread waits on, for the signal handler below.
volatile sig_atomic_t main_thread_box = 0;

bool show_zenity_box(MessageBoxKind kind, const std::string& title, const std::string& message, bool main_thread) {
    if (!has_display()) return false;
    const ProcessResult result = run_process(
        {"zenity", zenity_kind(kind), "--title=" + title, "--text=" + message, "--no-markup"},
        [main_thread](pid_t box) {
            if (main_thread) main_thread_box = box;
        });
    if (main_thread) main_thread_box = 0;
    return result.started && (result.exit_code == 0 || result.exit_code == 1);
}

// Takes the box down with the program, then ends the program as the signal does by default.
void end_with_box(int signal_number) {
    if (main_thread_box > 0) kill(main_thread_box, SIGTERM);
    raise(signal_number);  // the handler reset itself: delivered on return, with the default action
}

// While the main thread shows a box, no event loop runs to turn SIGTERM or SIGINT into a quit
// (SDL's handlers only queue an event), so those signals end the program as they would any
// other: a logout or a kill must not leave it waiting on a box nobody sees.
class DefaultQuitSignals {
public:
    DefaultQuitSignals() : active_(syscall(SYS_gettid) == getpid()) {
        if (!active_) return;
        struct sigaction fallback{};
        fallback.sa_handler = end_with_box;
        fallback.sa_flags = SA_RESETHAND;
        sigemptyset(&fallback.sa_mask);
        sigaction(SIGTERM, &fallback, &term_);
        sigaction(SIGINT, &fallback, &interrupt_);
    }
    bool on_main_thread() const { return active_; }
    ~DefaultQuitSignals() {
        if (!active_) return;
        sigaction(SIGTERM, &term_, nullptr);
        sigaction(SIGINT, &interrupt_, nullptr);
    }
    DefaultQuitSignals(const DefaultQuitSignals&) = delete;
    DefaultQuitSignals& operator=(const DefaultQuitSignals&) = delete;

private:
    bool active_;
    struct sigaction term_ {}, interrupt_{};
};
} // namespace

void set_message_box_sink(MessageBoxSink new_sink) {
    std::lock_guard lock(sink_mutex);
    sink = std::move(new_sink);
}

void show_message_box(MessageBoxKind kind, const std::string& title, const std::string& message) {
    MessageBoxSink current;
    {
        std::lock_guard lock(sink_mutex);
        current = sink;
    }
    if (current) {
        current(kind, title, message);
        return;
    }
    const DefaultQuitSignals quit_signals;
    if (show_zenity_box(kind, title, message, quit_signals.on_main_thread())) return;
    if (SDL_ShowSimpleMessageBox(sdl_flags(kind), title.c_str(), message.c_str(), nullptr) != 0) {
        // No display: the text still reaches the user on the terminal.
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
    }
}

} // namespace platform
