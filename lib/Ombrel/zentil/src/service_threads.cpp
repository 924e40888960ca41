/*
 * Starts and joins the host threads that serve the guest. init_events launches the graphics and
 * task threads, waits until both have signalled, and only then reads the renderer's setup result.
 * Success starts the video-interface thread; failure becomes a message for the user and a false
 * return. join_event_threads waits for the threads to end, so the exit flag must be set first: the
 * video-interface thread loops until it is.
 */
#include "zentil/service_threads.h"

#include "service_threads_internal.h"
#include "zentil/error_handling.h"
#include "zentil/rsp_tasks.h"

#include <thread>

namespace zentil {

namespace {

std::thread gfx_thread;
std::thread vi_thread;
moodycamel::LightweightSemaphore gfx_ready;
moodycamel::LightweightSemaphore task_ready;

const char* const driver_advice = "\nPlease make sure your GPU drivers and your OS are up to date.";

} // namespace

std::string renderer_failure_text(renderer::SetupResult result, const std::string& api_name) {
    using renderer::SetupResult;
    switch (result) {
    case SetupResult::LibrariesMissing:
        return "Failed to load dynamic libraries. Make sure the DLLs are next to the vesk executable.";
    case SetupResult::ApiUnsupported:
        return api_name + " is not supported on this platform. Please select a different graphics API.";
    case SetupResult::ApiFailed: return "Unable to initialize " + api_name + "." + driver_advice;
    case SetupResult::NoDevice: return std::string("Unable to find compatible graphics device.") + driver_advice;
    case SetupResult::Success: break;
    }
    // Success ends up here; init_events takes an empty text to mean that there is nothing to show.
    return {};
}

void show_startup_error(const std::string& text) {
    error_handling::message_box(("An error has been encountered on startup: " + text).c_str());
}

bool init_events(uint8_t* rdram, WindowHandle window) {
    gfx_thread = std::thread(gfx_thread_func, rdram, &gfx_ready, window);
    start_rsp_task_thread(rdram, task_ready);
    gfx_ready.wait();
    task_ready.wait();

    const renderer::SetupResult result = renderer::get_setup_result();
    if (result == renderer::SetupResult::Success) {
        vi_thread = std::thread(vi_thread_func);
        return true;
    }
    const std::string text =
        renderer_failure_text(result, renderer::get_graphics_api_name(renderer::get_chosen_graphics_api()));
    if (!text.empty()) {
        show_startup_error(text);
    }
    return false;
}

void join_event_threads() {
    // A thread that was never started is not joinable, and joining it would throw; this is the
    // case for vi_thread after a failed renderer setup.
    if (gfx_thread.joinable()) {
        gfx_thread.join();
    }
    if (vi_thread.joinable()) {
        vi_thread.join();
    }
    join_rsp_task_thread();
}

} // namespace zentil
