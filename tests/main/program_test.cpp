// The program itself, run as a child process under the X server of the test run.
#include "program_runner.h"
#include "disk_sound.h"
#include "x11_windows.h"

#include "test_cartridge/cartridge.h"

#include "test_support/file_text.h"
#include "test_support/x_server.h"
#include "test_support/vulkan_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace program_test;

// Without --window on a screen of 1920x1080 the window is the largest 4:3 that fits, centred.
TEST(ProgramTest, OpensItsWindowStaysInTheLauncherAndQuits) {
    test_support::XServer screen;
    std::string error;
    ASSERT_TRUE(screen.start(1920, 1080, error)) << error;
    test_support::TempDir dir;
    Program program(dir);
    program.start(PROGRAM_PATH, {"--boot"});
    ASSERT_TRUE(program.wait_for_error_text("--boot: no valid stored ROM, staying in the launcher\n")) << program.err();
    std::optional<WindowGeometry> window;
    ASSERT_TRUE(program.wait_until([&] { return (window = find_window(title, program.pid())).has_value(); }))
        << window_list() << "\n" << program.out() << program.err();
    EXPECT_EQ(window->width, 1440);
    EXPECT_EQ(window->height, 1080);
    EXPECT_EQ(window->x, 240);
    EXPECT_EQ(window->y, 0);
    // No controller database beside the program: it is optional, so nothing is said.
    EXPECT_EQ(program.err().find("controller mappings"), std::string::npos) << program.err();
    EXPECT_NE(program.out().find("SDL Video Driver: x11\n"), std::string::npos) << program.out();
    EXPECT_EQ(program.quit(), 0) << program.err();
}

// Folders where the program reads its settings, controls and stored ROM are no such files: it
// starts in the launcher on its defaults and leaves the folders as they are.
TEST(ProgramTest, FoldersInThePlacesOfItsFilesAreNotReadAsFiles) {
    test_support::TempDir dir;
    const std::filesystem::path folders[] = {dir / "general.json", dir / "controls.json",
                                             dir / (test_cartridge::game_entry().game_id + ".z64") / "kept"};
    for (const std::filesystem::path& folder : folders) {
        std::filesystem::create_directories(folder);
    }
    Program program(dir);
    program.start(PROGRAM_PATH, {"--boot"});
    ASSERT_TRUE(program.wait_for_error_text("--boot: no valid stored ROM, staying in the launcher\n")) << program.err();
    ASSERT_TRUE(program.wait_until([&] { return find_window(title, program.pid()).has_value(); }))
        << window_list() << "\n" << program.err();
    EXPECT_EQ(program.quit(), 0) << program.err();
    for (const std::filesystem::path& folder : folders) {
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    }
}

// On a screen that holds 1600x1200 the window opens at that size unless --window says otherwise;
// --window gives what it asks also where it does not fit.
TEST(ProgramTest, WindowSizeFromTheCommandLine) {
    test_support::XServer screen;
    std::string error;
    ASSERT_TRUE(screen.start(1800, 1300, error)) << error;
    struct Case {
        std::vector<std::string> args;
        WindowGeometry size;
    };
    const Case cases[] = {
        {{"--window", "1280x720"}, {1280, 720, 260, 290}},
        {{"--window", "1900x1400"}, {1900, 1400, -50, -50}},
        {{"--window", "wide"}, {1600, 1200, 100, 50}},
        {{"--boot", "--window"}, {1600, 1200, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        test_support::TempDir dir;
        Program program(dir);
        program.start(PROGRAM_PATH, c.args);
        std::optional<WindowGeometry> window;
        ASSERT_TRUE(program.wait_until([&] { return (window = find_window(title, program.pid())).has_value(); }))
        << window_list() << "\n" << program.out() << program.err();
        EXPECT_EQ(window->width, c.size.width);
        EXPECT_EQ(window->height, c.size.height);
        EXPECT_EQ(window->x, c.size.x);
        EXPECT_EQ(window->y, c.size.y);
        EXPECT_EQ(program.quit(), 0) << program.err();
    }
}

TEST(ProgramTest, ABadVersionTextEndsTheProgramAtOnce) {
    test_support::TempDir dir;
    Program program(dir);
    program.start(BAD_VERSION_PROGRAM_PATH, {"--boot"});
    EXPECT_EQ(program.wait_for_exit(), 1);
    EXPECT_EQ(program.err(), "Invalid version string: 0.1.x\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "general.json"));
}

TEST(ProgramTest, NoAudioDeviceOrNoDisplayEndsTheProgram) {
    struct Case {
        std::vector<std::string> env;
        const char* message;
    };
    const Case cases[] = {
        {{"SDL_AUDIODRIVER=none_such"}, "SDL error opening audio device: "},
        {{"DISPLAY=", "SDL_VIDEODRIVER=x11"}, "Failed to initialize SDL2: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        test_support::TempDir dir;
        Program program(dir);
        program.start(PROGRAM_PATH, {}, c.env);
        EXPECT_EQ(program.wait_for_exit(), 1);
        EXPECT_NE(program.err().find(c.message), std::string::npos) << program.err();
        EXPECT_NE(program.err().find("Exiting with exit status '1'. Function exit_error"), std::string::npos) << program.err();
    }
}

// The box is the desktop's (zenity here, drawn by the X server of the run). Closed, it ends the
// program with its error; a SIGTERM while it is up ends the program and takes the box along.
TEST(ProgramTest, AnApplicationFolderThatCannotBeMadeIsShownAndEndsTheProgram) {
    for (const bool terminated : {false, true}) {
        SCOPED_TRACE(terminated ? "SIGTERM" : "closed");
        test_support::TempDir dir;
        test_support::write_file_text(dir / "data", "a file where the data folder belongs");
        Program program(dir, false);
        program.start(PROGRAM_PATH, {}, {"XDG_DATA_HOME=" + (dir / "data").string()});
        const std::string folder = (dir / "data" / "HalvexVeskiled").string();
        ASSERT_TRUE(program.wait_until([&] { return program.out().find("[ERROR] Could not create the folder \"" + folder + "\": ") != std::string::npos; }))
            << program.out() << program.err();
        // The message box is up until the user closes it. It is the program's or its child's window:
        // other programs of the run have windows of this title.
        std::vector<unsigned long> boxes;
        ASSERT_TRUE(program.wait_until([&] { return !(boxes = windows_of_process_tree(title, program.pid())).empty(); }))
            << window_list() << "\n" << program.err();
        if (terminated) {
            EXPECT_EQ(program.quit(), 128 + SIGTERM) << program.err();
            EXPECT_TRUE(program.wait_until([&] {
                return std::none_of(boxes.begin(), boxes.end(), [](unsigned long box) { return is_top_level_window(box); });
            })) << window_list();
        } else {
            ASSERT_TRUE(close_windows_of_process_tree(title, program.pid())) << window_list();
            EXPECT_EQ(program.wait_for_exit(), 1);
            EXPECT_NE(program.err().find("Exiting with exit status '1'. Function create_config_tabs"), std::string::npos) << program.err();
        }
    }
}

TEST(ProgramTest, ReadsTheControllerDatabaseOfItsFolder) {
    test_support::TempDir dir;
    test_support::write_file_text(dir / "veskcontrollerdb.txt",
                                  "03000000de280000ff11000001000000,Test Pad,a:b0,b:b1,x:b2,y:b3,platform:Linux,\n");
    Program program(dir);
    program.start(PROGRAM_PATH, {});
    ASSERT_TRUE(program.wait_until([&] { return find_window(title, program.pid()).has_value(); })) << window_list();
    EXPECT_EQ(program.quit(), 0) << program.err();
    EXPECT_EQ(program.err().find("Failed to load controller mappings"), std::string::npos) << program.err();
}

TEST(ProgramTest, BootsTheStoredCartridgeAndPlaysItsSound) {
    test_support::TempDir dir;
    const GameEntry& game = test_cartridge::game_entry();
    Program program(dir);
    boot_stored_cartridge(program, dir);
    ASSERT_TRUE(wait_for_sound(program, dir)) << program.err();
    EXPECT_EQ(program.quit(), 0) << program.err();
    EXPECT_EQ(program.err().find("--boot: no valid stored ROM"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "saves" / (game.game_id + ".bin")));

    // Left is sample 2j, right sample 2j + 1: at 32 kHz each frame rises by 600 and right is
    // 300 above left; at 48 kHz the rise is 400 a frame. The resampler rings at the ends.
    const std::vector<float> sound = game_test::read_disk_sound(dir / "sound.raw");
    const size_t frames = sound.size() / 2;
    EXPECT_NEAR(double(frames), expected_sound_frames(), 8.0);
    const float start = sound[2 * 8] * 32768.0f;
    for (size_t i = 8; i + 8 < frames; ++i) {
        const float left = sound[2 * i] * 32768.0f;
        const float right = sound[2 * i + 1] * 32768.0f;
        EXPECT_NEAR(left, start + 400.0f * float(i - 8), 100.0f) << "frame " << i;
        EXPECT_NEAR(right - left, 300.0f, 100.0f) << "frame " << i;
    }
}

// At quit the cartridge runs as a game does: its idle thread waits for messages, its main thread
// loops on a periodic 1 ms timer. Quit comes from the event pump at different points of that loop.
TEST(ProgramTest, QuitsTheRunningCartridgeCleanly) {
    for (const auto delay : {0ms, 2ms, 5ms, 13ms, 40ms, 120ms}) {
        SCOPED_TRACE(testing::Message() << "quit " << delay.count() << " ms into the loop");
        test_support::TempDir dir;
        Program program(dir);
        boot_stored_cartridge(program, dir);
        ASSERT_TRUE(wait_for_sound(program, dir)) << program.err();
        std::this_thread::sleep_for(delay);
        EXPECT_EQ(program.quit(), 0) << program.err();
    }
}

// The cartridge prints what its functions return: sum5 twice, then add64. A mod replacing add64
// with the counts of its hooks on sum5 changes only that, and only while it is enabled.
TEST(ProgramTest, BootsTheCartridgeWithACodeModReplacingAndHookingItsFunctions) {
    const struct {
        const char* mods_json;  // none: the mod's own default
        const char* expected;
    } cases[] = {
        {nullptr, "Cartridge: sum5 15 150, add64 0000000200000002\n"},
        {R"({"enabled_mods": [], "mod_order": ["counter"]})", "Cartridge: sum5 15 150, add64 0000000100000000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mods_json == nullptr ? "enabled by default" : c.mods_json);
        test_support::TempDir dir;
        std::filesystem::create_directories(dir / "mods");
        std::filesystem::copy_file(COUNTER_MOD, dir / "mods" / "counter.nvm");
        if (c.mods_json != nullptr) test_support::write_file_text(dir / "mods.json", c.mods_json);
        Program program(dir);
        boot_stored_cartridge(program, dir);
        ASSERT_TRUE(program.wait_until([&] { return program.out().find("Cartridge: ") != std::string::npos; }))
            << program.out() << program.err();
        ASSERT_TRUE(wait_for_sound(program, dir)) << program.err();
        EXPECT_EQ(program.quit(), 0) << program.err();
        const std::string out = program.out();
        EXPECT_NE(out.find(c.expected), std::string::npos) << out << program.err();
        EXPECT_NE(out.find("Opening mod "), std::string::npos) << out;
        EXPECT_EQ(out.find("Loading mod counter\n") != std::string::npos, c.mods_json == nullptr) << out;
    }
}

// The top-left corner of the inspector's "Game editor" window on the screen: the first row
// with a long stretch of its focused title bar's colour, and that stretch's leftmost pixel.
std::optional<std::pair<int, int>> game_editor_title(const test_support::Screenshot& shot) {
    const test_support::Rgb title_colour{41, 74, 122};
    for (int y = 0; y < shot.height; ++y) {
        int count = 0, left = -1;
        for (int x = 0; x < shot.width; ++x) {
            if (!test_support::near(shot.at(x, y), title_colour)) continue;
            if (left < 0) left = x;
            ++count;
        }
        if (count >= 100) return std::pair{left, y};
    }
    return std::nullopt;
}

// With developer mode on, F1 over the running cartridge opens the inspector's window over the
// game's picture, F1 again closes it and writes its layout, and the next F1 starts from that
// layout, here edited by hand. The program's window fills a screen of its size.
// The program in developer mode on the stored cartridge, its window filling the screen, once the
// screen shows the game's picture: its corners hold the game's fill colour, which no black screen
// has. The application folder is dir, the renderer's folder under dir / "data".
testing::AssertionResult shows_the_game_in_developer_mode(const test_support::XServer& screen, const test_support::TempDir& dir,
                                                          Program& program, int width, int height, test_support::Screenshot& shot) {
    test_support::write_file_text(dir / "graphics.json", R"({"developer_mode": true})");
    store_cartridge(dir);
    program.start(PROGRAM_PATH, {"--boot", "--window", std::to_string(width) + "x" + std::to_string(height)},
                  {"XDG_DATA_HOME=" + (dir / "data").string()});
    if (!program.wait_until([&] {
            return screen.screenshot(shot) && !test_support::near(shot.at(8, 8), {0, 0, 0}, 8) &&
                   test_support::near(shot.at(8, 8), shot.at(width - 9, height - 9));
        })) {
        return testing::AssertionFailure() << program.err();
    }
    return testing::AssertionSuccess();
}

TEST(ProgramTest, F1OpensTheInspectorOverTheRunningCartridgeAndItsLayoutIsKept) {
    test_support::XServer screen;
    std::string error;
    ASSERT_TRUE(screen.start(640, 480, error)) << error;
    test_support::TempDir dir;
    Program program(dir);
    test_support::Screenshot shot;
    ASSERT_TRUE(shows_the_game_in_developer_mode(screen, dir, program, 640, 480, shot));
    const std::pair<int, int> corners[] = {{8, 8}, {631, 8}, {631, 471}};
    const test_support::Rgb fill = shot.at(8, 8);
    ASSERT_FALSE(game_editor_title(shot).has_value());
    const auto title_on_screen = [&] { return screen.screenshot(shot) ? game_editor_title(shot) : std::nullopt; };
    const auto picture_around = [&] {
        for (const auto& [x, y] : corners) {
            if (!test_support::near(shot.at(x, y), fill, 8)) return false;
        }
        return true;
    };
    const std::filesystem::path layout = dir / "data" / "tolvo" / "tolvo-imgui.ini";

    ASSERT_TRUE(press_key_in_program("F1"));
    std::optional<std::pair<int, int>> first;
    ASSERT_TRUE(program.wait_until([&] { return (first = title_on_screen()).has_value(); })) << program.err();
    EXPECT_TRUE(picture_around());
    EXPECT_FALSE(std::filesystem::exists(layout));

    ASSERT_TRUE(press_key_in_program("F1"));
    ASSERT_TRUE(program.wait_until([&] { return !title_on_screen().has_value(); }));
    EXPECT_TRUE(picture_around());
    ASSERT_TRUE(program.wait_until([&] {
        return test_support::read_file_text(layout).find("[Window][Game editor]\nPos=60,60\n") != std::string::npos;
    })) << test_support::read_file_text(layout);

    // The window moved by hand in the file, beside a damaged table section: the next inspector
    // opens it there.
    std::string text = test_support::read_file_text(layout);
    const std::string from = "[Window][Game editor]\nPos=60,60\n";
    text.replace(text.find(from), from.size(), "[Table][0x0000002A,-5]\nColumn 0  Width=42\n\n[Window][Game editor]\nPos=200,150\n");
    test_support::write_file_text(layout, text);
    ASSERT_TRUE(press_key_in_program("F1"));
    std::optional<std::pair<int, int>> moved;
    ASSERT_TRUE(program.wait_until([&] { return (moved = title_on_screen()).has_value(); })) << program.err();
    EXPECT_EQ(moved->first - first->first, 140);
    EXPECT_EQ(moved->second - first->second, 90);

    EXPECT_EQ(program.quit(), 0) << program.err();
    EXPECT_EQ(program.out().find("Inspector is not available"), std::string::npos);
}

// The inspector's tab bar on the screen: each tab's span on a row of the bar's top, above its
// label, and whether it is the selected one; empty until the bar is drawn.
struct Tab {
    int left, right;
    bool selected;
};
std::vector<Tab> inspector_tabs(const test_support::Screenshot& shot, std::pair<int, int> title, int& row) {
    const test_support::Rgb selected_colour{51, 105, 173};
    // Every tab colour is a blue well above the window's dark grey and the labels' white.
    const auto tab_like = [](test_support::Rgb c) { return c.b >= 110 && c.b >= c.r + 60; };
    constexpr int title_height = 19;
    for (row = title.second + title_height; row < title.second + title_height + 40 && row < shot.height; ++row) {
        std::vector<Tab> tabs;
        for (int x = title.first; x < shot.width; ++x) {
            if (!tab_like(shot.at(x, row))) continue;
            const int left = x;
            while (x < shot.width && tab_like(shot.at(x, row))) ++x;
            if (x - left >= 30) tabs.push_back({left, x - 1, test_support::near(shot.at((left + x) / 2, row), selected_colour, 8)});
        }
        if (tabs.size() == 4) return tabs;
    }
    return {};
}

// The longest run of the frame colour of Dear ImGui's widgets in a column of the window below
// the tab bar, and how many runs of a text line's height there are: the "Render" tab opens on
// a tall plot, the "Configuration" tab on a column of combos.
struct FrameRuns {
    int longest = 0;
    int lines = 0;
};
FrameRuns frame_runs(const test_support::Screenshot& shot, int x, int top) {
    const test_support::Rgb frame_colour{30, 50, 74};
    FrameRuns runs;
    for (int y = top; y < shot.height;) {
        if (!test_support::near(shot.at(x, y), frame_colour, 14)) {
            ++y;
            continue;
        }
        const int start = y;
        while (y < shot.height && test_support::near(shot.at(x, y), frame_colour, 14)) ++y;
        runs.longest = std::max(runs.longest, y - start);
        if (y - start >= 15 && y - start <= 25) ++runs.lines;
    }
    return runs;
}

// While the game runs with mouse aim, the open inspector has a visible pointer that is not held
// in relative mode: clicks through the program's own event pump land on the tab under the
// pointer, and each tab's page is drawn, clicked in turn.
TEST(ProgramTest, ClicksReachTheInspectorsTabsWhileTheGameRunsWithMouseAim) {
    test_support::XServer screen;
    std::string error;
    ASSERT_TRUE(screen.start(1280, 720, error)) << error;
    test_support::TempDir dir;
    test_support::write_file_text(dir / "general.json", R"({"mouse_sensitivity": 50})");
    Program program(dir);
    test_support::Screenshot shot;
    ASSERT_TRUE(shows_the_game_in_developer_mode(screen, dir, program, 1280, 720, shot));
    ASSERT_TRUE(press_key_in_program("F1"));
    std::optional<std::pair<int, int>> title;
    std::vector<Tab> tabs;
    int tab_row = 0;
    ASSERT_TRUE(program.wait_until([&] {
        if (!screen.screenshot(shot) || !(title = game_editor_title(shot))) return false;
        tabs = inspector_tabs(shot, *title, tab_row);
        return !tabs.empty();
    })) << program.err();
    ASSERT_TRUE(tabs[0].selected) << "the first tab is selected at first";
    // The plot's frame and the combos begin at the window's padding, left of their text.
    const int column = title->first + 9;

    struct Step {
        const char* tab;
        size_t index;
        bool tall_frame;
    };
    for (const Step step : {Step{"Render", 3, true}, Step{"Configuration", 0, false}, Step{"Render", 3, true}}) {
        SCOPED_TRACE(step.tab);
        const Tab& target = tabs[step.index];
        // As a hand does, the pointer reaches the tab before the button goes down: Dear ImGui
        // takes a press on a tab only when the tab was under the pointer a frame before.
        const std::string x = std::to_string((target.left + target.right) / 2), y = std::to_string(tab_row + 8);
        ASSERT_TRUE(run_xdotool({"mousemove", x, y}));
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(run_xdotool({"click", "1"}));
        // The pointer moved off the bar, so that no tab shows its hovered colour.
        ASSERT_TRUE(run_xdotool({"mousemove", "1260", "700"}));
        std::vector<Tab> seen;
        FrameRuns runs;
        const bool shown = program.wait_until([&] {
            int row = 0;
            if (!screen.screenshot(shot) || (seen = inspector_tabs(shot, *title, row)).empty()) return false;
            for (size_t i = 0; i < seen.size(); ++i) {
                if (seen[i].selected != (i == step.index)) return false;
            }
            runs = frame_runs(shot, column, tab_row + 24);
            return step.tall_frame ? runs.longest >= 250 : runs.longest <= 25 && runs.lines >= 4;
        });
        EXPECT_TRUE(shown) << "longest frame run " << runs.longest << ", line-high runs " << runs.lines << ", selected tab "
                           << (std::find_if(seen.begin(), seen.end(), [](const Tab& t) { return t.selected; }) - seen.begin());
    }
    EXPECT_EQ(program.quit(), 0) << program.err();
}

// Without developer mode the window has no inspector: F1 opens nothing.
TEST(ProgramTest, WithoutDeveloperModeF1OpensNoInspector) {
    test_support::XServer screen;
    std::string error;
    ASSERT_TRUE(screen.start(1920, 1080, error)) << error;
    test_support::TempDir dir;
    Program program(dir);
    boot_stored_cartridge(program, dir, {"XDG_DATA_HOME=" + (dir / "data").string()});
    ASSERT_TRUE(wait_for_sound(program, dir)) << program.err();
    ASSERT_TRUE(press_key_in_program("F1"));
    for (int shot = 0; shot < 10; ++shot) {
        test_support::Screenshot picture;
        ASSERT_TRUE(screen.screenshot(picture));
        EXPECT_FALSE(game_editor_title(picture).has_value());
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(program.quit(), 0) << program.err();
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "tolvo" / "tolvo-imgui.ini"));
}

// The program started in a 1280x720 window with the front end's tools, once it shows the launcher.
testing::AssertionResult started_at_the_launcher(Program& program, FrontEnd& front_end) {
    std::string error;
    if (!front_end.start(error)) return testing::AssertionFailure() << error;
    program.start(PROGRAM_PATH, {"--window", "1280x720"}, {front_end.path_variable()});
    std::string seen;
    if (!program.wait_until([&] { return front_end.shows({{20, 20, launcher_background}}, seen); })) {
        return testing::AssertionFailure() << seen << program.out() << program.err();
    }
    return testing::AssertionSuccess();
}

TEST(ProgramTest, InstallsAModFromTheModsTabAndQuits) {
    test_support::TempDir dir;
    FrontEnd front_end(dir);
    Program program(dir);
    ASSERT_TRUE(started_at_the_launcher(program, front_end));
    std::string seen;

    // The Mods option opens the settings window on its Mods tab, still empty.
    ASSERT_TRUE(FrontEnd::click(mods_option[0], mods_option[1]));
    ASSERT_TRUE(program.wait_until([&] {
        return front_end.shows({{20, 20, dimmed_launcher}, {640, 300, settings_body}, {700, 400, settings_body}}, seen);
    })) << seen << program.err();

    // "Install Mods" asks the dialog for mod files and installs the one it answers: the menu
    // rescans, lists the mod and shows its details.
    ASSERT_TRUE(FrontEnd::click(install_button[0], install_button[1]));
    ASSERT_TRUE(program.wait_until([&] { return front_end.shows({{300, 150, selected_entry}, {700, 400, details_panel}}, seen); }))
        << seen << program.err();
    EXPECT_EQ(test_support::read_file_text(dir / "mods" / "counter_mod.nvm"), test_support::read_file_text(COUNTER_MOD));
    EXPECT_EQ(test_support::read_file_text(dir / "zenity.txt").rfind("--file-selection --multiple", 0), 0u)
        << test_support::read_file_text(dir / "zenity.txt");

    // Closing the window returns to the launcher, whose Exit ends the program.
    ASSERT_TRUE(FrontEnd::click(close_button[0], close_button[1]));
    ASSERT_TRUE(program.wait_until([&] { return front_end.shows({{20, 20, launcher_background}}, seen); })) << seen;
    ASSERT_TRUE(FrontEnd::click(exit_option[0], exit_option[1]));
    int status = -1;
    ASSERT_TRUE(program.wait_until([&] { return program.has_ended(status); })) << program.err();
    EXPECT_EQ(status, 0) << program.err();
}

// The launcher and the settings window used from the keyboard alone: arrows move the focus and
// Return presses what has it.
// A settings file that cannot be written (a folder in its place) is told over the launcher at
// start-up, and Escape answers the prompt.
TEST(ProgramTest, ASettingsFileThatCannotBeWrittenIsToldOverTheLauncher) {
    test_support::TempDir dir;
    std::filesystem::create_directories(dir / "general.json" / "kept");
    FrontEnd front_end(dir);
    Program program(dir);
    std::string error;
    ASSERT_TRUE(front_end.start(error)) << error;
    program.start(PROGRAM_PATH, {"--window", "1280x720"}, {front_end.path_variable()});
    std::string seen;
    const test_support::Rgb prompt_over_launcher = {21, 26, 39};  // the prompt's backdrop
    ASSERT_TRUE(program.wait_until([&] { return front_end.shows({{20, 20, prompt_over_launcher}}, seen); }))
        << seen << program.err();
    EXPECT_NE(program.err().find("general.json: Is a directory"), std::string::npos) << program.err();
    ASSERT_TRUE(run_xdotool({"mousemove", "1279", "0"}));
    ASSERT_TRUE(press_key_in_program("Escape"));
    ASSERT_TRUE(program.wait_until([&] { return front_end.shows({{20, 20, launcher_background}}, seen); })) << seen;
    EXPECT_EQ(program.quit(), 0) << program.err();
}

TEST(ProgramTest, TheLauncherAndTheSettingsWindowAnswerTheKeyboard) {
    test_support::TempDir dir;
    FrontEnd front_end(dir);
    Program program(dir);
    ASSERT_TRUE(started_at_the_launcher(program, front_end));
    std::string seen;
    // The pointer away from every option, so that the first key focuses the first one.
    ASSERT_TRUE(run_xdotool({"mousemove", "1279", "0"}));
    const auto press = [](std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            if (!press_key_in_program(key)) return false;
            std::this_thread::sleep_for(200ms);
        }
        return true;
    };

    // Start Game, Controls, Settings: Return opens the settings window.
    ASSERT_TRUE(press({"Down", "Down", "Down", "Return"}));
    ASSERT_TRUE(program.wait_until([&] {
        return front_end.shows({{20, 20, dimmed_launcher}, {640, 300, settings_body}, {700, 400, settings_body}}, seen);
    })) << seen << program.err();
    // Escape closes it, the focus back on Start Game; Exit ends the program.
    ASSERT_TRUE(press({"Escape"}));
    ASSERT_TRUE(program.wait_until([&] { return front_end.shows({{20, 20, launcher_background}}, seen); })) << seen;
    ASSERT_TRUE(press({"Down", "Down", "Down", "Down", "Return"}));
    int status = -1;
    ASSERT_TRUE(program.wait_until([&] { return program.has_ended(status); })) << program.err();
    EXPECT_EQ(status, 0) << program.err();
}

// The cartridge's 320 x 240 picture in a 640 x 480 window that fills a screen of that size:
// each of its pixels is 2 x 2 on the screen, and the scaling filters. Empty when it shows, else
// what differs.
std::string picture_differences(const test_support::Screenshot& shot) {
    namespace layout = test_cartridge::layout;
    std::string out;
    auto report = [&](int x, int y, const test_support::Rgb& seen, const char* what) {
        out += std::string(what) + " at (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
               std::to_string(seen.r) + " " + std::to_string(seen.g) + " " + std::to_string(seen.b) + "\n";
    };
    auto at = [&](int x, int y) { return shot.at(2 * x + 1, 2 * y + 1); };
    const test_support::Rgb background = screen_colour(layout::gfx_fill_color);
    // The fill around everything, and the fan's open left quarter.
    for (const auto& [x, y] : {std::pair{4, 4}, {315, 4}, {4, 235}, {315, 235}, {40, 120}, {150, 120}}) {
        if (!test_support::near(at(x, y), background, 8)) report(x, y, at(x, y), "background");
    }
    // The rectangle, one texel a pixel as the texture lies in the ROM: each pixel within the
    // colours of the texels around its own (the filter blends neighbours).
    const auto [left, top, right, bottom] = layout::gfx_texture_rect;
    const int width = int(right - left), height = int(bottom - top);
    auto texel = [&](int s, int t) {
        const uint32_t i = uint32_t(t * 32 + s) * 2;
        return screen_colour(uint16_t(((i * 7) & 0xFF) << 8 | (((i + 1) * 7) & 0xFF)));
    };
    for (int t = 1; t < height - 1; t += 5) {
        for (int s = 1; s < width - 1; s += 5) {
            test_support::Rgb low{255, 255, 255}, high{0, 0, 0};
            for (int dt = -1; dt <= 1; ++dt) {
                for (int ds = -1; ds <= 1; ++ds) {
                    const test_support::Rgb c = texel(s + ds, t + dt);
                    low = {std::min(low.r, c.r), std::min(low.g, c.g), std::min(low.b, c.b)};
                    high = {std::max(high.r, c.r), std::max(high.g, c.g), std::max(high.b, c.b)};
                }
            }
            const test_support::Rgb seen = at(int(left) + s, int(top) + t);
            auto within = [](int v, int lo, int hi) { return v >= lo - 6 && v <= hi + 6; };
            if (!within(seen.r, low.r, high.r) || !within(seen.g, low.g, high.g) || !within(seen.b, low.b, high.b)) {
                report(int(left) + s, int(top) + t, seen, "texel");
            }
        }
    }
    // Shaded inside the fan's upper and lower triangles wherever the model stands in its walk.
    for (const auto& [x, y] : {std::pair{211, 83}, {211, 157}}) {
        if (test_support::near(at(x, y), background, 24)) report(x, y, at(x, y), "triangle");
    }
    return out;
}

// The program on the stored cartridge draws the game's picture into its window, and ends with
// status 0 when asked to; the validation layer, enabled through its environment, logs nothing.
TEST(ProgramTest, ShowsTheCartridgesPictureAndEndsCleanly) {
    test_support::XServer screen;
    std::string error;
    ASSERT_TRUE(screen.start(640, 480, error)) << error;
    test_support::TempDir dir;
    store_cartridge(dir);
    test_support::TempDir layer;
    Program program(dir);
    program.start(PROGRAM_PATH, {"--boot", "--window", "640x480"}, test_support::layer_validation_environment(layer.path()));
    std::string differences = "no screenshot";
    const bool shown = program.wait_until([&] {
        test_support::Screenshot shot;
        if (!screen.screenshot(shot)) return false;
        differences = picture_differences(shot);
        return differences.empty();
    });
    EXPECT_TRUE(shown) << differences << program.err();
    EXPECT_EQ(program.quit(), 0) << program.err();
    EXPECT_TRUE(test_support::layer_validation_ran(layer.path()));
    EXPECT_EQ(test_support::layer_validation_messages(layer.path()), "");
}

// Xlib ends the process when its server goes away: the game's threads still run then.
TEST(ProgramTest, EndsWithoutAnAbortWhenTheXServerGoesAway) {
    PrivateXServer server;
    ASSERT_FALSE(server.display().empty());
    test_support::TempDir dir;
    const GameEntry& game = test_cartridge::game_entry();
    Program program(dir);
    store_cartridge(dir);
    program.start(PROGRAM_PATH, {"--boot"},
                  {"DISPLAY=" + server.display(), "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (dir / "sound.raw").string()});
    ASSERT_TRUE(wait_for_sound(program, dir)) << program.err();
    server.stop();
    EXPECT_EQ(program.wait_for_exit(), 1) << program.err();
    EXPECT_NE(program.err().find("X connection to " + server.display() + " broken"), std::string::npos) << program.err();
    EXPECT_EQ(program.err().find("terminate called"), std::string::npos) << program.err();
    EXPECT_EQ(std::filesystem::file_size(dir / "saves" / (game.game_id + ".bin")), 32768u);
}

// A window destroyed from outside the program, as a window manager's kill does, ends it as a quit
// would: its files written, a line that says why, no abort.
TEST(ProgramTest, EndsCleanlyWhenItsWindowIsDestroyedFromOutside) {
    const GameEntry& game = test_cartridge::game_entry();
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        test_support::TempDir dir;
        Program program(dir);
        boot_stored_cartridge(program, dir);
        ASSERT_TRUE(wait_for_sound(program, dir)) << program.err();
        std::optional<unsigned long> window;
        ASSERT_TRUE(program.wait_until([&] { return (window = find_window_id(title, program.pid())).has_value(); }));
        ASSERT_TRUE(run_xdotool({"windowclose", std::to_string(*window)}));
        const int status = program.wait_for_exit();
        EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << program.err();
        EXPECT_NE(program.err().find("The game window was destroyed"), std::string::npos) << program.err();
        EXPECT_EQ(program.err().find("terminate called"), std::string::npos) << program.err();
        EXPECT_EQ(std::filesystem::file_size(dir / "saves" / (game.game_id + ".bin")), 32768u);
    }
}

} // namespace
