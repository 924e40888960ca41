/*
 * Tests a sleep that mixes coarse steps with spinning, and a timer that logs durations into a
 * ring, mostly on a simulated clock so that expected values can be exact. The clock's state is
 * static and shared, so the tests that use it reset it first. In the sleep tests time moves
 * through clock reads and sleep steps; in the timer tests the test adds to nowNs itself. A single
 * test runs on the real clock.
 */
#include "tolvo/precise_sleep.h"
#include "tolvo/profiling_timer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Tolvo;

// A clock the test moves: every read advances it by readStepNs, and a sleep step lasts the next
// entry of sleepStepsNs (the last one repeating) from the read before it to the read after it.
struct FakeClock {
    static inline int64_t nowNs = 0;
    static inline int64_t readStepNs = 0;
    static inline std::vector<int64_t> sleepStepsNs;
    static inline size_t sleeps = 0;

    static void reset(int64_t start, int64_t readStep, std::vector<int64_t> steps = {}) {
        nowNs = start;
        readStepNs = readStep;
        sleepStepsNs = std::move(steps);
        sleeps = 0;
    }
    // Returns the time before advancing it. With a read step of 0 the clock stands still, so a
    // spin loop towards a future target needs a non-zero step to end.
    static int64_t read() {
        const int64_t t = nowNs;
        nowNs += readStepNs;
        return t;
    }
    static PreciseSleepClock sleepClock() {
        return {.now = read, .sleepStep = [] {
                    // The read before the sleep has already added readStepNs, so it is taken off
                    // here. With a read step of 1'000, a read at 0 leaves the clock at 1'000, a
                    // step of 1'100'000 adds 1'099'000, and the next read returns 1'100'000. The
                    // list must hold at least one entry, since size() - 1 would wrap on an empty
                    // one.
                    nowNs += sleepStepsNs[std::min(sleeps, sleepStepsNs.size() - 1)] - readStepNs;
                    sleeps++;
                }};
    }
};

void expectStatistics(const PreciseSleepStatistics &actual, const PreciseSleepStatistics &expected, const char *what) {
    EXPECT_EQ(actual.count, expected.count) << what;
    EXPECT_NEAR(actual.mean, expected.mean, 1e-12) << what;
    // m2 is in seconds squared, about 5e-7 in these tests, hence the tighter tolerance.
    EXPECT_NEAR(actual.m2, expected.m2, 1e-15) << what;
    EXPECT_NEAR(actual.estimate, expected.estimate, 1e-9) << what;
}

TEST(PreciseSleep, PastTargetsReturnAtOnce) {
    FakeClock::reset(1'000'000, 0, {1'100'000});
    PreciseSleepStatistics statistics;
    preciseSleepUntil(999'999, FakeClock::sleepClock(), statistics);
    EXPECT_EQ(FakeClock::sleeps, 0u);
    expectStatistics(statistics, PreciseSleepStatistics(), "past target");
}

TEST(PreciseSleep, TargetsWithinTheEstimateAreReachedBySpinning) {
    for (int64_t ahead : {int64_t(0), int64_t(50'000), int64_t(100'000)}) {
        // No sleep is expected, but a step is supplied so that an unwanted one would show up in
        // the count instead of indexing an empty list.
        FakeClock::reset(1'000'000, 1'000, {1'100'000});
        PreciseSleepStatistics statistics;
        preciseSleepUntil(1'000'000 + ahead, FakeClock::sleepClock(), statistics);
        EXPECT_EQ(FakeClock::sleeps, 0u) << ahead;
        EXPECT_GE(FakeClock::nowNs, 1'000'000 + ahead) << ahead;
        expectStatistics(statistics, PreciseSleepStatistics(), "spin only");
    }
}

TEST(PreciseSleep, StepsFoldIntoTheStatisticsUnlessPreempted) {
    // One step of exactly 1.1 ms: Welford's update from the initial mean of 0.1 ms.
    FakeClock::reset(0, 1'000, {1'100'000});
    PreciseSleepStatistics statistics;
    preciseSleepUntil(1'500'000, FakeClock::sleepClock(), statistics);
    // The 0.4 ms left is below the new estimate: one step, then the spin.
    EXPECT_EQ(FakeClock::sleeps, 1u);
    // In seconds: the step is 0.001 above the mean of 0.0001, so with a count of 2 the mean
    // becomes 0.0006 and m2 is 0.001 * (0.0011 - 0.0006) = 5e-7. The estimate is the mean plus two
    // standard deviations.
    expectStatistics(statistics, {.estimate = 0.0006 + 2.0 * std::sqrt(0.0000005), .mean = 0.0006, .m2 = 0.0000005,
                                  .count = 2},
                      "1.1 ms step");
    EXPECT_NEAR(statistics.estimate, 0.0020142, 1e-7);

    // A 5 ms step counts against the time but not the statistics.
    const PreciseSleepStatistics before = statistics;
    FakeClock::reset(0, 1'000, {5'000'000});
    // The estimate carried over, about 2 ms, is below the 4 ms to wait, so one step is taken. It
    // ends at 5 ms, past the target, with nothing left to spin.
    preciseSleepUntil(4'000'000, FakeClock::sleepClock(), statistics);
    EXPECT_EQ(FakeClock::sleeps, 1u);
    expectStatistics(statistics, before, "preempted step");
}

TEST(PreciseSleep, RealClockWakesAtOrAfterTheTarget) {
    const int64_t target = steadyClockNs() + 2'000'000;
    preciseSleepUntil(target);
    // No upper bound is checked, because the scheduler may wake the thread arbitrarily late.
    EXPECT_GE(steadyClockNs(), target);
}

class ProfilingTimerTest : public testing::Test {
protected:
    // A read step of 0 keeps the timer's own reads from moving time.
    void SetUp() override { FakeClock::reset(1'000'000'000, 0); }
    static int64_t now() { return FakeClock::nowNs; }
};

TEST_F(ProfilingTimerTest, RingWrapsToSlotZero) {
    ProfilingTimer timer(120, now);
    for (int i = 1; i <= 121; i++) {
        timer.logValue(double(i));
    }
    EXPECT_EQ(timer.index(), 1u);
    EXPECT_EQ(timer.size(), 120u);
    EXPECT_EQ(timer.data()[0].load(), 121.0);
    EXPECT_EQ(timer.data()[119].load(), 120.0);
    // The 121st value overwrites the 1 in slot 0, so the sum is 7381 - 1 = 7380 and the average
    // 61.5.
    EXPECT_DOUBLE_EQ(timer.average(), (121.0 * 122.0 / 2.0 - 1.0) / 120.0);
    // A timer with nothing logged averages to 0 instead of dividing by zero.
    EXPECT_EQ(ProfilingTimer(120, now).average(), 0.0);
}

TEST_F(ProfilingTimerTest, ElapsedTimeIsTruncatedToWholeMicroseconds) {
    ProfilingTimer timer(120, now);
    timer.start();
    FakeClock::nowNs += 1'500'000;
    EXPECT_DOUBLE_EQ(timer.end(), 1.5);
    timer.start();
    FakeClock::nowNs += 999;
    EXPECT_DOUBLE_EQ(timer.end(), 1.5);
    timer.start();
    FakeClock::nowNs += 2'345'678;
    // end() returns the running total, and each interval is truncated before it is added: 999 ns
    // counts as 0 and 2'345'678 ns as 2.345 ms. Truncating just the sum would give 3.846 instead
    // of 3.845.
    EXPECT_DOUBLE_EQ(timer.end(), 1.5 + 2.345);
    timer.log();
    EXPECT_DOUBLE_EQ(timer.data()[0].load(), 3.845);
    EXPECT_DOUBLE_EQ(timer.totalMs(), 3.845);
    timer.reset();
    EXPECT_EQ(timer.totalMs(), 0.0);
}

TEST_F(ProfilingTimerTest, LogAndRestartYieldsThePeriodBetweenCalls) {
    ProfilingTimer timer(4, now);
    // The first call has no earlier call to measure from, yet it still logs a 0 and uses up a
    // slot.
    timer.logAndRestart();
    EXPECT_EQ(timer.data()[0].load(), 0.0);
    EXPECT_EQ(timer.index(), 1u);
    FakeClock::nowNs += 16'667'000;
    timer.logAndRestart();
    EXPECT_DOUBLE_EQ(timer.data()[1].load(), 16.667);
    FakeClock::nowNs += 1'000'000;
    timer.logAndRestart();
    EXPECT_DOUBLE_EQ(timer.data()[2].load(), 1.0);
    EXPECT_EQ(timer.totalMs(), 0.0);
}

} // namespace
