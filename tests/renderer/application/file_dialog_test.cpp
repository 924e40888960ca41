/*
 * Checks the file dialogs without showing any: a replaced runner records the zenity command line
 * and returns a prepared result, which the dialog functions turn into a path or an empty string.
 * isOpen must be true while the runner is at work and false afterwards.
 */
#include "tolvo/file_dialog.h"

#include "platform/file_dialog.h"
#include "test_support/unattended_dialogs.h"

#include <gtest/gtest.h>

namespace {

using namespace Tolvo;

class FileDialogs : public testing::Test {
protected:
    // The runner installed by answer captures this fixture, so it is replaced before the fixture
    // is destroyed.
    void TearDown() override { test_support::use_unattended_dialogs(); }

    // Answers every dialog with the given result, noting its arguments and whether isOpen was set.
    void answer(platform::ProcessResult result) {
        platform::set_file_dialog_runner([this, result](const std::vector<std::string> &args) {
            arguments = args;
            // Read inside the runner, because the flag is clear again by the time the call
            // returns.
            openWhileShown = FileDialog::isOpen.load();
            return result;
        });
    }

    std::vector<std::string> arguments;
    bool openWhileShown = false;
};

TEST_F(FileDialogs, ChosenPathsComeBackWithoutTheLineFeed) {
    answer({.started = true, .exit_code = 0, .output = "/home/a/packs/grass pack.rtz\n"});
    // A comma-separated list becomes one filter of several patterns, so rtz,zip gives *.rtz *.zip.
    // The space in the path is kept; only the final line feed goes.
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
    // Exit code 5 comes with a path in its output, which must be ignored: a failed run yields no
    // path, whatever it printed.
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
