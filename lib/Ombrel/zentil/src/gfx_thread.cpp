/*
 * Runs the renderer on its own thread: creates the context, reports readiness, then takes queued
 * actions until the exit flag is set and shuts the context down. Tasks, screen updates,
 * configuration changes and dummy workloads reach the renderer through the action handler, one at
 * a time. Results that other threads read go into the atomic published state.
 */
#include "callbacks_internal.h"
#include "renderer_state.h"
#include "service_threads_internal.h"
#include "vesk/exit_flag.h"
#include "vesk/shutdown.h"
#include "zentil/error_handling.h"
#include "zentil/events.h"
#include "zentil/gfx_actions.h"
#include "zentil/service_threads.h"
#include "zentil/threads.h"

#include <chrono>
#include <exception>
#include <variant>

namespace zentil {

namespace {

// Written only by the graphics thread; the renderer reads it on the same thread.
ViRegisters published_vi_registers;

struct ActionHandler {
    renderer::RendererContext& renderer;
    renderer::GraphicsConfig& applied_config;

    void operator()(const SpTaskAction& action) {
        // The game learns that the task is done before the renderer has drawn it.
        send_sp_message();
        renderer.run_gfx_task(&action.task);
        // DP marks the end of drawing, so it must follow run_gfx_task.
        send_dp_message();
    }
    void operator()(const ScreenUpdateAction& action) {
        // Stored first, so that screen_update finds the new registers behind get_vi_state.
        published_vi_registers = action.registers;
        renderer.screen_update();
        renderer::published.display_refresh_rate.store(renderer.display_refresh_rate());
        renderer::published.resolution_scale.store(renderer.resolution_scale());
    }
    void operator()(const UpdateConfigAction&) {
        // The action carries no settings: several queued updates each read the newest ones.
        // applied_config moves on only when the renderer returns true, so a refused change is
        // compared again at the next update.
        const renderer::GraphicsConfig current = renderer::get_graphics_config();
        if (renderer.apply_graphics_config(applied_config, current)) {
            applied_config = current;
        }
    }
    void operator()(const DummyWorkloadAction& action) { renderer.run_dummy_workload(action.framebuffer); }
};

void run_gfx_thread(uint8_t* rdram, moodycamel::LightweightSemaphore* ready, WindowHandle window) {
    renderer::GraphicsConfig applied_config = renderer::get_graphics_config();
    std::unique_ptr<renderer::RendererContext> context =
        renderer::create_render_context(rdram, window, applied_config.developer_mode);
    if (context == nullptr) {
        error_handling::message_box("[Error] The render callback `create_render_context` returned no renderer");
        error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
    }
    renderer::published.graphics_api.store(context->graphics_api());
    if (!context->is_ready()) {
        // Stored before the signal, so the waiting thread finds the reason once it wakes. The
        // context is destroyed on return without shut_down.
        renderer::published.setup_result.store(context->setup_result());
        ready->signal();
        return;
    }
    if (callbacks::events.gfx_init_callback != nullptr) {
        callbacks::events.gfx_init_callback();
    }
    if (callbacks::rsp.init != nullptr) {
        callbacks::rsp.init();
    }
    // Signalled after both init callbacks, so whoever waits starts with them done.
    ready->signal();

    ActionHandler handler{*context, applied_config};
    while (!vesk::is_exit_flag_set()) {
        Action action;
        // The 1 ms limit lets an idle thread notice the exit flag; actions still queued then are
        // not run.
        if (wait_for_action(action, std::chrono::milliseconds(1))) {
            std::visit(handler, action);
        }
    }
    // The main thread has stopped pumping window events by then.
    vesk::wait_for_shutdown();
    context->shut_down();
}

} // namespace

void gfx_thread_func(uint8_t* rdram, moodycamel::LightweightSemaphore* ready, WindowHandle window) {
    set_native_thread_name("Gfx Thread");
    set_native_thread_priority(1);
    // An error escaping the renderer would otherwise abort the process without a word.
    try {
        run_gfx_thread(rdram, ready, window);
    } catch (const std::exception& error) {
        error_handling::message_box(error.what());
        error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
    }
}

const ViRegisters* get_vi_state() { return &published_vi_registers; }

} // namespace zentil
