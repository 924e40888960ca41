#pragma once
// The record the program entry hands to the runtime: its version, its window and the callback
// groups through which the runtime reaches the host program (null members: not provided).
#include "vesk/rsp.h"
#include "vesk/version.h"
#include "zentil/callbacks.h"
#include "zentil/message_queues.h"
#include "zentil/renderer_context.h"
#include "zentil/window_handle.h"

namespace vesk {

struct Configuration {
    int argc = 0;
    char** argv = nullptr; // may be null with argc 0
    Version project_version;
    zentil::WindowHandle window_handle; // no window given: one is created through create_window
    RspCallbacks rsp_callbacks;
    zentil::renderer::RendererCallbacks renderer_callbacks;
    zentil::AudioCallbacks audio_callbacks;
    zentil::InputCallbacks input_callbacks;
    zentil::GfxCallbacks gfx_callbacks;
    zentil::EventsCallbacks events_callbacks;
    zentil::ErrorHandlingCallbacks error_handling_callbacks;
    zentil::ThreadsCallbacks threads_callbacks;
    zentil::MessageRequeueFlags message_requeue_flags;
};

} // namespace vesk
