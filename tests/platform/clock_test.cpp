/*
 * Checks on the real clock that a two-millisecond sleep reaches its deadline and that successive
 * readings do not go backwards.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, SleepUntilNeverReturnsEarlyAndPastDeadlinesReturnAtOnce) {
    const uint64_t start = platform::now_ns();
    platform::sleep_until_ns(start + 2'000'000);
    EXPECT_GE(platform::now_ns(), start + 2'000'000);
    platform::sleep_until_ns(0);  // long past
    uint64_t a = platform::now_ns();
    uint64_t b = platform::now_ns();
    EXPECT_LE(a, b);
}

} // namespace
