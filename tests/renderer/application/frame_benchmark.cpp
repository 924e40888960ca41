// Timed run of the test cartridge's scene through the renderer application on lavapipe in a
// window on a private X server, 1600 x 1200 unless given as "WIDTHxHEIGHT". The game runs in
// real time: a video-interface tick every 1/60 s and a game frame every third tick (20 Hz), drawn
// into the colour image not shown and then shown, as the cartridge's loop does, in
// the presentation mode the program uses (present early), or skipping buffering when given
// "skip-buffering" after the size. Printed: mean and 95th percentile of
// the full sync (the graphics task's display-list call), the workload thread's time per game
// frame, the recording and GPU time of each output frame and the interval between presents, and
// how many of those intervals ran over the output period (1/60 s, or 1/20 s with interpolation
// off) by more than a millisecond; per output frame shown, how long after its due time (its
// point on the display's grid, or its update's hand-over without interpolation) its present was
// issued, how many were issued within their period, and how many in-between frames were left
// out; at scale 1 and at the window's integer scale, with interpolation off and at 20 -> 60 Hz.

#include "tolvo/application.h"

#include "tolvo/interpreter.h"
#include "tolvo/present_queue.h"
#include "tolvo/profiling_timer.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/state.h"
#include "tolvo/workload_queue.h"

#include "test_cartridge/cartridge.h"
#include "test_cartridge/graphics_microcode.h"
#include "test_support/vulkan_harness.h"
#include "test_support/x_server.h"
#include "vesk/guest_memory.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace layout = test_cartridge::layout;
using Clock = std::chrono::steady_clock;

struct Stats {
    double mean = 0.0;
    double p95 = 0.0;
};

Stats statsOf(std::vector<double> values) {
    Stats s;
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v <= 0.0; }), values.end());
    if (values.empty()) {
        return s;
    }
    std::sort(values.begin(), values.end());
    for (double v : values) {
        s.mean += v;
    }
    s.mean /= double(values.size());
    s.p95 = values[std::min(values.size() - 1, size_t(double(values.size()) * 0.95))];
    return s;
}

std::vector<double> samplesOf(const Tolvo::ProfilingTimer &timer) {
    std::vector<double> values;
    for (uint32_t i = 0; i < timer.size(); i++) {
        values.push_back(timer.data()[i].load());
    }
    return values;
}

// The written samples (a ring's unwritten slots hold 0) for which holds is true, as
// "count / all".
template <typename Holds>
std::string countOf(const std::vector<double> &samples, Holds holds) {
    size_t all = 0;
    size_t count = 0;
    for (double v : samples) {
        if (v > 0.0) {
            all++;
            count += holds(v) ? 1 : 0;
        }
    }
    return std::to_string(count) + " / " + std::to_string(all);
}

struct Run {
    const char *name;
    bool windowScale;
    int32_t targetRate;
};

} // namespace

int main(int argc, char **argv) {
    int width = 1600;
    int height = 1200;
    if (argc > 1 && (std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width < 64 || height < 64 ||
                     width > 4096 || height > 4096)) {
        std::fprintf(stderr, "usage: %s [WIDTHxHEIGHT [skip-buffering]]\n", argv[0]);
        return 2;
    }
    // The bridge's mode unless told otherwise.
    const bool skipBuffering = argc > 2 && std::string(argv[2]) == "skip-buffering";
    test_support::XServer screen;
    std::string error;
    if (!screen.start(std::max(width + 64, 1920), std::max(height + 80, 1280), error)) {
        std::fprintf(stderr, "no X server: %s\n", error.c_str());
        return 1;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no SDL video: %s\n", SDL_GetError());
        return 1;
    }
    test_support::use_lavapipe_with_validation();

    std::vector<uint8_t> rdram(8u << 20, 0);
    const std::vector<uint8_t> rom = test_cartridge::rom_bytes();
    vesk::copy_to_guest(rdram.data(), layout::entry_address, rom.data() + 0x1000, rom.size() - 0x1000);
    test_cartridge::register_graphics_microcode(rdram.data());
    std::array<uint32_t, 14> vi = test_cartridge::video_registers();
    const uint32_t shownOriginOffset = vi[1] - layout::gfx_color_image;
    uint32_t miInterrupt = 0;

    const Run runs[] = {
        {"scale 1, interpolation off", false, 0},
        {"scale 1, 20 -> 60 Hz", false, 60},
        {"window scale, interpolation off", true, 0},
        {"window scale, 20 -> 60 Hz", true, 60},
    };
    std::printf("window %dx%d, %s\n", width, height, skipBuffering ? "skip buffering" : "present early");
    std::printf("%-34s %15s %15s %15s %15s %15s %11s %15s %11s %7s\n", "ms: mean / p95", "full sync", "workload",
                "frame record", "frame GPU", "present gap", "late gaps", "present late", "ready", "dropped");
    for (const Run &run : runs) {
        Tolvo::ApplicationWindow hostWindow;
        if (!hostWindow.create("benchmark", nullptr)) {
            std::fprintf(stderr, "no window\n");
            return 1;
        }
        SDL_SetWindowSize(hostWindow.sdlWindow, width, height);
        Tolvo::HostInterface host;
        host.window = hostWindow.window;
        host.rdram = rdram.data();
        host.rdramSize = uint32_t(rdram.size());
        host.miInterruptRegister = &miInterrupt;
        host.checkInterrupts = [] {};
        for (size_t i = 0; i < 14; i++) {
            host.viRegisters[i] = &vi[i];
        }
        Tolvo::ApplicationConfiguration config;
        config.useLocalAppData = false;
        config.useConfigurationFile = false;
        auto app = std::make_unique<Tolvo::Application>(host, config);
        app->userConfig.resolution = run.windowScale ? Tolvo::UserConfiguration::Resolution::WindowIntegerScale
                                                     : Tolvo::UserConfiguration::Resolution::Manual;
        app->userConfig.resolutionMultiplier = 1;
        app->userConfig.refreshRate =
            run.targetRate != 0 ? Tolvo::UserConfiguration::RefreshRate::Manual : Tolvo::UserConfiguration::RefreshRate::Original;
        app->userConfig.refreshRateTarget = run.targetRate;
        if (app->setup(1) != Tolvo::Application::SetupResult::Success) {
            std::fprintf(stderr, "set-up failed\n");
            return 1;
        }
        app->enhancementConfig.presentation.mode = skipBuffering
                                                       ? Tolvo::EnhancementConfiguration::PresentationMode::SkipBuffering
                                                       : Tolvo::EnhancementConfiguration::PresentationMode::PresentEarly;
        app->updateEnhancementConfig();
        app->presentQueue->timingEnabled = true;
        app->interpreter->loadUCodeGBI(layout::gfx_ucode_text_address, layout::gfx_ucode_data_address, true);
        const uint32_t list = layout::gfx_display_list_address;
        std::vector<double> fullSync;
        const Clock::duration tickPeriod = std::chrono::nanoseconds(1000000000 / 60);
        Clock::time_point nextTick = Clock::now();
        // More game frames than the timers' rings hold: the first ones warm the caches up.
        for (int frame = 1; frame <= 180; frame++) {
            const uint16_t x = uint16_t(layout::gfx_model_x_base + layout::gfx_model_x_step * (frame % layout::gfx_model_x_frames));
            rdram[layout::gfx_model_x_address ^ 3] = uint8_t(x >> 8);
            rdram[(layout::gfx_model_x_address + 1) ^ 3] = uint8_t(x);
            // Double buffered as the cartridge's loop: the frame goes into the image not shown,
            // which the video interface shows from the tick after its display list.
            const uint32_t image = frame % 2 == 0 ? layout::gfx_color_image : layout::gfx_second_color_image;
            vesk::store_u32(rdram.data(), 0x80000000u | layout::gfx_color_image_command_address, image);
            for (int tick = 0; tick < 3; tick++) {
                // A game that fell behind does not catch up with a burst of ticks.
                nextTick = std::max(nextTick + tickPeriod, Clock::now());
                std::this_thread::sleep_until(nextTick);
                app->updateScreen();
            }
            const Clock::time_point start = Clock::now();
            app->processDisplayLists(rdram.data(), list, 0, true);
            vi[1] = image + shownOriginOffset;
            if (frame > 60) {
                fullSync.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
        app->workloadQueue->waitForProcessed(app->state->workloadCount);
        app->presentQueue->waitForPresentId(app->state->presentCount);
        const auto column = [](const Stats &s) {
            char text[32];
            std::snprintf(text, sizeof(text), "%6.2f / %6.2f", s.mean, s.p95);
            return std::string(text);
        };
        const double periodMs = 1000.0 / (run.targetRate != 0 ? run.targetRate : 20);
        const std::vector<double> presentGaps = samplesOf(app->presentQueue->presentTimer);
        const std::vector<double> lateness = samplesOf(app->presentQueue->presentLateness);
        std::printf("%-34s %15s %15s %15s %15s %15s %11s %15s %11s %7llu\n", run.name, column(statsOf(fullSync)).c_str(),
                    column(statsOf(samplesOf(app->workloadQueue->workloadTimer))).c_str(),
                    column(statsOf(samplesOf(app->workloadQueue->recordTimer))).c_str(),
                    column(statsOf(samplesOf(app->workloadQueue->gpuTimer))).c_str(), column(statsOf(presentGaps)).c_str(),
                    // Intervals longer than the period by more than a millisecond; frames issued
                    // within their period after their due time.
                    countOf(presentGaps, [&](double v) { return v > periodMs + 1.0; }).c_str(),
                    column(statsOf(lateness)).c_str(), countOf(lateness, [&](double v) { return v < periodMs; }).c_str(),
                    static_cast<unsigned long long>(app->presentQueue->droppedFrames.load()));
        std::fflush(stdout);
        app->end();
        app.reset();
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    screen.stop();
    return 0;
}
