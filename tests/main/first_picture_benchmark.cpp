// Time to the first picture of the program on the stored test cartridge, in a 640 x 480 window
// on an X server of its own (lavapipe): started with --boot, and started at its launcher with
// "Start Game" clicked three seconds after the launcher is first drawn, as a player would. For
// each, from the start of the process or the click: when the window exists, when the renderer has its device (its "Device Name" line),
// when the game's code runs (the cartridge's first line), when a screenshot first shows the
// game's picture, and how many screenshots before it showed a black window; from the program's
// start-up line (its times count from its own start, a few milliseconds after the process's):
// the end of the renderer's set-up, the game's first display list, the time the display lists
// waited for pipelines, the first display list's return, and the present of the first picture
// the game drew. Medians of interleaved runs (five unless given as the argument).

#include "program_runner.h"
#include "x11_windows.h"

#include "test_cartridge/cartridge.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace program_test;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The milliseconds of each step of one run; negative when it did not come.
struct Steps {
    double window = -1, device = -1, gameCode = -1, picture = -1;
    int blackShots = 0;
    double renderer = -1, displayList = -1, pipelineWait = -1, handedOver = -1, presented = -1;
};

// The program's start-up line, its times moved back by shift (the click's time since the start).
void readStartupLine(const Program &program, double shift, Steps &steps) {
    const char *const prefix = "Start-up (ms since the program began): ";
    std::string line;
    program.wait_until([&] {
        const std::string out = program.out();
        const size_t at = out.find(prefix);
        if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
        line = out.substr(at, out.find('\n', at) - at);
        return true;
    });
    double values[5];
    if (std::sscanf(line.c_str() + std::min(line.size(), std::strlen(prefix)),
                    "renderer set up %lf, game's first display list %lf (waited %lf for pipelines), handed over %lf, "
                    "first game picture presented %lf",
                    &values[0], &values[1], &values[2], &values[3], &values[4]) != 5) {
        return;
    }
    steps.renderer = values[0] - shift;
    steps.displayList = values[1] - shift;
    steps.pipelineWait = values[2];
    steps.handedOver = values[3] - shift;
    steps.presented = values[4] - shift;
}

enum class Shown { Black, Launcher, Game, Other };

Shown shownOn(const test_support::Screenshot &shot) {
    const test_support::Rgb corner = shot.at(8, 8);
    const bool uniform = test_support::near(corner, shot.at(631, 471), 4);
    if (uniform && test_support::near(corner, screen_colour(test_cartridge::layout::gfx_fill_color), 8)) return Shown::Game;
    if (test_support::near(corner, launcher_background, 4)) return Shown::Launcher;
    if (test_support::near(corner, {0, 0, 0}, 4) && uniform) return Shown::Black;
    return Shown::Other;
}

// Polls the screen and the program's output until the game's picture shows, filling in each
// step at the first poll that saw it.
void follow(const Program &program, const test_support::XServer &screen, Clock::time_point start, Steps &steps) {
    test_support::Screenshot shot;
    const auto limit = start + std::chrono::seconds(60);
    while (Clock::now() < limit) {
        const double now = msSince(start);
        if (steps.window < 0 && find_window(title, program.pid())) steps.window = now;
        const std::string out = program.out();
        if (steps.device < 0 && out.find("Device Name: ") != std::string::npos) steps.device = now;
        if (steps.gameCode < 0 && out.find("Cartridge: ") != std::string::npos) steps.gameCode = now;
        if (screen.screenshot(shot)) {
            const Shown shown = shownOn(shot);
            if (shown == Shown::Game) {
                steps.picture = now;
                return;
            }
            if (shown == Shown::Black) steps.blackShots++;
        }
    }
}

Steps bootRun(const test_support::XServer &screen) {
    test_support::TempDir dir;
    Program program(dir);
    store_cartridge(dir);
    Steps steps;
    const Clock::time_point start = Clock::now();
    program.start(PROGRAM_PATH, {"--boot", "--window", "640x480"});
    follow(program, screen, start, steps);
    readStartupLine(program, 0, steps);
    program.quit();
    return steps;
}

Steps launcherRun(const test_support::XServer &screen) {
    test_support::TempDir dir;
    Program program(dir);
    store_cartridge(dir);
    // The program's fonts and style sheet, so that the launcher is drawn as a player sees it.
    std::filesystem::remove(dir / "assets");
    std::filesystem::create_directory_symlink(PROGRAM_ASSETS_DIR, dir / "assets");
    const Clock::time_point processStart = Clock::now();
    program.start(PROGRAM_PATH, {"--window", "640x480"});
    Steps steps;
    const bool drawn = program.wait_until([&] {
        test_support::Screenshot shot;
        return screen.screenshot(shot) && shownOn(shot) == Shown::Launcher;
    });
    // The launcher runs as long before a player clicks: what it leaves queued delays the game.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // "Start Game", the launcher's first option, in a 640 x 480 window.
    const Clock::time_point start = Clock::now();
    if (drawn && FrontEnd::click(320, 203)) {
        follow(program, screen, start, steps);
        readStartupLine(program, std::chrono::duration<double, std::milli>(start - processStart).count(), steps);
    }
    // The window, the device and the renderer were there before the click.
    steps.window = steps.device = steps.renderer = -1;
    program.quit();
    return steps;
}

double median(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print(const char *name, const std::vector<Steps> &runs) {
    std::vector<double> window, device, renderer, gameCode, displayList, pipelineWait, handedOver, presented, picture, black;
    size_t shown = 0;
    for (const Steps &s : runs) {
        window.push_back(s.window);
        device.push_back(s.device);
        renderer.push_back(s.renderer);
        gameCode.push_back(s.gameCode);
        displayList.push_back(s.displayList);
        pipelineWait.push_back(s.pipelineWait);
        handedOver.push_back(s.handedOver);
        presented.push_back(s.presented);
        picture.push_back(s.picture);
        black.push_back(s.blackShots);
        shown += s.picture >= 0 ? 1 : 0;
    }
    const auto column = [](double ms) {
        char text[16];
        std::snprintf(text, sizeof(text), ms < 0 ? "-" : "%.0f", ms);
        return std::string(text);
    };
    std::printf("%-24s %7s %7s %9s %9s %8s %9s %8s %9s %8s %6s %5zu / %zu\n", name, column(median(window)).c_str(),
                column(median(device)).c_str(), column(median(renderer)).c_str(), column(median(gameCode)).c_str(),
                column(median(displayList)).c_str(), column(median(pipelineWait)).c_str(),
                column(median(handedOver)).c_str(), column(median(presented)).c_str(), column(median(picture)).c_str(),
                column(median(black)).c_str(), shown, runs.size());
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    test_support::XServer screen;
    std::string error;
    if (!screen.start(640, 480, error)) {
        std::fprintf(stderr, "no X server: %s\n", error.c_str());
        return 1;
    }
    std::vector<Steps> boot, launcher;
    for (int i = 0; i < runs; i++) {
        boot.push_back(bootRun(screen));
        launcher.push_back(launcherRun(screen));
    }
    std::printf("ms, median of %-11d %7s %7s %9s %9s %8s %9s %8s %9s %8s %6s %9s\n", runs, "window", "device", "renderer",
                "game code", "1st list", "pipelines", "handed", "presented", "picture", "black", "shown");
    print("--boot, from the start", boot);
    print("Start Game, from click", launcher);
    screen.stop();
    return 0;
}
