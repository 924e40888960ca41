/*
 * Runs the thread helpers, the timestamp and the message formatter against the real platform. Name
 * and priority changes happen on a short-lived worker, which hands its readings back through
 * captured locals that are read after the join, so the test runner's own thread keeps its
 * settings.
 */
#include "tolvo/format_message.h"
#include "tolvo/thread.h"
#include "tolvo/timestamp.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace Tolvo;
using Thread::Priority;

TEST(ThreadUtilities, PrioritiesMapOntoThePlatformLevels) {
    struct Case {
        int32_t value;
        platform::ThreadPriority expected;
    };
    const Case cases[] = {
        {0, platform::ThreadPriority::Low},     {1, platform::ThreadPriority::Low},
        {2, platform::ThreadPriority::Low},     {3, platform::ThreadPriority::Normal},
        {4, platform::ThreadPriority::High},    {5, platform::ThreadPriority::Highest},
        {7, platform::ThreadPriority::Normal},  {-1, platform::ThreadPriority::Normal},
    };
    for (const Case &c : cases) {
        // Values outside 0 to 5, such as 7 and -1, give Normal and are not clamped to the nearest
        // level.
        EXPECT_EQ(Thread::platformPriority(Priority(c.value)), c.expected) << c.value;
    }
}

TEST(ThreadUtilities, NameAndPriorityApplyToTheCallingThread) {
    std::string name;
    int lowered = 0, restored = 0;
    std::thread worker([&] {
        Thread::setCurrentThreadName("Tolvo Workload Thread");
        name = platform::get_thread_name();
        const id_t tid = id_t(syscall(SYS_gettid));
        Thread::setCurrentThreadPriority(Priority::Idle);
        // Linux accepts a thread id here and returns that one thread's nice value, where a
        // positive number means a lower priority.
        lowered = getpriority(PRIO_PROCESS, tid);
        // 7 is no priority: the thread runs at normal again (a refused raise is ignored).
        Thread::setCurrentThreadPriority(Priority(7));
        restored = getpriority(PRIO_PROCESS, tid);
    });
    worker.join();
    // Linux keeps 15 characters of a thread name, so the cut falls right after the second space.
    EXPECT_EQ(name, "Tolvo Workload ");
    EXPECT_GT(lowered, 0);
    // Lowering a nice value again normally needs privileges, so the exact return to 0 is checked
    // for root alone.
    if (geteuid() == 0) {
        EXPECT_EQ(restored, 0);
    }
}

TEST(ThreadUtilities, TimestampMeasuresMicrosecondsOfTheSteadyClock) {
    Timestamp stamp;
    stamp.update();
    Thread::sleepMilliseconds(3);
    const uint64_t elapsed = stamp.elapsedMicroseconds();
    EXPECT_GE(elapsed, 3000u);
    // The stamp counts nanoseconds, hence the factor 1000. The clock is read again after elapsed
    // was taken, so the sum cannot lie ahead of it.
    EXPECT_GE(Timestamp::now().value, stamp.value + elapsed * 1000);
}

TEST(ThreadUtilities, FormatMessage) {
    EXPECT_EQ(formatMessage("%s=%d", "count", 42), "count=42");
    EXPECT_EQ(formatMessage("%s", ""), "");
    const std::string wide(1000, 'x');
    EXPECT_EQ(formatMessage("%s!", wide.c_str()), wide + "!");
}

} // namespace
