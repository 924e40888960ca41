#include "platform/message_box.h"

#include <SDL.h>
#include <cstdio>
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
    if (SDL_ShowSimpleMessageBox(sdl_flags(kind), title.c_str(), message.c_str(), nullptr) != 0) {
        // No display: the text still reaches the user on the terminal.
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
    }
}

} // namespace platform
