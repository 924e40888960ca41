/*
 * Checks how the data folder follows the environment and that the executable's folder is found,
 * with ScopedEnv changing variables around the checks.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for one scope and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied into a string, since setenv may invalidate what getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~ScopedEnv() {
        // An empty old_ means the variable was unset, which differs from set to an empty text.
        if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
    }
private:
    // Only the pointer is kept, so the name must outlive this object.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(LocalAppData, FollowsXdgDataHome) {
    ScopedEnv xdg("XDG_DATA_HOME", "/tmp/some-data-home");
    EXPECT_EQ(platform::local_app_data_folder(), "/tmp/some-data-home");
}

TEST(LocalAppData, FallsBackToHomeWhenXdgUnsetOrRelative) {
    ScopedEnv home("HOME", "/home/player");
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(platform::local_app_data_folder(), "/home/player/.local/share");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", "relative/path");
        EXPECT_EQ(platform::local_app_data_folder(), "/home/player/.local/share");
    }
}

TEST(ExecutableFolder, HoldsTheRunningTest) {
    std::filesystem::path folder = platform::executable_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "platform_tests"));
}

} // namespace
