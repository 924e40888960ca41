/*
 * Runs the real graphics and video-interface threads against a fake renderer and checks what they
 * ask of it from startup to shutdown. The fake records each request in a log guarded by a mutex,
 * and the test waits on the log's condition variable instead of sleeping. Callbacks and renderer
 * find the log through one global pointer, set by the fixture before any thread starts. Tests that
 * start threads run in a child process, end by signalling the exit and joining, and only then read
 * the final entries. The last two tests call plain text functions and need no threads.
 */
#include "zentil/service_threads.h"

#include "test_cartridge/shared_memory.h"
#include "test_support/child_test.h"
#include "vesk/current_game.h"
#include "vesk/guest_memory.h"
#include "vesk/shutdown.h"
#include "zentil/callbacks.h"
#include "zentil/events.h"
#include "zentil/gfx_actions.h"
#include "zentil/graphics_config.h"
#include "zentil/message_queues.h"
#include "zentil/os_records.h"
#include "zentil/rsp_tasks.h"
#include "zentil/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using zentil::renderer::GraphicsApi;
using zentil::renderer::GraphicsConfig;
using zentil::renderer::SetupResult;

// What the graphics thread did with the renderer, in order; the test waits on it.
struct RendererLog {
    // Guards the recorded lists while the service threads run, and apply_result when a test
    // changes it in that time.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::vector<uint32_t> dummy_framebuffers;
    std::vector<uint32_t> shown_widths; // of the registers published at each screen update
    std::vector<std::pair<GraphicsConfig, GraphicsConfig>> configs;
    uint8_t* rdram = nullptr;
    zentil::WindowHandle window;
    // The defaults describe a renderer that starts properly. The failure test changes ready and
    // failure before any thread exists, so it needs no lock.
    bool ready = true;
    SetupResult failure = SetupResult::Success;
    bool apply_result = true;

    // Takes the mutex itself, so it must not be called with the lock held: std::mutex can't be
    // locked twice by one thread.
    void add(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
        changed.notify_all();
    }
    // Waits until the predicate holds; a test that never sees it times out in CTest.
    template <typename Predicate> void wait_for(Predicate predicate) {
        std::unique_lock lock(mutex);
        // The predicate runs with the mutex held. It can read the lists and call count(), which
        // takes no lock, but must not call add().
        changed.wait(lock, [&] { return predicate(*this); });
    }
    size_t count(const std::string& call) const { return size_t(std::count(calls.begin(), calls.end(), call)); }
};
// Points at the log of the running test's fixture. The service threads use it until they are
// joined, so the log has to outlive them.
RendererLog* renderer_log = nullptr;

class FakeRenderer : public zentil::renderer::RendererContext {
public:
    // Logging the destruction lets the tests check that it comes last, after shut_down if that was
    // called.
    ~FakeRenderer() override { renderer_log->add("destroyed"); }
    bool is_ready() override { return renderer_log->ready; }
    SetupResult setup_result() override { return renderer_log->failure; }
    GraphicsApi graphics_api() override { return GraphicsApi::Vulkan; }
    bool apply_graphics_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) override {
        // Locks directly instead of using add(), because the entry goes into another list and the
        // answer has to be read under the same lock.
        std::lock_guard lock(renderer_log->mutex);
        renderer_log->configs.emplace_back(old_config, new_config);
        renderer_log->changed.notify_all();
        return renderer_log->apply_result;
    }
    void present_early() override {}
    // The data pointer is logged as a decimal number, so a test has to build its search text with
    // std::to_string as well.
    void run_gfx_task(const OSTask* task) override { renderer_log->add("task " + std::to_string(task->data_ptr)); }
    void run_dummy_workload(uint32_t framebuffer) override {
        std::lock_guard lock(renderer_log->mutex);
        renderer_log->dummy_framebuffers.push_back(framebuffer);
        renderer_log->changed.notify_all();
    }
    void screen_update() override {
        std::lock_guard lock(renderer_log->mutex);
        renderer_log->calls.push_back("screen_update");
        // Reads the registers as they are during the update, which shows what had been published
        // by then.
        renderer_log->shown_widths.push_back(zentil::get_vi_state()->width);
        renderer_log->changed.notify_all();
    }
    void shut_down() override { renderer_log->add("shut_down"); }
    // This value and the resolution scale are arbitrary but easy to recognise when the test reads
    // them back through the public getters.
    int32_t display_refresh_rate() override { return 75; }
    float resolution_scale() override { return 2.5f; }
};

std::unique_ptr<zentil::renderer::RendererContext> create_fake(uint8_t* rdram, zentil::WindowHandle window, bool) {
    // The pointer and the window are stored before add() takes and releases the mutex, so a thread
    // that later locks it sees both.
    renderer_log->rdram = rdram;
    renderer_log->window = window;
    renderer_log->add("created");
    return std::make_unique<FakeRenderer>();
}

// Not cleared by the fixture. Each test that starts the services has its own child process and so
// sees only its own messages.
std::vector<std::string> message_boxes;

class ServiceThreads : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the callbacks can run, since they all write through this pointer.
        renderer_log = &log;
        zentil::set_callbacks({.init = [] { renderer_log->add("rsp_init"); }}, {}, {},
                              {.gfx_init_callback = [] { renderer_log->add("gfx_init"); }},
                              {.message_box = [](const char* text) { message_boxes.emplace_back(text); }}, {});
        zentil::renderer::set_renderer_callbacks({.create_render_context = create_fake});
    }

    void shut_down() {
        // The exit is signalled before the join, because the join waits for threads that run until
        // they see it.
        vesk::quit();
        vesk::signal_shutdown();
        zentil::join_event_threads();
    }

    RendererLog log;
    uint8_t* rdram = test_cartridge::shared_guest_memory();
    // The log's address and the number 7 serve as marks, to check that the window handle reaches
    // the renderer unchanged.
    const zentil::WindowHandle window{.window = &log, .thread_id = 7};
};

// Each test runs alone in a child process: shutting down sets the exit flag for good, and
// earlier tests leave graphics settings and actions queued for a graphics thread.
TEST_F(ServiceThreads, ServeTheRendererFromReadyToShutdown) {
    test_support::run_in_child([&] {
        ASSERT_TRUE(zentil::init_events(rdram, window));
        {
            std::lock_guard lock(log.mutex);
            EXPECT_EQ(log.rdram, rdram);
            EXPECT_EQ(log.window.window, &log);
            EXPECT_EQ(log.window.thread_id, 7u);
            // Just the first three entries are compared, because ticks may already have added
            // screen updates behind them.
            const std::vector<std::string> start = {"created", "gfx_init", "rsp_init"};
            EXPECT_EQ(std::vector<std::string>(log.calls.begin(), log.calls.begin() + 3), start)
                << "ready only after both initialisation callbacks";
        }

        // Without a game the renderer gets a dummy frame and a screen update every tick.
        log.wait_for([](RendererLog& l) { return l.dummy_framebuffers.size() >= 3 && l.count("screen_update") >= 3; });
        {
            std::lock_guard lock(log.mutex);
            // The dummy frames alternate between two framebuffers, so the third is at the first
            // address again.
            EXPECT_EQ(log.dummy_framebuffers[0], 0x80700000u);
            EXPECT_EQ(log.dummy_framebuffers[1], 0x80725800u);
            EXPECT_EQ(log.dummy_framebuffers[2], 0x80700000u);
        }
        EXPECT_EQ(zentil::renderer::get_display_refresh_rate(), 75);
        EXPECT_EQ(zentil::renderer::get_resolution_scale(), 2.5f);
        {
            std::lock_guard lock(log.mutex);
            // The first update comes before any mode has been published, so its width is still 0.
            // By the third one the built-in mode's 320 is visible.
            EXPECT_EQ(log.shown_widths[0], 0u);
            EXPECT_EQ(log.shown_widths[2], 320u) << "the built-in mode's registers are published";
        }

        // A graphics task: the SP message, the renderer, then the DP message.
        zentil::init_game_thread_flags();
        // The queue has eight slots, more than the two messages expected, so neither is held back
        // by a full ring.
        constexpr uint32_t queue = 0x80362000, ring = 0x80362100, task = 0x80362200;
        *reinterpret_cast<OSMesgQueue*>(vesk::guest_pointer(rdram, queue)) =
            OSMesgQueue{.receivers = 0, .senders = 0, .valid_count = 0, .first = 0, .msg_count = 8, .msg = ring};
        // Different message values for the two events make their order visible in the ring.
        zentil::set_event_message(rdram, uint32_t(zentil::OSEvent::SP), queue, 0x5);
        zentil::set_event_message(rdram, uint32_t(zentil::OSEvent::DP), queue, 0xD);
        OSTask* record = reinterpret_cast<OSTask*>(vesk::guest_pointer(rdram, task));
        *record = OSTask{};
        record->type = 1;
        record->data_ptr = 0x80200000;
        zentil::submit_rsp_task(rdram, task);
        // Changing the record straight after submitting would spoil the task if the graphics
        // thread read guest memory later. The log must still show 0x80200000.
        record->data_ptr = 0; // the graphics thread works on its own copy
        // Waits twice, once for each of the two messages.
        zentil::wait_for_external_message(rdram);
        zentil::wait_for_external_message(rdram);
        // Nothing has been received from the queue, so slot 0 still holds the first message and
        // slot 1, four bytes on, the second. This shows that SP came before DP.
        EXPECT_EQ(vesk::load_u32(rdram, ring), 0x5u);
        EXPECT_EQ(vesk::load_u32(rdram, ring + 4), 0xDu);
        {
            std::lock_guard lock(log.mutex);
            // The DP message follows the renderer's work, so the task is already in the log and
            // needs no wait.
            EXPECT_EQ(log.count("task " + std::to_string(0x80200000)), 1u);
        }

        // Changed settings reach the renderer; only applied ones become the base of the next change.
        GraphicsConfig first;
        first.res_option = 2;
        GraphicsConfig second = first;
        second.msaa_option = 4;
        {
            std::lock_guard lock(log.mutex);
            // The refusal has to be in place before the change is sent, since the graphics thread
            // may pick it up at once.
            log.apply_result = false;
        }
        zentil::renderer::set_graphics_config(first);
        // Waiting for each change keeps the three apart and makes sure the refusal has been used
        // before apply_result is switched back.
        log.wait_for([](RendererLog& l) { return l.configs.size() == 1; });
        {
            std::lock_guard lock(log.mutex);
            log.apply_result = true;
        }
        zentil::renderer::set_graphics_config(second);
        log.wait_for([](RendererLog& l) { return l.configs.size() == 2; });
        // The pairs should be default to first, refused; default to second, applied; and second to
        // first, which starts from the applied settings.
        zentil::renderer::set_graphics_config(first);
        log.wait_for([](RendererLog& l) { return l.configs.size() == 3; });
        {
            std::lock_guard lock(log.mutex);
            EXPECT_EQ(log.configs[0].first, GraphicsConfig{});
            EXPECT_EQ(log.configs[0].second, first);
            EXPECT_EQ(log.configs[1].first, GraphicsConfig{}) << "the refused change was not applied";
            EXPECT_EQ(log.configs[1].second, second);
            EXPECT_EQ(log.configs[2].first, second);
        }

        // Joins the threads, so nothing is added afterwards and the last two entries are final.
        shut_down();
        std::lock_guard lock(log.mutex);
        const std::vector<std::string> end = {"shut_down", "destroyed"};
        EXPECT_EQ(std::vector<std::string>(log.calls.end() - 2, log.calls.end()), end);
        EXPECT_TRUE(message_boxes.empty());
    });
}

TEST_F(ServiceThreads, RendererFailureIsShownAndTheVideoInterfaceNeverStarts) {
    test_support::run_in_child([&] {
        log.ready = false;
        log.failure = SetupResult::ApiUnsupported;
        // A renderer that isn't ready makes the start fail, and the cause has been shown to the
        // user by the time this returns.
        EXPECT_FALSE(zentil::init_events(rdram, window));
        ASSERT_EQ(message_boxes.size(), 1u);
        EXPECT_EQ(message_boxes[0], "An error has been encountered on startup: Vulkan is not supported on this platform. "
                                    "Please select a different graphics API.");
        EXPECT_EQ(zentil::renderer::get_setup_result(), SetupResult::ApiUnsupported);
        EXPECT_EQ(zentil::renderer::get_chosen_graphics_api(), GraphicsApi::Vulkan);
        shut_down();
        std::lock_guard lock(log.mutex);
        // Neither initialisation callback ran, and the renderer was destroyed without a shut_down
        // call.
        EXPECT_EQ(log.calls, (std::vector<std::string>{"created", "destroyed"}));
        zentil::Action action;
        // A timeout of 0 only looks whether an action is waiting. A running video interface would
        // have queued some.
        EXPECT_FALSE(zentil::wait_for_action(action, std::chrono::microseconds(0))) << "no video-interface ticks";
    });
}

// Checks the bare cause. The sentence about an error on startup, seen in the message box above, is
// not part of this text.
TEST(RendererFailureText, NamesTheCauseAndTheApi) {
    // Starts with a line break and is expected after two of the causes: a failed API and a missing
    // device.
    const std::string advice = "\nPlease make sure your GPU drivers and your OS are up to date.";
    struct Case {
        SetupResult result;
        std::string text;
    };
    const Case cases[] = {
        {SetupResult::LibrariesMissing,
         "Failed to load dynamic libraries. Make sure the DLLs are next to the vesk executable."},
        {SetupResult::ApiUnsupported, "D3D12 is not supported on this platform. Please select a different graphics API."},
        {SetupResult::ApiFailed, "Unable to initialize D3D12." + advice},
        {SetupResult::NoDevice, "Unable to find compatible graphics device." + advice},
        {SetupResult(9), ""},
    };
    // The unknown result 9 must give an empty text.
    for (const Case& c : cases) {
        SCOPED_TRACE(uint32_t(c.result));
        EXPECT_EQ(zentil::renderer_failure_text(c.result, "D3D12"), c.text);
    }
}

TEST(GraphicsApiName, BuiltInNamesUnlessTheHostNamesThem) {
    EXPECT_EQ(zentil::renderer::get_graphics_api_name(GraphicsApi::Auto), "Auto");
    EXPECT_EQ(zentil::renderer::get_graphics_api_name(GraphicsApi::Vulkan), "Vulkan");
    EXPECT_EQ(zentil::renderer::get_graphics_api_name(GraphicsApi::Metal), "Metal");
    // The number 7 is no known API, so the built-in table answers with a placeholder.
    EXPECT_EQ(zentil::renderer::get_graphics_api_name(GraphicsApi(7)), "[Unknown graphics API]");
    zentil::renderer::set_renderer_callbacks(
        {.get_graphics_api_name = [](GraphicsApi api) { return "api " + std::to_string(uint32_t(api)); }});
    // With a host callback the same unknown number gets the host's name, so the callback goes
    // before the built-in names.
    EXPECT_EQ(zentil::renderer::get_graphics_api_name(GraphicsApi(7)), "api 7");
    // Removes the callback, which would otherwise go on naming the APIs in tests that run later in
    // this process.
    zentil::renderer::set_renderer_callbacks({});
}

} // namespace
