/*
 * Checks where the renderer's files are placed under the local data folder, and that clearing the
 * folder marks the paths as empty.
 */
#include "tolvo/application_paths.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace Tolvo;

TEST(ApplicationPaths, FilesLiveInTheRendererFolderUnderLocalAppData) {
    test_support::TempDir data;
    // The value is copied into a string because the setenv below may invalidate the pointer getenv
    // returned. The pointer is then used only to tell an unset variable from an empty one.
    const char *previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const std::filesystem::path folder = localAppDataPath("tolvo");
    // The environment is restored before the first expectation, so a failure cannot leave later
    // tests in this process with the temporary folder.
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

} // namespace
