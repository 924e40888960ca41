/*
 * Checks that thread names are cut to 15 bytes and that a thread runs on after each priority
 * change.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

struct NameCase {
    const char* given;
    const char* kept;
};

// googletest finds this by argument type and uses it to show a case as its name instead of raw
// bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.given << '"'; }

class ThreadNames : public testing::TestWithParam<NameCase> {};

TEST_P(ThreadNames, AreCutToTheOsLimitNotRejected) {
    const NameCase c = GetParam();
    std::string seen;
    // Names a thread of its own, so the test runner's thread keeps its name; seen is read only
    // after the join.
    std::thread t([&] {
        platform::set_thread_name(c.given);
        seen = platform::get_thread_name();
    });
    t.join();
    EXPECT_EQ(seen, c.kept);
    EXPECT_EQ(platform::truncate_thread_name(c.given), c.kept);
}

// "Game Start Thread" has 17 bytes and keeps its first 15, "Game Start Thre".
INSTANTIATE_TEST_SUITE_P(Cases, ThreadNames,
                         testing::Values(NameCase{"VI Thread", "VI Thread"},
                                         NameCase{"Exactly15Chars!", "Exactly15Chars!"},
                                         NameCase{"Game Start Thread", "Game Start Thre"},
                                         NameCase{"Thread Cleaner Thread", "Thread Cleaner "},
                                         // A two-byte character straddling the limit is dropped whole.
                                         NameCase{"abcdefghijklmn\xC3\xA9z", "abcdefghijklmn"}),
                         [](const testing::TestParamInfo<NameCase>& info) { return "Case" + std::to_string(info.index); });

TEST(ThreadPriority, SettingAnyPriorityKeepsTheThreadRunning) {
    int ran = 0;
    std::thread t([&] {
        for (auto p : {platform::ThreadPriority::Low, platform::ThreadPriority::Normal, platform::ThreadPriority::High,
                       platform::ThreadPriority::Highest}) {
            // No result is checked, so the test holds whether or not the system grants the
            // priority.
            platform::set_thread_priority(p);
            ++ran;
        }
    });
    t.join();
    EXPECT_EQ(ran, 4);
}

} // namespace
