/*
 * Checks how the app folder, the asset paths and the program names are resolved, and how the file
 * dialogs talk to zenity. The fixture moves the process into a temporary folder and redirects the
 * environment. The dialog tests put a shell script named zenity first on PATH, let the real dialog
 * code start it, then compare the callback's values and the recorded arguments. Working directory,
 * environment and program names belong to the whole process, so these tests cannot run side by
 * side in one process.
 */
#include "veskui/app_folder.h"
#include "veskui/program_config.h"

#include "platform/file_dialog.h"

#include "test_support/file_text.h"
#include "test_support/temp_dir.h"
#include "test_support/unattended_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace veskui;

namespace {

// Runs a test in a fresh folder with its own data folder and PATH, restoring all afterwards.
class AppFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dialogs run the real child process: a fake zenity put first on PATH.
        platform::set_file_dialog_runner(nullptr);
        // Saved before the move, because TearDown has to leave the temporary folder again before
        // dir is destroyed.
        saved_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        // Copied into a string, since the pointer from getenv may become invalid once setenv
        // changes the variable.
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        const char* xdg = std::getenv("XDG_DATA_HOME");
        // Keeps unset apart from set but empty, so that TearDown can restore either state.
        saved_xdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        programconfig::set_program_id("VeskTest");
        programconfig::set_program_name("Vesk Test");
    }
    void TearDown() override {
        std::filesystem::current_path(saved_cwd);
        setenv("PATH", saved_path.c_str(), 1);
        if (saved_xdg) setenv("XDG_DATA_HOME", saved_xdg->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        // Undoes the runner reset in SetUp, so later tests do not start real dialogs.
        test_support::use_unattended_dialogs();
    }

    // A zenity first on PATH that records its arguments and answers with `output` and `status`.
    void fake_zenity(const std::string& output, int status) {
        std::filesystem::create_directories(dir / "bin");
        // Arguments are recorded with a zero byte after each, because one of them, the separator,
        // contains a newline. The answer comes in through an environment variable, so it needs no
        // quoting inside the script.
        test_support::write_file_text(dir / "bin" / "zenity",
                                      "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + (dir / "args").string() +
                                          "\"\nprintf '%s' \"$ZENITY_OUTPUT\"\nexit " + std::to_string(status) + "\n");
        std::filesystem::permissions(dir / "bin" / "zenity", std::filesystem::perms::owner_all);
        setenv("ZENITY_OUTPUT", output.c_str(), 1);
        // Built from the saved PATH rather than the current one, so repeated calls in a test do
        // not pile up entries.
        setenv("PATH", ((dir / "bin").string() + ":" + saved_path).c_str(), 1);
    }
    std::vector<std::string> zenity_arguments() {
        const std::string raw = test_support::read_file_text(dir / "args");
        // The script's "$@" leaves out the program name, so it is added here. A recorded "a\0b\0"
        // gives zenity, a, b. Each run overwrites the record, so only the latest dialog is seen.
        std::vector<std::string> args{"zenity"};
        size_t start = 0;
        for (size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1) {
            args.push_back(raw.substr(start, end - start));
        }
        return args;
    }

    test_support::TempDir dir;
    std::filesystem::path saved_cwd;
    std::string saved_path;
    std::optional<std::string> saved_xdg;
};

TEST_F(AppFolderTest, PortableMarkerWinsOverTheDataFolder) {
    EXPECT_EQ(get_app_folder_path(), dir / "data" / "VeskTest");
    std::filesystem::create_directory(dir / "portable.txt");
    EXPECT_EQ(get_app_folder_path(), std::filesystem::current_path());
    EXPECT_TRUE(get_app_folder_path().is_absolute());
    // Without the marker an empty id throws, so this shows that the marker is checked before the
    // id is needed.
    programconfig::set_program_id("");
    EXPECT_EQ(get_app_folder_path(), std::filesystem::current_path()) << "whatever the id is";
}

TEST_F(AppFolderTest, UnsetNamesThrowTheirMessages) {
    programconfig::set_program_id("");
    try {
        get_app_folder_path();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Program ID has not been set. Run veskui::programconfig::set_program_id(...) first.");
    }
    programconfig::set_program_name("");
    try {
        programconfig::get_program_name();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Program name has not been set. Run veskui::programconfig::set_program_name(...) first.");
    }
    programconfig::set_program_name("Vesk Test");
    EXPECT_EQ(programconfig::get_program_name(), "Vesk Test");
}

TEST(AssetPathTest, AssetsFolderJoinedWithTheName) {
    EXPECT_EQ(get_asset_path("vesk.rcss"), std::filesystem::path("assets") / "vesk.rcss");
    // Joining an empty name leaves the trailing separator in place.
    EXPECT_EQ(get_asset_path("").string(), "assets/");
    EXPECT_EQ(get_asset_path("icons/Caret.svg"), std::filesystem::path("assets/icons/Caret.svg"));
}

TEST_F(AppFolderTest, CancelledOrFailedDialogsCallBackOnceWithNothing) {
    // Zenity exits with 1 when the user cancels; 5 stands for other failures. The path printed in
    // both cases must be ignored.
    for (int status : {1, 5}) {
        fake_zenity("/ignored/path\n", status);
        int calls = 0;
        open_file_dialog([&](bool success, const std::filesystem::path& path) {
            ++calls;
            EXPECT_FALSE(success);
            EXPECT_TRUE(path.empty());
        });
        open_file_dialog_multiple([&](bool success, const std::vector<std::filesystem::path>& paths) {
            ++calls;
            EXPECT_FALSE(success);
            EXPECT_TRUE(paths.empty());
        });
        // One call from each dialog, already made by the time the functions return.
        EXPECT_EQ(calls, 2) << status;
    }
    // No zenity at all.
    setenv("PATH", (dir / "nothing").c_str(), 1);
    int calls = 0;
    open_file_dialog([&](bool success, const std::filesystem::path&) {
        ++calls;
        EXPECT_FALSE(success);
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(AppFolderTest, DialogsRunZenityAndReturnWhatItPrints) {
    fake_zenity("/roms/My Game.z64\n", 0);
    std::filesystem::path chosen;
    open_file_dialog([&](bool success, const std::filesystem::path& path) {
        EXPECT_TRUE(success);
        chosen = path;
    });
    // The newline that ends zenity's output is not part of the path.
    EXPECT_EQ(chosen, "/roms/My Game.z64");
    EXPECT_EQ(zenity_arguments(), (std::vector<std::string>{"zenity", "--file-selection", "--title=Vesk Test"}));

    fake_zenity("/roms/b.n64\n", 0);
    // Each extension in the comma list becomes a pattern, so "z64,n64" turns into "*.z64 *.n64",
    // while a lone "*" stays as it is.
    open_file_dialog([&](bool, const std::filesystem::path&) {}, {{"ROM images", "z64,n64"}, {"All files", "*"}});
    EXPECT_EQ(zenity_arguments(),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Vesk Test",
                                        "--file-filter=ROM images | *.z64 *.n64", "--file-filter=All files | *"}));

    // The second path holds a space and a "|", so it survives only if the output is split at
    // newlines and nowhere else.
    fake_zenity("/mods/a.zip\n/mods/b c|d.zip\n", 0);
    std::vector<std::filesystem::path> paths;
    open_file_dialog_multiple([&](bool success, const std::vector<std::filesystem::path>& got) {
        EXPECT_TRUE(success);
        paths = got;
    });
    EXPECT_EQ(paths, (std::vector<std::filesystem::path>{"/mods/a.zip", "/mods/b c|d.zip"}));
    EXPECT_EQ(zenity_arguments(), (std::vector<std::string>{"zenity", "--file-selection", "--multiple",
                                                            "--separator=\n", "--title=Vesk Test"}));
}

} // namespace
