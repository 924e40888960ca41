#include "zentil/timers.h"

#include "test_cartridge/native_call.h"
#include "test_cartridge/shared_memory.h"
#include "zentil/clock.h"
#include "zentil/message_queues.h"
#include "zentil/natives.h"
#include "zentil/os_records.h"
#include "zentil/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using test_cartridge::call;
using test_cartridge::result;

constexpr uint64_t ticks_per_second = 46875000;

std::atomic<int64_t> fake_now{0};
int64_t fake_clock() { return fake_now.load(); }

class ClockTest : public testing::Test {
protected:
    void SetUp() override { zentil::set_clock_source(fake_clock); }
    void TearDown() override { zentil::set_clock_source(nullptr); }

    uint8_t* rdram = test_cartridge::shared_guest_memory();
};

TEST(HostClock, CountFollowsTheSteadyClock) {
    int64_t before = zentil::time_since_start();
    uint64_t count_before = zentil::get_count();
    zentil::sleep_until(zentil::get_start_time() + std::chrono::nanoseconds(before) + std::chrono::milliseconds(3));
    int64_t after = zentil::time_since_start();
    EXPECT_GE(after - before, 3'000'000) << "the sleep lasts until the point";
    EXPECT_GE(zentil::get_count(), count_before + zentil::count_at(3'000'000) - 1);
    zentil::sleep_until(zentil::get_start_time()); // in the past: returns at once
    EXPECT_EQ(zentil::get_speed_multiplier(), 1u);
}

TEST_F(ClockTest, CountAdvancesAt46875MHz) {
    struct Case {
        int64_t ns;
        uint64_t count;
    };
    const Case cases[] = {
        {0, 0}, {999, 0}, {1000, 46}, {1000000, 46875}, {1000000000, 46875000}, {91625968981, 4294967250},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.ns);
        fake_now = c.ns;
        EXPECT_EQ(zentil::get_count(), c.count);
        EXPECT_EQ(result(call(osGetCount_vesk, rdram, {})), uint32_t(c.count));
    }
    fake_now = 91625968981 + 100000; // past 2^32 ticks: the low word wraps
    EXPECT_EQ(result(call(osGetCount_vesk, rdram, {})), uint32_t(zentil::get_count()));
    EXPECT_LT(result(call(osGetCount_vesk, rdram, {})), 10000u);
}

TEST_F(ClockTest, SetTimeMovesTheConsoleTime) {
    fake_now = 5'000'000'000;
    call(osSetTime_vesk, rdram, {0, 0});
    EXPECT_EQ(zentil::get_time(), 0u);
    fake_now += 1'000'000; // 1 ms later
    CpuContext ctx = call(osGetTime_vesk, rdram, {});
    EXPECT_EQ(ctx.gpr[2], 0u);
    EXPECT_EQ(ctx.gpr[3], 46875u);

    call(osSetTime_vesk, rdram, {0x1, 0x00000010});
    EXPECT_EQ(zentil::get_time(), 0x100000010u);
    fake_now += 1'000'000'000;
    EXPECT_EQ(zentil::get_time(), 0x100000010u + ticks_per_second);
    call(osSetTime_vesk, rdram, {0, 0});
}

// The timer thread runs once per process, started by the first wake so that the timers a test
// sets before it are all queued at its start. The fake clock decides what is due; a new timer
// wakes the thread to look at it again.
class TimerTest : public ClockTest {
protected:
    static constexpr uint32_t mq = 0x80330000;
    static constexpr uint32_t ring = 0x80330020;
    static constexpr uint32_t timer_low = 0x80330100;
    static constexpr uint32_t timer_high = 0x80330140;
    static constexpr uint32_t timer_early = 0x80330180;
    static constexpr uint32_t timer_periodic = 0x803301C0;
    static constexpr uint32_t timer_once = 0x80330200;
    static constexpr uint32_t timer_wake = 0x80330240;
    static constexpr uint64_t far = 1000 * ticks_per_second;

    void SetUp() override {
        ClockTest::SetUp();
        zentil::init_game_thread_flags();
        call(osCreateMesgQueue_vesk, rdram, {mq, ring, 8});
    }

    // osSetTimer(timer, countdown, interval, mq, msg)
    void set_timer(uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t msg) {
        CpuContext ctx = call(osSetTimer_vesk, rdram,
                              {timer, 0, uint32_t(countdown >> 32), uint32_t(countdown), uint32_t(interval >> 32),
                               uint32_t(interval), mq, msg});
        EXPECT_EQ(result(ctx), 0u);
    }
    void advance(uint64_t ticks) { fake_now += int64_t(ticks * 1000 / 46875) * 1000 + 1000; }
    // A timer far in the future: its action makes the timer thread look at the clock again.
    void wake() {
        set_timer(timer_wake, 100 * far, 0, 0xFFFF);
        static bool started = false;
        if (!started) {
            zentil::start_timer_thread(rdram);
            started = true;
        }
    }
    uint32_t next_message() {
        zentil::wait_for_external_message(rdram);
        uint32_t out = 0x80330300;
        EXPECT_TRUE(zentil::mq_pop(rdram, mq, out, false));
        return vesk::load_u32(rdram, out);
    }
    uint64_t due(uint32_t timer) {
        return zentil::read_u64_field(reinterpret_cast<OSTimer*>(vesk::guest_pointer(rdram, timer))->due_count);
    }
};

TEST_F(TimerTest, FireInDueOrderThenAddressOrder) {
    fake_now = 10'000'000'000;
    set_timer(timer_high, far, 0, 2);
    set_timer(timer_low, far, 0, 1);
    // Arrives while the thread waits for the two above, and is due first.
    set_timer(timer_early, far / 2, 0, 3);
    EXPECT_EQ(due(timer_low), due(timer_high));
    EXPECT_EQ(due(timer_early), zentil::get_count() + far / 2);
    advance(far);
    wake();
    std::vector<uint32_t> fired = {next_message(), next_message(), next_message()};
    EXPECT_EQ(fired, (std::vector<uint32_t>{3, 1, 2}));
}

TEST_F(TimerTest, PeriodicTimerRearmsFromWhenItFired) {
    fake_now = 20'000'000'000;
    set_timer(timer_periodic, 0, far, 7); // countdown 0: the interval is the first countdown
    EXPECT_EQ(due(timer_periodic), zentil::get_count() + far);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        advance(far);
        wake();
        EXPECT_EQ(next_message(), 7u);
        // A minute short of another interval it is not due: a timer due now fires alone. (The
        // host's wait for a due time is real; a minute leaves it no chance to end first.)
        advance(far - 60 * ticks_per_second);
        set_timer(timer_once, 0, 0, 8);
        EXPECT_EQ(next_message(), 8u);
    }
}

// A periodic timer fires only when its due count comes: on a clock that stands still it stays
// quiet however long the host waits, and each step of the clock fires it once. One tick is due
// within the microsecond it was set in.
TEST_F(TimerTest, APeriodicTimerFiresOnlyWhenDue) {
    using namespace std::chrono_literals;
    constexpr uint64_t millisecond = ticks_per_second / 1000;
    fake_now = 40'000'000'000;
    for (uint64_t interval : {millisecond, uint64_t(1)}) {
        SCOPED_TRACE(interval);
        set_timer(timer_periodic, 0, interval, 11);
        wake();
        uint32_t out = 0x80330300;
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(step);
            std::this_thread::sleep_for(20ms);
            zentil::dequeue_external_messages(rdram);
            EXPECT_FALSE(zentil::mq_pop(rdram, mq, out, false)) << "fired before it was due";
            advance(interval);
            EXPECT_EQ(next_message(), 11u);
        }
        // Stopped for the tests after this one: set again far away, once.
        set_timer(timer_periodic, far, 0, 0xFFFF);
    }
}

// A periodic timer whose queue stays full keeps one message for it, however often it fires, and
// fires again once that one is in.
TEST_F(TimerTest, APeriodicTimerIntoAFullQueueKeepsOneMessage) {
    using namespace std::chrono_literals;
    constexpr uint64_t millisecond = ticks_per_second / 1000;
    zentil::set_message_requeue_flags({.timer = true});
    fake_now = 60'000'000'000;
    for (uint32_t filler = 0; filler < 8; ++filler) {
        ASSERT_EQ(zentil::send_message(rdram, mq, filler, 0), 0);
    }
    set_timer(timer_periodic, 0, millisecond, 13);
    wake();
    for (int step = 0; step < 20; ++step) {
        advance(millisecond);
        std::this_thread::sleep_for(10ms);
    }
    uint32_t out = 0x80330300;
    int fired = 0;
    while (zentil::recv_message(rdram, mq, out, 0) == 0) {
        fired += vesk::load_u32(rdram, out) == 13 ? 1 : 0;
    }
    EXPECT_EQ(fired, 1);
    advance(millisecond);
    EXPECT_EQ(next_message(), 13u);
    set_timer(timer_periodic, far, 0, 0xFFFF);
    zentil::set_message_requeue_flags({});
}

TEST_F(TimerTest, ZeroCountdownAndIntervalFiresAtOnce) {
    fake_now = 30'000'000'000;
    set_timer(timer_once, 0, 0, 9);
    wake();
    EXPECT_EQ(next_message(), 9u);
    EXPECT_EQ(due(timer_once), zentil::get_count());
}

} // namespace
