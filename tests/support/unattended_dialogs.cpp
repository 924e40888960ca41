/*
 * Sends message boxes to stderr and answers file dialogs at once with a default ProcessResult, so
 * a test run never waits for someone to click.
 */
#include "test_support/unattended_dialogs.h"

#include "platform/file_dialog.h"
#include "platform/message_box.h"

#include <cstdio>

namespace test_support {

void use_unattended_dialogs() {
    platform::set_message_box_sink([](platform::MessageBoxKind, const std::string& title, const std::string& message) {
        std::fprintf(stderr, "[message box] %s: %s\n", title.c_str(), message.c_str());
    });
    platform::set_file_dialog_runner([](const std::vector<std::string>&) { return platform::ProcessResult{}; });
}

} // namespace test_support
