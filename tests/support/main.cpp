#include "test_support/unattended_dialogs.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
#ifdef __SANITIZE_ADDRESS__
    // Lavapipe keeps allocations in its globals; when the Vulkan loader unloads it with the
    // last instance, LeakSanitizer can no longer see them and reports them. Kept loaded, they
    // stay reachable.
    dlopen("libvulkan_lvp.so", RTLD_LAZY | RTLD_NODELETE);
#endif
    test_support::use_unattended_dialogs();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
