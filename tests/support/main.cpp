#include "platform/file_dialog.h"
#include "platform/message_box.h"

#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // A modal dialog would hang an unattended run; print instead.
    platform::set_message_box_sink([](platform::MessageBoxKind, const std::string& title, const std::string& message) {
        std::fprintf(stderr, "[message box] %s: %s\n", title.c_str(), message.c_str());
    });
    // Nobody answers a file dialog here: every dialog is cancelled.
    platform::set_file_dialog_runner([](const std::vector<std::string>&) { return platform::ProcessResult{}; });
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
