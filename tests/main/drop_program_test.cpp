// Files dropped on the program's window by the desktop: a drag-and-drop source of the test's
// own drags "text/uri-list" file URIs onto the window over XDND, and the program installs
// them as mods through SDL's drop events.
#include "program_runner.h"
#include "x11_windows.h"
#include "xdnd_source.h"

#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace program_test;

// Window points at 1280 x 720 and the colours shown there while a prompt is up.
constexpr test_support::Rgb under_a_prompt = {36, 38, 44};
constexpr test_support::Rgb prompt_card = {4, 9, 20};
constexpr test_support::Rgb elevated_button = {13, 19, 30};
constexpr test_support::Rgb success_button = {6, 20, 20};
constexpr test_support::Rgb danger_button = {19, 12, 23};
constexpr int card_corner[] = {860, 290};
constexpr int first_button[] = {430, 402}, second_button[] = {850, 420};  // inside the buttons, off their texts

// Drops the files on the middle of the program's window as a file manager does; empty when the
// whole exchange went through and the window took the drop.
std::string drop_on_program(const Program& program, const std::vector<fs::path>& files) {
    const std::optional<unsigned long> window = find_window_id(title, program.pid());
    if (!window) return "no window";
    std::vector<std::string> uris;
    for (const fs::path& file : files) uris.push_back(xdnd::file_uri(file));
    const xdnd::DropOutcome outcome = xdnd::drop_uris(*window, 640, 360, uris, wait_limit);
    if (!outcome.error.empty()) return outcome.error;
    return outcome.drop_succeeded ? "" : "XdndFinished said the drop was not taken";
}

// The program in the launcher on an X server of the test's own, and a drop source there.
class ProgramDropTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(front_end_.start(error)) << error;
        program_.start(PROGRAM_PATH, {"--window", "1280x720"}, {front_end_.path_variable()});
        std::string seen;
        ASSERT_TRUE(program_.wait_until([&] { return front_end_.shows({{20, 20, launcher_background}}, seen); }))
            << seen << program_.out() << program_.err();
    }

    std::string drop(const std::vector<fs::path>& files) { return drop_on_program(program_, files); }

    // A click that leaves the pointer in the corner, off every button the probes read.
    static bool press(int x, int y) { return FrontEnd::click(x, y) && run_xdotool({"mousemove", "1", "1"}); }

    bool shows(const std::vector<FrontEnd::Probe>& probes) { return program_.wait_until([&] { return front_end_.shows(probes, seen_); }); }

    // The files of the mods folder, staged ones included.
    std::vector<std::string> mods_folder() const {
        std::vector<std::string> names;
        if (fs::exists(dir_ / "mods")) {
            for (const fs::directory_entry& e : fs::directory_iterator(dir_ / "mods")) names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // True once the mods folder holds just these files (the program commits or discards staged
    // ones while the screen may already show the result).
    bool mods_folder_becomes(const std::vector<std::string>& names) const {
        return program_.wait_until([&] { return mods_folder() == names; });
    }

    // Closes the settings window and leaves by the launcher's Exit; the exit status.
    int close_and_exit() {
        if (!FrontEnd::click(close_button[0], close_button[1])) return -1;
        if (!shows({{20, 20, launcher_background}})) return -2;
        if (!FrontEnd::click(exit_option[0], exit_option[1])) return -1;
        int status = -1;
        return program_.wait_until([&] { return program_.has_ended(status); }) ? status : -3;
    }

    test_support::TempDir dir_;
    test_support::TempDir files_;  // what is dropped
    FrontEnd front_end_{dir_};
    Program program_{dir_};
    std::string seen_;
};

// The file's name has a space, a percent sign and a non-ASCII letter, all escaped in its URI:
// SDL hands the program the decoded UTF-8 name, which the mods folder and the question keep.
TEST_F(ProgramDropTest, InstallsADroppedModShowsItOnTheModsTabAndOverwritesItWhenAsked) {
    const fs::path mod = files_ / "Counter mod 100% \xC3\xBC.nvm";
    fs::copy_file(COUNTER_MOD, mod);
    ASSERT_EQ(drop({mod}), "");
    // The settings window opens on its Mods tab, and the rescanned list shows the selected
    // entry and its details.
    ASSERT_TRUE(shows({{20, 20, dimmed_launcher}, {300, 150, selected_entry}, {700, 400, details_panel}})) << seen_ << program_.err();
    EXPECT_TRUE(mods_folder_becomes({mod.filename().string()})) << testing::PrintToString(mods_folder());
    EXPECT_EQ(test_support::read_file_text(dir_ / "mods" / mod.filename()), test_support::read_file_text(COUNTER_MOD));

    // The same file again asks before replacing the installed one; "Overwrite" replaces it
    // (the opened mod is closed first) and the list comes back.
    ASSERT_EQ(drop({mod}), "");
    ASSERT_TRUE(shows({{20, 20, under_a_prompt}, {card_corner[0], card_corner[1], prompt_card},
                       {first_button[0], first_button[1], success_button}, {second_button[0], second_button[1], danger_button}}))
        << seen_ << program_.err();
    ASSERT_TRUE(press(first_button[0], first_button[1]));
    ASSERT_TRUE(shows({{20, 20, dimmed_launcher}, {300, 150, selected_entry}, {700, 400, details_panel}})) << seen_ << program_.err();
    EXPECT_TRUE(mods_folder_becomes({mod.filename().string()})) << testing::PrintToString(mods_folder());
    EXPECT_EQ(test_support::read_file_text(dir_ / "mods" / mod.filename()), test_support::read_file_text(COUNTER_MOD));

    EXPECT_EQ(close_and_exit(), 0) << seen_ << program_.err();
}

// A batch with a file the installer refuses installs nothing: the settings window shows the
// "Error Installing Mods" prompt with its one "OK" button, which closes it.
TEST_F(ProgramDropTest, ARejectedDropShowsTheErrorPromptAndInstallsNothing) {
    test_support::write_file_text(files_ / "helper.dll", "MZ");
    test_support::write_file_text(files_ / "notes.txt", "not a mod");
    fs::copy_file(COUNTER_MOD, files_ / "counter.nvm");
    const struct {
        const char* what;
        std::vector<fs::path> files;
    } cases[] = {
        {"a library", {files_ / "helper.dll"}},
        {"a mod and a file that is none", {files_ / "counter.nvm", files_ / "notes.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(drop(c.files), "");
        ASSERT_TRUE(shows({{20, 20, under_a_prompt}, {card_corner[0], card_corner[1], prompt_card},
                           {first_button[0], first_button[1], elevated_button}, {second_button[0], second_button[1], prompt_card}}))
            << seen_ << program_.err();
        EXPECT_TRUE(mods_folder_becomes({})) << testing::PrintToString(mods_folder());
        ASSERT_TRUE(press(first_button[0], first_button[1]));
        // The empty Mods tab again.
        ASSERT_TRUE(shows({{20, 20, dimmed_launcher}, {640, 300, settings_body}, {700, 400, settings_body}})) << seen_;
    }
    EXPECT_EQ(close_and_exit(), 0) << seen_ << program_.err();
}

// While a game runs a drop installs nothing; the desktop's exchange still completes.
TEST(ProgramDropDuringAGameTest, InstallsNothing) {
    test_support::XServer screen;
    std::string error;
    ASSERT_TRUE(screen.start(640, 480, error)) << error;
    test_support::TempDir dir, files;
    fs::copy_file(COUNTER_MOD, files / "counter.nvm");
    Program program(dir);
    boot_stored_cartridge(program, dir);
    ASSERT_TRUE(wait_for_sound(program, dir)) << program.err();
    ASSERT_EQ(drop_on_program(program, {files / "counter.nvm"}), "");
    // The window took the drop before the quit's signal: its events come first.
    EXPECT_EQ(program.quit(), 0) << program.err();
    EXPECT_FALSE(fs::exists(dir / "mods" / "counter.nvm"));
    EXPECT_FALSE(fs::exists(dir / "mods" / "counter.nvm.new"));
}

} // namespace
