/*
 * Checks where a message box goes: to an installed sink, to the zenity program, or as text to
 * stderr. The fixture clears the sink and puts a folder for a zenity script first on PATH; its
 * tests then compare the arguments the script logged or the text captured from stderr. The sink
 * and the environment belong to the whole process, so they are set again after use.
 */
#include "platform/message_box.h"

#include "test_support/file_text.h"
#include "test_support/temp_dir.h"
#include "test_support/unattended_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(MessageBox, InstalledSinkReceivesMessagesInsteadOfADialog) {
    struct Seen {
        platform::MessageBoxKind kind;
        std::string title, message;
    };
    std::vector<Seen> seen;
    platform::set_message_box_sink([&](platform::MessageBoxKind k, const std::string& t, const std::string& m) {
        seen.push_back({k, t, m});
    });
    platform::show_message_box(platform::MessageBoxKind::Error, "Halvex: Veskiled", "Failed to initialize the renderer");
    platform::show_message_box(platform::MessageBoxKind::Warning, "T", "second");
    // Comes before the assertions, since ASSERT_EQ may leave the test early and the installed
    // lambda refers to the local seen.
    test_support::use_unattended_dialogs();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, platform::MessageBoxKind::Error);
    EXPECT_EQ(seen[0].title, "Halvex: Veskiled");
    EXPECT_EQ(seen[0].message, "Failed to initialize the renderer");
    EXPECT_EQ(seen[1].kind, platform::MessageBoxKind::Warning);
}

// A zenity first on PATH that logs one line of arguments per call and ends with the given status;
// a display that does not exist, so nothing else can draw a box; no sink. All undone at the end.
class StandInZenity : public ::testing::Test {
protected:
    void SetUp() override {
        saved_path_ = std::getenv("PATH");
        // DISPLAY may be unset, and saved_display_ then stays empty so that TearDown unsets it
        // again.
        const char* display = std::getenv("DISPLAY");
        if (display != nullptr) saved_display_ = display;
        std::filesystem::create_directory(dir_ / "bin");
        // The former PATH follows the new folder, so other programs are still found.
        setenv("PATH", ((dir_ / "bin").string() + ":" + saved_path_).c_str(), 1);
        setenv("DISPLAY", ":9999", 1);
        // An empty function removes the sink, which would otherwise take the message before zenity
        // is tried.
        platform::set_message_box_sink({});
    }
    void TearDown() override {
        test_support::use_unattended_dialogs();
        setenv("PATH", saved_path_.c_str(), 1);
        if (saved_display_) setenv("DISPLAY", saved_display_->c_str(), 1);
        else unsetenv("DISPLAY");
    }
    // Writes a script that puts each argument in brackets and ends the call with a newline, so an
    // argument with spaces still shows as one: --error and "--title=A B" are logged as
    // [--error][--title=A B]. Calling it again replaces the script and its status.
    void answer_with(int status) {
        test_support::write_file_text(dir_ / "bin" / "zenity", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> '" +
                                                                   log().string() + "'; done\necho >> '" + log().string() +
                                                                   "'\nexit " + std::to_string(status) + "\n");
        // Without the execute permission the script could not be started as a program.
        std::filesystem::permissions(dir_ / "bin" / "zenity", std::filesystem::perms::owner_all);
    }
    std::filesystem::path log() const { return dir_ / "zenity.txt"; }

    test_support::TempDir dir_;
    std::string saved_path_;
    std::optional<std::string> saved_display_;
};

TEST_F(StandInZenity, TheBoxIsZenitysWithTheKindTitleAndLiteralText) {
    struct Case {
        platform::MessageBoxKind kind;
        int status;  // OK and closing the box both end it
        const char* expected;
    };
    const Case cases[] = {
        {platform::MessageBoxKind::Error, 0, "[--error][--title=Halvex: Veskiled][--text=<b>a & b</b>][--no-markup]\n"},
        {platform::MessageBoxKind::Warning, 1, "[--warning][--title=Halvex: Veskiled][--text=<b>a & b</b>][--no-markup]\n"},
        {platform::MessageBoxKind::Information, 0, "[--info][--title=Halvex: Veskiled][--text=<b>a & b</b>][--no-markup]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The script appends, so lines from the case before would spoil the exact comparison.
        // Removing a file that does not exist is no error, as in the first round.
        std::filesystem::remove(log());
        answer_with(c.status);
        // Nothing may reach stderr here, even when zenity ends with status 1.
        testing::internal::CaptureStderr();
        platform::show_message_box(c.kind, "Halvex: Veskiled", "<b>a & b</b>");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(test_support::read_file_text(log()), c.expected);
    }
}

TEST_F(StandInZenity, WithoutZenityOrADisplayTheTextReachesTheTerminal) {
    // Replaces PATH as a whole, so a zenity installed on the system is out of reach too.
    setenv("PATH", (dir_ / "bin").c_str(), 1);  // holds no zenity
    testing::internal::CaptureStderr();
    platform::show_message_box(platform::MessageBoxKind::Error, "Halvex: Veskiled", "No display for this");
    const std::string err = testing::internal::GetCapturedStderr();
    // Searches for the line instead of comparing everything, so other output around it does not
    // fail the test.
    EXPECT_NE(err.find("Halvex: Veskiled: No display for this\n"), std::string::npos) << err;
}

} // namespace
