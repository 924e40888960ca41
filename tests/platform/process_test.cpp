/*
 * Runs real programs to check arguments, output, exit codes and the result for a missing program.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

namespace {

TEST(Process, ArgumentsReachTheChildUnchangedWithoutAShell) {
    // Shell syntax in an argument stays literal text.
    platform::ProcessResult r = platform::run_process({"printf", "%s|", "a b", "$(echo x); rm -rf /", "*"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "a b|$(echo x); rm -rf /|*|");
}

TEST(Process, ExitCodeAndMissingProgram) {
    platform::ProcessResult r = platform::run_process({"sh", "-c", "exit 3"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_FALSE(platform::run_process({"vesk-no-such-program"}).started);
    EXPECT_FALSE(platform::spawn_detached({"vesk-no-such-program"}));
    EXPECT_TRUE(platform::spawn_detached({"true"}));
}

} // namespace
