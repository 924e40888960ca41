#include "tolvo/application_paths.h"
#include "tolvo/file_dialog.h"

#include "platform/file_dialog.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace Tolvo;

TEST(ApplicationPaths, FilesLiveInTheRendererFolderUnderLocalAppData) {
    test_support::TempDir data;
    const char *previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const std::filesystem::path folder = localAppDataPath("tolvo");
    if (previous != nullptr) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    EXPECT_EQ(folder, data.path() / "tolvo");

    ApplicationPaths paths;
    EXPECT_TRUE(paths.isEmpty());
    paths.setAppDataPath(folder);
    EXPECT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.userConfigPath, data.path() / "tolvo" / "tolvo.json");
    EXPECT_EQ(paths.imguiPath, data.path() / "tolvo" / "tolvo-imgui.ini");
    EXPECT_EQ(paths.logPath, data.path() / "tolvo" / "tolvo.log");
    EXPECT_EQ(paths.gamesPath, data.path() / "tolvo" / "games");

    // Turning the files off keeps the names they had.
    paths.setAppDataPath("");
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_EQ(paths.userConfigPath, data.path() / "tolvo" / "tolvo.json");
    EXPECT_EQ(paths.gamesPath, data.path() / "tolvo" / "games");
}

class FileDialogs : public testing::Test {
protected:
    void TearDown() override {
        platform::set_file_dialog_runner([](const std::vector<std::string> &) { return platform::ProcessResult{}; });
    }

    // Answers every dialog with the given result, noting its arguments and whether isOpen was set.
    void answer(platform::ProcessResult result) {
        platform::set_file_dialog_runner([this, result](const std::vector<std::string> &args) {
            arguments = args;
            openWhileShown = FileDialog::isOpen.load();
            return result;
        });
    }

    std::vector<std::string> arguments;
    bool openWhileShown = false;
};

TEST_F(FileDialogs, ChosenPathsComeBackWithoutTheLineFeed) {
    answer({.started = true, .exit_code = 0, .output = "/home/a/packs/grass pack.rtz\n"});
    const std::string path = FileDialog::openFile({{"Texture packs", "rtz,zip"}, {"Archives", "zip"}});
    EXPECT_EQ(path, "/home/a/packs/grass pack.rtz");
    EXPECT_TRUE(openWhileShown);
    EXPECT_FALSE(FileDialog::isOpen.load());
    EXPECT_EQ(arguments, (std::vector<std::string>{"zenity", "--file-selection",
                                                   "--file-filter=Texture packs | *.rtz *.zip",
                                                   "--file-filter=Archives | *.zip"}));

    FileDialog::saveFile({{"Images", "png"}});
    EXPECT_EQ(arguments, (std::vector<std::string>{"zenity", "--file-selection", "--save",
                                                   "--file-filter=Images | *.png"}));
    FileDialog::pickFolder();
    EXPECT_EQ(arguments, (std::vector<std::string>{"zenity", "--file-selection", "--directory"}));
}

TEST_F(FileDialogs, CancelAndFailureReturnNothingAndClearTheFlag) {
    const platform::ProcessResult results[] = {
        {.started = true, .exit_code = 1, .output = ""},             // cancelled
        {.started = true, .exit_code = 5, .output = "/tmp/x\n"},     // timed out or failed
        {.started = false, .exit_code = -1, .output = ""},           // zenity missing
    };
    for (const platform::ProcessResult &result : results) {
        answer(result);
        EXPECT_EQ(FileDialog::openFile({}), "") << result.exit_code;
        EXPECT_EQ(FileDialog::saveFile({}), "") << result.exit_code;
        EXPECT_EQ(FileDialog::pickFolder(), "") << result.exit_code;
        EXPECT_TRUE(openWhileShown);
        EXPECT_FALSE(FileDialog::isOpen.load());
    }
}

} // namespace
