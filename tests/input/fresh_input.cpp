/*
 * Gives each case a clean input state with the recording front end in place, and offers a child
 * process for cases that change state for good. The child reports back only through its exit
 * status and standard error.
 */
#include "fresh_input.h"

#include "input_reset.h"

#include <cstdio>
#include <cstdlib>

namespace input_test {

void FreshInputTest::SetUp() {
    // Saved before the fake is registered, as TearDown could otherwise only restore the fake
    // itself.
    previous_front_end_ = veskinput::get_front_end_hooks();
    frontend_fake::reset();
    veskinput::set_front_end_hooks(frontend_fake::hooks());
    veskinput::detail::reset_input_state();
}

void FreshInputTest::TearDown() { veskinput::set_front_end_hooks(previous_front_end_); }

namespace {

// The end of the new process: status 1, with the failures written to standard error, when
// anything failed.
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
    // _Exit runs no exit handlers or static destructors and need not flush streams, so the failure
    // text is flushed first.
    std::fflush(nullptr);
    std::_Exit(result->Failed() ? 1 : 0);
}

} // namespace

void run_in_own_process(const std::function<void()>& body) {
    EXPECT_EXIT(run_and_exit(body), testing::ExitedWithCode(0), "^$");
}

} // namespace input_test
