// The program itself, run as a child process under the X server of the test run.
#include "test_cartridge/cartridge.h"
#include "test_cartridge/os_program.h"

#include "test_support/file_text.h"
#include "test_support/screenshot.h"
#include "test_support/temp_dir.h"
#include "test_support/x_server.h"

#include "disk_sound.h"
#include "x11_windows.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// One run of the program in a folder of its own, which holds "portable.txt" so that the folder
// is also its application folder (unless it is not portable), and an "assets" folder so that it
// stays the working directory.
class Program {
public:
    explicit Program(const test_support::TempDir& dir, bool portable = true) : dir_(dir) {
        if (portable) test_support::write_file_text(dir / "portable.txt", "");
        std::filesystem::create_directory(dir / "assets");
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void start(const char* executable, std::vector<std::string> args, std::vector<std::string> env = {}) {
        // The given variables, then the test's own but for those and the audio driver.
        env.emplace_back("SDL_AUDIODRIVER=dummy");
        env.emplace_back("LSAN_OPTIONS=suppressions=" LEAK_SUPPRESSIONS);
#if defined(__SANITIZE_ADDRESS__)
        // The Vulkan loader unloads lavapipe when the renderer ends, and the leak check then
        // finds the blocks the driver's globals held. Kept loaded, they are seen as reachable.
        env.emplace_back("LD_PRELOAD=libvulkan_lvp.so");
        env.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
        std::vector<std::string> environment;
        auto given = [&](const char* variable) {
            for (const std::string& e : environment) {
                if (std::strncmp(variable, e.c_str(), e.find('=') + 1) == 0) return true;
            }
            return false;
        };
        for (const std::string& e : env) {
            if (!given(e.c_str())) environment.push_back(e);
        }
        for (char** e = environ; *e != nullptr; ++e) {
            if (!given(*e)) environment.emplace_back(*e);
        }
        args.insert(args.begin(), executable);
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        for (std::string& e : environment) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir_.path().c_str());
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(posix_spawn(&pid_, executable, &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    pid_t pid() const { return pid_; }
    std::string out() const { return test_support::read_file_text(dir_ / "stdout.txt"); }
    std::string err() const { return test_support::read_file_text(dir_ / "stderr.txt"); }

    // Polls until ready holds, for at most 20 s.
    bool wait_until(const std::function<bool()>& ready) const {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        constexpr auto limit = 90s; // the program boots many times slower there
#else
        constexpr auto limit = 20s;
#endif
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (ready()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    bool wait_for_error_text(const std::string& text) const {
        return wait_until([&] { return err().find(text) != std::string::npos; });
    }

    // The exit status once the program has ended by itself.
    int wait_for_exit() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // True once the program has ended by itself, with its exit status in status; never blocks.
    bool has_ended(int& status) {
        int raw = 0;
        if (pid_ <= 0 || waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        pid_ = -1;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    }
    // Asks the program to quit as the desktop does when its session ends.
    int quit() {
        kill(pid_, SIGTERM);
        return wait_for_exit();
    }

private:
    const test_support::TempDir& dir_;
    pid_t pid_ = -1;
};

constexpr const char* title = "Halvex: Veskiled";

TEST(ProgramTest, OpensItsWindowStaysInTheLauncherAndQuits) {
    test_support::TempDir dir;
    Program program(dir);
    program.start(PROGRAM_PATH, {"--boot"});
    ASSERT_TRUE(program.wait_for_error_text("--boot: no valid stored ROM, staying in the launcher\n")) << program.err();
    std::optional<WindowGeometry> window;
    ASSERT_TRUE(program.wait_until([&] { return (window = find_window(title, program.pid())).has_value(); }))
        << program.out() << program.err();
    EXPECT_EQ(window->width, 1600);
    EXPECT_EQ(window->height, 1200);
    // No controller database beside the program: said once, and start-up went on.
    EXPECT_NE(program.err().find("Failed to load controller mappings: "), std::string::npos) << program.err();
    EXPECT_NE(program.out().find("SDL Video Driver: x11\n"), std::string::npos) << program.out();
    EXPECT_EQ(program.quit(), 0) << program.err();
}

TEST(ProgramTest, WindowSizeFromTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        WindowGeometry size;
    };
    const Case cases[] = {
        {{"--window", "1280x720"}, {1280, 720}},
        {{"--window", "wide"}, {1600, 1200}},
        {{"--boot", "--window"}, {1600, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        test_support::TempDir dir;
        Program program(dir);
        program.start(PROGRAM_PATH, c.args);
        std::optional<WindowGeometry> window;
        ASSERT_TRUE(program.wait_until([&] { return (window = find_window(title, program.pid())).has_value(); }))
        << program.out() << program.err();
        EXPECT_EQ(window->width, c.size.width);
        EXPECT_EQ(window->height, c.size.height);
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

TEST(ProgramTest, AnApplicationFolderThatCannotBeMadeIsShownAndEndsTheProgram) {
    test_support::TempDir dir;
    test_support::write_file_text(dir / "data", "a file where the data folder belongs");
    Program program(dir, false);
    program.start(PROGRAM_PATH, {}, {"XDG_DATA_HOME=" + (dir / "data").string()});
    const std::string folder = (dir / "data" / "HalvexVeskiled").string();
    ASSERT_TRUE(program.wait_until([&] { return program.out().find("[ERROR] Could not create the folder \"" + folder + "\": ") != std::string::npos; }))
        << program.out() << program.err();
    // The message box is up until the user closes it.
    ASSERT_TRUE(program.wait_until([&] { return close_windows(title); })) << program.err();
    EXPECT_EQ(program.wait_for_exit(), 1);
    EXPECT_NE(program.err().find("Exiting with exit status '1'. Function create_config_tabs"), std::string::npos) << program.err();
}

TEST(ProgramTest, ReadsTheControllerDatabaseOfItsFolder) {
    test_support::TempDir dir;
    test_support::write_file_text(dir / "veskcontrollerdb.txt",
                                  "03000000de280000ff11000001000000,Test Pad,a:b0,b:b1,x:b2,y:b3,platform:Linux,\n");
    Program program(dir);
    program.start(PROGRAM_PATH, {});
    ASSERT_TRUE(program.wait_until([&] { return find_window(title, program.pid()).has_value(); }));
    EXPECT_EQ(program.quit(), 0) << program.err();
    EXPECT_EQ(program.err().find("Failed to load controller mappings"), std::string::npos) << program.err();
}

using test_cartridge::os_program::audio_frequency;
using test_cartridge::os_program::audio_samples;
const double expected_frames = audio_samples / 2 * 48000.0 / audio_frequency;

// Starts the program on the cartridge stored in its folder, its sound going to "sound.raw".
void boot_stored_cartridge(Program& program, const test_support::TempDir& dir, std::vector<std::string> env = {}) {
    const GameEntry& game = test_cartridge::game_entry();
    std::filesystem::copy_file(test_cartridge::rom_path(test_cartridge::RomFile::BigEndian), dir / (game.game_id + ".z64"));
    env.emplace_back("SDL_AUDIODRIVER=disk");
    env.emplace_back("SDL_DISKAUDIOFILE=" + (dir / "sound.raw").string());
    program.start(PROGRAM_PATH, {"--boot"}, env);
}

// True once the cartridge's sound is out; its game loop starts right after.
bool wait_for_sound(const Program& program, const test_support::TempDir& dir) {
    // The buffer's last two frames wait for a next buffer that never comes.
    return program.wait_until([&] { return game_test::read_disk_sound(dir / "sound.raw").size() / 2 >= expected_frames - 8; });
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
    EXPECT_NEAR(double(frames), expected_frames, 8.0);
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

// Runs xdotool with these arguments on the display of the test; true when it succeeded.
bool run_xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Focuses the program's window and presses the key there, as a user at the keyboard does.
bool press_key_in_program(const char* key) {
    return run_xdotool({"search", "--name", std::string("^") + title + "$", "windowfocus", "--sync", "key", key});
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
TEST(ProgramTest, F1OpensTheInspectorOverTheRunningCartridgeAndItsLayoutIsKept) {
    test_support::XServer screen;
    std::string error;
    ASSERT_TRUE(screen.start(640, 480, error)) << error;
    test_support::TempDir dir;
    test_support::write_file_text(dir / "graphics.json", R"({"developer_mode": true})");
    Program program(dir);
    const GameEntry& game = test_cartridge::game_entry();
    std::filesystem::copy_file(test_cartridge::rom_path(test_cartridge::RomFile::BigEndian), dir / (game.game_id + ".z64"));
    program.start(PROGRAM_PATH, {"--boot", "--window", "640x480"}, {"XDG_DATA_HOME=" + (dir / "data").string()});
    // The picture's corners hold the game's fill colour, which no black screen has.
    const std::pair<int, int> corners[] = {{8, 8}, {631, 8}, {631, 471}};
    test_support::Screenshot shot;
    ASSERT_TRUE(program.wait_until([&] {
        return screen.screenshot(shot) && !test_support::near(shot.at(8, 8), {0, 0, 0}, 8) &&
               test_support::near(shot.at(8, 8), shot.at(631, 471));
    })) << program.err();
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

    // The window moved by hand in the file: the next inspector opens it there.
    std::string text = test_support::read_file_text(layout);
    const std::string from = "[Window][Game editor]\nPos=60,60\n";
    text.replace(text.find(from), from.size(), "[Window][Game editor]\nPos=200,150\n");
    test_support::write_file_text(layout, text);
    ASSERT_TRUE(press_key_in_program("F1"));
    std::optional<std::pair<int, int>> moved;
    ASSERT_TRUE(program.wait_until([&] { return (moved = title_on_screen()).has_value(); })) << program.err();
    EXPECT_EQ(moved->first - first->first, 140);
    EXPECT_EQ(moved->second - first->second, 90);

    EXPECT_EQ(program.quit(), 0) << program.err();
    EXPECT_EQ(program.out().find("Inspector is not available"), std::string::npos);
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

// The front end as a player uses it, on an X server of the test's own whose screen the
// window fills: clicks from xdotool, the screen read back, and "Install Mods" answered by a
// stand-in zenity on PATH that picks the code mod.
class FrontEnd {
public:
    explicit FrontEnd(const test_support::TempDir& dir) : dir_(dir) {}

    bool start(std::string& error) {
        if (!server.start(1280, 720, error)) return false;
        // The program's assets, so that the UI has its fonts and style sheet.
        std::filesystem::remove(dir_ / "assets");
        std::filesystem::create_directory_symlink(PROGRAM_ASSETS_DIR, dir_ / "assets");
        std::filesystem::create_directory(dir_ / "bin");
        test_support::write_file_text(dir_ / "bin" / "zenity", "#!/bin/sh\n"
                                                                "echo \"$@\" >> '" + (dir_ / "zenity.txt").string() + "'\n"
                                                                "echo '" COUNTER_MOD "'\n");
        std::filesystem::permissions(dir_ / "bin" / "zenity", std::filesystem::perms::owner_all);
        return true;
    }
    std::string path_variable() const {
        const char* path = std::getenv("PATH");
        return "PATH=" + (dir_ / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    }

    // A left click at a point of the window (which lies at the screen's origin).
    static bool click(int x, int y) { return run_xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }

    struct Probe {
        int x, y;
        test_support::Rgb expected;
    };
    // True once one screenshot shows every probe within 4 of its colour; the last one seen goes
    // into seen.
    bool shows(const std::vector<Probe>& probes, std::string& seen) const {
        test_support::Screenshot shot;
        if (!server.screenshot(shot)) return false;
        bool all = true;
        seen.clear();
        for (const Probe& p : probes) {
            const test_support::Rgb c = shot.at(p.x, p.y);
            all = all && test_support::near(c, p.expected, 4);
            seen += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + "): " + std::to_string(c.r) + " " +
                    std::to_string(c.g) + " " + std::to_string(c.b) + "; ";
        }
        return all;
    }

    test_support::XServer server;

private:
    const test_support::TempDir& dir_;
};

// Window points at 1280 x 720 (the UI's lengths scale with the window's height) and the colours
// the UI shows there.
constexpr test_support::Rgb launcher_background = {2, 7, 18};
constexpr test_support::Rgb dimmed_launcher = {19, 20, 23};  // under the settings window
constexpr test_support::Rgb settings_body = {4, 8, 18};
constexpr test_support::Rgb details_panel = {23, 27, 39};
constexpr test_support::Rgb selected_entry = {53, 55, 61};
constexpr int mods_option[] = {640, 457}, exit_option[] = {640, 508};
constexpr int install_button[] = {136, 642}, close_button[] = {1213, 68};

TEST(ProgramTest, InstallsAModFromTheModsTabAndQuits) {
    test_support::TempDir dir;
    FrontEnd front_end(dir);
    std::string error;
    ASSERT_TRUE(front_end.start(error)) << error;
    Program program(dir);
    program.start(PROGRAM_PATH, {"--window", "1280x720"}, {front_end.path_variable()});
    std::string seen;
    ASSERT_TRUE(program.wait_until([&] { return front_end.shows({{20, 20, launcher_background}}, seen); }))
        << seen << program.out() << program.err();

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

// The screen's 8-bit value of a 5-bit channel: the swap chain encodes linear values as sRGB.
int srgb_of(uint32_t five_bits) {
    const double linear = double((five_bits << 3) | (five_bits >> 2)) / 255.0;
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return int(std::lround(encoded * 255.0));
}
test_support::Rgb screen_colour(uint16_t rgba5551) {
    return {srgb_of(rgba5551 >> 11), srgb_of((rgba5551 >> 6) & 31), srgb_of((rgba5551 >> 1) & 31)};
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
// status 0 when asked to.
TEST(ProgramTest, ShowsTheCartridgesPictureAndEndsCleanly) {
    test_support::XServer screen;
    std::string error;
    ASSERT_TRUE(screen.start(640, 480, error)) << error;
    test_support::TempDir dir;
    const GameEntry& game = test_cartridge::game_entry();
    std::filesystem::copy_file(test_cartridge::rom_path(test_cartridge::RomFile::BigEndian), dir / (game.game_id + ".z64"));
    Program program(dir);
    program.start(PROGRAM_PATH, {"--boot", "--window", "640x480"});
    std::string differences = "no screenshot";
    const bool shown = program.wait_until([&] {
        test_support::Screenshot shot;
        if (!screen.screenshot(shot)) return false;
        differences = picture_differences(shot);
        return differences.empty();
    });
    EXPECT_TRUE(shown) << differences << program.err();
    EXPECT_EQ(program.quit(), 0) << program.err();
}

// An X server of the test's own, which it can take away while the program runs.
class PrivateXServer {
public:
    PrivateXServer() {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return;
        // Xvfb picks a free display and writes its number to the given descriptor.
        const std::string fd = std::to_string(pipe_fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const bool spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_fds[1]);
        if (!spawned) pid_ = -1;
        std::string number;
        char c;
        while (spawned && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(pipe_fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~PrivateXServer() { stop(); }

    // Empty when the server did not start.
    const std::string& display() const { return display_; }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Xlib ends the process when its server goes away: the game's threads still run then.
TEST(ProgramTest, EndsWithoutAnAbortWhenTheXServerGoesAway) {
    PrivateXServer server;
    ASSERT_FALSE(server.display().empty());
    test_support::TempDir dir;
    const GameEntry& game = test_cartridge::game_entry();
    Program program(dir);
    std::filesystem::copy_file(test_cartridge::rom_path(test_cartridge::RomFile::BigEndian), dir / (game.game_id + ".z64"));
    program.start(PROGRAM_PATH, {"--boot"},
                  {"DISPLAY=" + server.display(), "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (dir / "sound.raw").string()});
    ASSERT_TRUE(wait_for_sound(program, dir)) << program.err();
    server.stop();
    EXPECT_EQ(program.wait_for_exit(), 1) << program.err();
    EXPECT_NE(program.err().find("X connection to " + server.display() + " broken"), std::string::npos) << program.err();
    EXPECT_EQ(program.err().find("terminate called"), std::string::npos) << program.err();
    EXPECT_EQ(std::filesystem::file_size(dir / "saves" / (game.game_id + ".bin")), 32768u);
}

} // namespace
