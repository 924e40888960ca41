/*
 * Checks two start-up steps: turning arguments into boot and window settings, and picking the
 * folder the program runs in. The argument cases are one table run through parse_command_line,
 * each row listing the expected result in full. The folder tests build small trees in a temporary
 * directory, enter one of them and look at where choose_working_directory leaves the process.
 * Since the working directory belongs to the whole process, their fixture puts it back after each
 * test.
 */
#include "veskiled/command_line.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

TEST(CommandLineTest, BootFlagAndWindowSize) {
    struct Case {
        std::vector<const char*> args;
        bool boot;
        int width, height;
        bool size_given;
    };
    const Case cases[] = {
        {{}, false, 1600, 1200, false},
        {{"--boot"}, true, 1600, 1200, false},
        {{"--boot", "--boot"}, true, 1600, 1200, false},
        {{"--window", "1280x720"}, false, 1280, 720, true},
        {{"--window", "big"}, false, 1600, 1200, false},
        {{"--window", "800"}, false, 800, 1200, true},
        {{"--window"}, false, 1600, 1200, false},
        {{"--window", "--boot"}, false, 1600, 1200, false},
        {{"--game", "x", "--window", "640x480", "--boot"}, true, 640, 480, true},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"program"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandLine line = parse_command_line(int(argv.size()), argv.data());
        SCOPED_TRACE(testing::Message() << argv.size() - 1 << " arguments, last " << argv.back());
        EXPECT_EQ(line.boot, c.boot);
        EXPECT_EQ(line.window_width, c.width);
        EXPECT_EQ(line.window_height, c.height);
        EXPECT_EQ(line.window_size_given, c.size_given);
    }
}

class WorkingDirectoryTest : public testing::Test {
protected:
    test_support::TempDir dir;
    std::filesystem::path before = std::filesystem::current_path();
    // Runs before the members are destroyed, so the process has left the temporary tree by the
    // time dir goes away.
    void TearDown() override { std::filesystem::current_path(before); }
};

TEST_F(WorkingDirectoryTest, MovesToTheProgramFolderWhenItHoldsTheAssets) {
    std::filesystem::create_directories(dir / "program" / "assets");
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::current_path(dir / "elsewhere");
    choose_working_directory(dir / "program");
    // canonical resolves links in the temporary path, as the system does when it reports the
    // current directory.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir / "program"));
}

TEST_F(WorkingDirectoryTest, KeepsAWorkingDirectoryWithAssetsEvenThroughALink) {
    std::filesystem::create_directories(dir / "program" / "assets");
    std::filesystem::create_directories(dir / "here");
    std::filesystem::create_directories(dir / "shared_assets");
    std::filesystem::create_directory_symlink(dir / "shared_assets", dir / "here" / "assets");
    std::filesystem::current_path(dir / "here");
    // Both folders offer assets here, so this also shows that the current one wins over the
    // program's.
    choose_working_directory(dir / "program");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir / "here"));
}

TEST_F(WorkingDirectoryTest, StaysWhenNeitherFolderHoldsAssets) {
    std::filesystem::create_directories(dir / "program");
    std::filesystem::create_directories(dir / "elsewhere");
    // A file named assets is not the folder.
    std::ofstream(dir / "program" / "assets").put('x');
    std::filesystem::current_path(dir / "elsewhere");
    choose_working_directory(dir / "program");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir / "elsewhere"));
}

} // namespace
