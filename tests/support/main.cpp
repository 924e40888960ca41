#include "platform/file_dialog.h"
#include "platform/message_box.h"

#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
#ifdef __SANITIZE_ADDRESS__
    // Lavapipe keeps allocations in its globals; when the Vulkan loader unloads it with the
    // last instance, LeakSanitizer can no longer see them and reports them. Kept loaded, they
    // stay reachable.
    dlopen("libvulkan_lvp.so", RTLD_LAZY | RTLD_NODELETE);
#endif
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
