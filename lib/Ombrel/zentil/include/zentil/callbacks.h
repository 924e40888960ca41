#pragma once
// Callback groups through which the console services reach the host program. Each member is a
// plain function pointer; a null pointer means the host does not provide that callback.
#include "zentil/window_handle.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct OSThread;
struct OSTask;

namespace zentil {

// The runtime core's RSP task runner.
struct RspCallbacks {
    void (*init)() = nullptr;
    bool (*run_task)(uint8_t* rdram, const OSTask* task) = nullptr;
};

struct AudioCallbacks {
    void (*queue_samples)(const int16_t* samples, size_t count) = nullptr;
    size_t (*get_frames_remaining)() = nullptr;
    void (*set_frequency)(uint32_t hz) = nullptr;
};

enum class Device : uint32_t {
    None = 0,       // nothing connected
    Controller = 1, // a standard controller
};
enum class Pak : uint32_t {
    None = 0,
    RumblePak = 1,
};
struct ConnectedDeviceInfo {
    Device connected_device = Device::None;
    Pak connected_pak = Pak::None;
};

struct InputCallbacks {
    void (*poll_input)() = nullptr;
    // Buttons in the console's bit layout, stick x and y in -1..1.
    bool (*get_n64_input)(int controller, uint16_t* buttons, float* x, float* y) = nullptr;
    void (*set_rumble)(int controller, bool on) = nullptr;
    ConnectedDeviceInfo (*get_connected_device_info)(int controller) = nullptr;
};

// The host program's window and event pump, used by the runtime's main loop.
struct GfxCallbacks {
    void* (*create_gfx)() = nullptr;
    WindowHandle (*create_window)(void* gfx_data) = nullptr;
    void (*update_gfx)(void* gfx_data) = nullptr;
};

struct EventsCallbacks {
    void (*vi_callback)() = nullptr;
    void (*gfx_init_callback)() = nullptr;
};

struct ErrorHandlingCallbacks {
    void (*message_box)(const char* text) = nullptr;
};

struct ThreadsCallbacks {
    std::string (*get_game_thread_name)(const OSThread* thread) = nullptr;
};

// Stores the groups for the console services; called once before any service thread exists.
void set_callbacks(const RspCallbacks& rsp, const AudioCallbacks& audio, const InputCallbacks& input,
                   const EventsCallbacks& events, const ErrorHandlingCallbacks& error_handling,
                   const ThreadsCallbacks& threads);

} // namespace zentil
