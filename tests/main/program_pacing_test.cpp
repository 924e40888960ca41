// The program in this process, started as main starts it, on the stored cartridge (a game frame
// every third retrace: 20 Hz) with the renderer asked for 60 frames a second at scale 1. The test
// watches the frames the workload thread hands to the GPU together with the pacing records it
// shares with the present thread, and ends the program through its event queue as SIGTERM does.
#include "veskiled/launcher_hooks.h"
#include "veskiled/program_setup.h"
#include "veskiled/window.h"

#include "tolvo/application.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/workload_queue.h"
#include "veskui/renderer/tolvo_context.h"

#include "test_cartridge/cartridge.h"
#include "test_support/child_test.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"
#include "test_support/vulkan_harness.h"
#include "test_support/x_server.h"
#include "vesk/start.h"
#include "vesk/version.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One output frame as the workload thread hands it over, with both pacing records as they were
// then: the one the frame's workload fills and the one before it.
struct FrameRecord {
    float previous_weight = 0.0f;
    float weight = 0.0f;
    uint32_t frame_target_index = 0;
    uint32_t pacing_index = 0;
    Tolvo::FramePacingRecord own;
    Tolvo::FramePacingRecord previous;
};

// Records every frame, then has the renderer's own frame processing draw it.
class FrameWatcher final : public Tolvo::FrameProcessor {
public:
    void processWorkloadFrame(Tolvo::WorkloadQueue& queue, const Tolvo::WorkloadFrame& frame) override {
        FrameRecord record;
        record.previous_weight = frame.previousWeight;
        record.weight = frame.weight;
        record.frame_target_index = frame.frameTargetIndex;
        {
            std::lock_guard lock(shared->pacingMutex);
            record.pacing_index = shared->pacingIndex;
            record.own = shared->pacing[record.pacing_index];
            record.previous = shared->pacing[record.pacing_index ^ 1];
        }
        drawer->processWorkloadFrame(queue, frame);
        std::lock_guard lock(mutex);
        frames.push_back(record);
    }

    Tolvo::FrameProcessor* drawer = nullptr;
    Tolvo::SharedRenderState* shared = nullptr;
    std::mutex mutex;
    std::vector<FrameRecord> frames;
};

FrameWatcher watcher;

// The program's own callbacks, wrapped.
std::unique_ptr<zentil::renderer::RendererContext> (*program_create_context)(uint8_t*, zentil::WindowHandle, bool) = nullptr;
void (*program_update_gfx)(void*) = nullptr;

// On the graphics thread, before it serves its first action: no workload has been handed over yet.
std::unique_ptr<zentil::renderer::RendererContext> create_watched_context(uint8_t* rdram, zentil::WindowHandle window,
                                                                          bool developer_mode) {
    std::unique_ptr<zentil::renderer::RendererContext> context = program_create_context(rdram, window, developer_mode);
    auto* tolvo = dynamic_cast<veskui::renderer::TolvoContext*>(context.get());
    if (tolvo != nullptr && tolvo->app != nullptr) {
        Tolvo::WorkloadQueue& queue = *tolvo->app->workloadQueue;
        watcher.drawer = queue.setup.frameProcessor;
        watcher.shared = queue.setup.sharedState;
        queue.setup.frameProcessor = &watcher;
    }
    return context;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto run_limit = std::chrono::seconds(180);
#else
constexpr auto run_limit = std::chrono::seconds(60);
#endif
constexpr int workloads_wanted = 20;
size_t frames_judged = 0;
std::chrono::steady_clock::time_point run_deadline;
bool quit_sent = false;

// A workload's frames: consecutive records from one whose frame target index is 0.
std::vector<std::vector<FrameRecord>> workloads_of(const std::vector<FrameRecord>& frames) {
    std::vector<std::vector<FrameRecord>> workloads;
    for (const FrameRecord& frame : frames) {
        if (frame.frame_target_index == 0 || workloads.empty()) workloads.emplace_back();
        workloads.back().push_back(frame);
    }
    return workloads;
}

std::string describe(const std::vector<FrameRecord>& workload) {
    std::ostringstream text;
    for (const FrameRecord& f : workload) {
        text << " (" << f.previous_weight << ", " << f.weight << ") target " << f.frame_target_index << " total "
             << f.own.total << ";";
    }
    return text.str();
}

// What the frames so far show. A workload counts when it rendered all three frames and the next
// one, which went to the other record, reached its last frame target: before drawing into a frame
// target the workload thread waits until the present thread has shown the previous workload's
// frame from it, so the previous record is final by then. Workloads cut short (finished, as when a
// slow machine gets the next game frame first) are left out. So is the workload before the last: a
// quit ends that wait early.
struct Verdict {
    int shown = 0;
    std::string problems;
};

Verdict judge(const std::vector<FrameRecord>& all_frames) {
    const std::vector<std::vector<FrameRecord>> workloads = workloads_of(all_frames);
    const float weights[3] = {1 / 3.0f, 2 / 3.0f, 1.0f};
    Verdict verdict;
    std::ostringstream problems;
    for (size_t n = 0; n + 2 < workloads.size(); n++) {
        const std::vector<FrameRecord>& frames = workloads[n];
        const std::vector<FrameRecord>& next = workloads[n + 1];
        if (frames.front().own.total != 3 || next.back().frame_target_index != 2 ||
            next.back().pacing_index == frames.front().pacing_index) {
            continue;
        }
        const Tolvo::FramePacingRecord& record = next.back().previous;
        if (record.finished != 0) continue;
        bool as_planned = frames.size() == 3;
        for (uint32_t i = 0; i < 3 && as_planned; i++) {
            as_planned = frames[i].frame_target_index == i && std::abs(frames[i].weight - weights[i]) < 1e-6f &&
                         std::abs(frames[i].previous_weight - (weights[i] - 1 / 3.0f)) < 1e-6f;
        }
        // The first frame is shown from the game's own target, the other two from the frame
        // targets the present thread takes through the record.
        as_planned = as_planned && record.total == 3 && record.ready == 2 && record.presented == 2;
        if (!as_planned) {
            problems << "workload " << n << ":" << describe(frames) << " record total " << record.total << " ready "
                     << record.ready << " presented " << record.presented << "\n";
        }
        verdict.shown++;
    }
    if (verdict.shown == 0) {
        problems << "no game frame was shown three times; " << workloads.size() << " workloads seen\n";
    }
    verdict.problems = problems.str();
    return verdict;
}

// The event pump: once enough workloads were shown in full (or the time is up), a quit as SIGTERM
// brings it.
void pump_and_watch(void* data) {
    program_update_gfx(data);
    if (quit_sent) return;
    bool enough = false;
    {
        std::lock_guard lock(watcher.mutex);
        if (watcher.frames.size() != frames_judged) {
            frames_judged = watcher.frames.size();
            enough = judge(watcher.frames).shown >= workloads_wanted;
        }
    }
    if (enough || std::chrono::steady_clock::now() > run_deadline) {
        quit_sent = true;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
}

TEST(ProgramPacing, EachGameFrameIsShownThreeTimesAtWeightsOneThirdTwoThirdsAndOne) {
    test_support::run_in_child([] {
        test_support::XServer screen;
        std::string error;
        ASSERT_TRUE(screen.start(640, 480, error)) << error;
        // A portable program folder, as the program tests give the program.
        test_support::TempDir dir;
        test_support::write_file_text(dir / "portable.txt", "");
        std::filesystem::create_directory(dir / "assets");
        const GameEntry& game = test_cartridge::game_entry();
        std::filesystem::copy_file(test_cartridge::rom_path(test_cartridge::RomFile::BigEndian), dir / (game.game_id + ".z64"));
        test_support::write_file_text(dir / "graphics.json",
                                      R"({"res_option": "Original", "msaa_option": "None", "rr_option": "Manual", "rr_manual_value": 60})");
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        test_support::use_lavapipe_with_validation();
        test_support::TempDir layer;
        test_support::enable_layer_validation(layer.path());

        set_boot_requested(true);
        set_window_size(640, 480);
        prepare_program();
        vesk::Version version;
        ASSERT_TRUE(vesk::Version::from_string("0.1.12", version));
        vesk::Configuration configuration = program_configuration(version);
        program_create_context = configuration.renderer_callbacks.create_render_context;
        configuration.renderer_callbacks.create_render_context = create_watched_context;
        program_update_gfx = configuration.gfx_callbacks.update_gfx;
        configuration.gfx_callbacks.update_gfx = pump_and_watch;
        run_deadline = std::chrono::steady_clock::now() + run_limit;
        const int status = vesk::start(configuration);
        close_renderer_display();
        std::ostringstream problems;
        if (status != 0) problems << "the program ended with status " << status << "\n";
        if (watcher.shared == nullptr) problems << "the renderer was not set up\n";

        problems << judge(watcher.frames).problems;
        if (!test_support::layer_validation_ran(layer.path())) problems << "the validation layer did not run\n";
        problems << test_support::layer_validation_messages(layer.path());
        // gtest prints no checks of a child process: the problems go to standard error.
        std::fputs(problems.str().c_str(), stderr);
        EXPECT_EQ(problems.str(), "");
    });
}

} // namespace
