/*
 * Runs a test body in a child process that exits with 1 if a check failed, and prints the failures
 * to stderr so that the parent's message can show them.
 */
#include "live_ui.h"

#include <cstdio>
#include <cstdlib>

namespace ui_test {

namespace {

[[noreturn]] void run_and_exit(const std::function<void()>& body) {
    body();
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed()) {
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() != nullptr ? part.file_name() : "?",
                         part.line_number(), part.message());
        }
    }
    // _Exit skips the normal cleanup, so buffered output is written out first.
    std::fflush(nullptr);
    std::_Exit(result->Failed() ? 1 : 0);
}

} // namespace

void run_in_own_process(const std::function<void()>& body) {
    EXPECT_EXIT(run_and_exit(body), testing::ExitedWithCode(0), "");
}

} // namespace ui_test
