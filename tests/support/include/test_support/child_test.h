#pragma once
// For test bodies that run in a death test's child process, because they change process-wide
// state for good (the exit flag) or leave threads behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace test_support {

// The child's failure lines go to standard error, which the parent shows when the child fails.
inline void report_failures_on_stderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

// Ends the child with status 0 when its checks held, 1 otherwise.
[[noreturn]] inline void exit_with_test_result() { std::_Exit(testing::Test::HasFailure() ? 1 : 0); }

// Runs body in a death test's child process, which must end with its checks held. Under the
// "threadsafe" style the child runs this test alone, so it starts from fresh process state.
template <typename Body> void run_in_child(Body body) {
    EXPECT_EXIT(
        {
            report_failures_on_stderr();
            body();
            exit_with_test_result();
        },
        testing::ExitedWithCode(0), "");
}

} // namespace test_support
