// Retrace pacing of the video-interface thread against the host clock: each iteration waits
// for 60 screen updates, which should take one second; the counter reports the ticks per second.
#include "test_cartridge/shared_memory.h"
#include "vesk/current_game.h"
#include "vesk/shutdown.h"
#include "zentil/renderer_context.h"
#include "zentil/service_threads.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

namespace {

// Guards screen_updates, which screen_update raises and the benchmark loop reads from another
// thread.
std::mutex updates_mutex;
std::condition_variable updates_changed;
uint64_t screen_updates = 0;

class CountingRenderer : public zentil::renderer::RendererContext {
public:
    bool is_ready() override { return true; }
    zentil::renderer::SetupResult setup_result() override { return zentil::renderer::SetupResult::Success; }
    zentil::renderer::GraphicsApi graphics_api() override { return zentil::renderer::GraphicsApi::Vulkan; }
    bool apply_graphics_config(const zentil::renderer::GraphicsConfig&, const zentil::renderer::GraphicsConfig&) override {
        return false;
    }
    void present_early() override {}
    void run_gfx_task(const OSTask*) override {}
    void run_dummy_workload(uint32_t) override {}
    void screen_update() override {
        std::lock_guard lock(updates_mutex);
        ++screen_updates;
        updates_changed.notify_all();
    }
    void shut_down() override {}
    int32_t display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }
};

void ViRetracePacing(benchmark::State& state) {
    zentil::renderer::set_renderer_callbacks({.create_render_context = [](uint8_t*, zentil::WindowHandle, bool) {
        return std::unique_ptr<zentil::renderer::RendererContext>(new CountingRenderer);
    }});
    zentil::init_events(test_cartridge::shared_guest_memory(), {});
    uint64_t ticks = 0;
    for (auto _ : state) {
        std::unique_lock lock(updates_mutex);
        // Reading the count and starting the wait under one lock means no update slips by between
        // them; wait releases the mutex so that screen_update can take it. With 125 updates so
        // far, the iteration ends at 185.
        const uint64_t target = screen_updates + 60;
        updates_changed.wait(lock, [&] { return screen_updates >= target; });
        ticks += 60;
    }
    // kIsRate divides the total by the elapsed time, so 180 ticks in 3 s report 60.
    state.counters["ticks_per_second"] = benchmark::Counter(double(ticks), benchmark::Counter::kIsRate);
    vesk::quit();
    vesk::signal_shutdown();
    zentil::join_event_threads();
}
// A fixed iteration count keeps the library from rerunning the function to find one, which matters
// because the function ends by joining the event threads. The rate needs real time, since the loop
// sleeps in wait and uses hardly any CPU time.
BENCHMARK(ViRetracePacing)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
