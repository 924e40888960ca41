#include "zentil/service_threads.h"

#include "test_cartridge/shared_memory.h"
#include "test_support/child_test.h"
#include "vesk/current_game.h"
#include "vesk/guest_memory.h"
#include "zentil/callbacks.h"
#include "zentil/gfx_actions.h"
#include "zentil/message_queues.h"
#include "zentil/os_records.h"
#include "zentil/threads.h"
#include "zentil/vi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using zentil::Action;
using zentil::ViRegisters;

// Empties the action queue in order. The zero timeout makes the wait return false as soon as
// nothing is queued, so the test does not block, and the next call sees only what later ticks
// added.
std::vector<Action> take_actions() {
    std::vector<Action> taken;
    Action action;
    while (zentil::wait_for_action(action, std::chrono::microseconds(0))) {
        taken.push_back(action);
    }
    return taken;
}

// Compares all bytes, so a register a test leaves unset must hold its default too. This relies on
// ViRegisters having no padding, whose bytes could differ between equal sets.
bool same_registers(const ViRegisters& a, const ViRegisters& b) {
    return std::memcmp(&a, &b, sizeof(ViRegisters)) == 0;
}

// The dummy frame's framebuffer and the screen update's registers of one tick.
struct IdleTick {
    uint32_t framebuffer;
    ViRegisters registers;
};

IdleTick idle_tick_actions() {
    std::vector<Action> actions = take_actions();
    EXPECT_EQ(actions.size(), 2u);
    if (actions.size() != 2) {
        return {};
    }
    EXPECT_TRUE(std::holds_alternative<zentil::DummyWorkloadAction>(actions[0]));
    EXPECT_TRUE(std::holds_alternative<zentil::ScreenUpdateAction>(actions[1]));
    return {std::get<zentil::DummyWorkloadAction>(actions[0]).framebuffer,
            std::get<zentil::ScreenUpdateAction>(actions[1]).registers};
}

// At namespace scope so that the callback can count without capturing anything.
int vi_callbacks = 0;

// Each tick test runs alone in a child process: the ticks' state carries over from one tick to
// the next as in the program, a started game stays started, and earlier tests leave actions
// queued for a graphics thread.
TEST(ViTick, WithoutAGameDummyFramesAlternateAndShowTheBuiltInMode) {
    test_support::run_in_child([&] {
        zentil::set_callbacks({}, {}, {}, {.vi_callback = [] { ++vi_callbacks; }}, {}, {});
        // Origin is left out because it changes with the frame shown; the loop fills it in for
        // each tick.
        ViRegisters idle_mode;
        idle_mode.status = 0x311E;
        idle_mode.width = 320;
        idle_mode.intr = 2;
        idle_mode.burst = 0x03E52239;
        idle_mode.v_sync = 0x20D;
        idle_mode.h_sync = 0xC15;
        idle_mode.leap = 0x0C150C15;
        idle_mode.h_start = 0x006C02EC;
        idle_mode.v_start = 0x002501FF;
        idle_mode.v_burst = 0x000E0204;
        idle_mode.x_scale = 0x200;
        idle_mode.y_scale = 0x400;

        struct Expected {
            uint32_t framebuffer;
            uint32_t shown_origin; // 0: the all-zero set of the first tick
        };
        const Expected ticks[] = {
            {0x80700000, 0},
            {0x80725800, 0x00700000 + 0x280}, // shows what the previous tick computed
            {0x80700000, 0x00725800 + 0x280},
            {0x80725800, 0x00700000 + 0x280},
        };
        for (size_t i = 0; i < std::size(ticks); ++i) {
            SCOPED_TRACE(i);
            zentil::vi_tick();
            IdleTick tick = idle_tick_actions();
            EXPECT_EQ(tick.framebuffer, ticks[i].framebuffer);
            ViRegisters expected;
            if (ticks[i].shown_origin != 0) {
                expected = idle_mode;
                expected.origin = ticks[i].shown_origin;
            }
            EXPECT_TRUE(same_registers(tick.registers, expected));
        }
        EXPECT_EQ(vi_callbacks, 4);
        // The current framebuffer is already the last tick's frame, while the registers that tick
        // sent still showed 0x80700000.
        EXPECT_EQ(zentil::vi_get_current_framebuffer(), 0x80725800u);
    });
}

// A graphics thread that falls behind (a stand-in frame taking longer than a tick) finds one
// stand-in frame waiting however many ticks went by, and every tick's screen update.
TEST(ViTick, OnlyOneDummyFrameWaitsForAGraphicsThreadBehind) {
    test_support::run_in_child([&] {
        zentil::set_callbacks({}, {}, {}, {}, {}, {});
        for (int tick = 0; tick < 3; ++tick) zentil::vi_tick();
        std::vector<Action> actions = take_actions();
        ASSERT_EQ(actions.size(), 4u);
        EXPECT_TRUE(std::holds_alternative<zentil::DummyWorkloadAction>(actions[0]));
        for (size_t i = 1; i < actions.size(); ++i) {
            EXPECT_TRUE(std::holds_alternative<zentil::ScreenUpdateAction>(actions[i])) << i;
        }
        // Once it was taken, the next tick queues one again.
        zentil::vi_tick();
        idle_tick_actions();
    });
}

// A game's mode record, its retrace queue and the messages that reached the queue.
class ViGameTick : public ::testing::Test {
protected:
    static constexpr uint32_t mode = 0x80360000;
    static constexpr uint32_t queue = 0x80361000;
    static constexpr uint32_t ring = 0x80361100;
    static constexpr int32_t ring_size = 64;

    void SetUp() override {
        zentil::init_game_thread_flags();
        // The queue starts empty and has room for more messages than a test here posts, so
        // valid_count can serve as a running total.
        OSMesgQueue* mq = reinterpret_cast<OSMesgQueue*>(vesk::guest_pointer(rdram, queue));
        *mq = OSMesgQueue{.receivers = 0, .senders = 0, .valid_count = 0, .first = 0, .msg_count = ring_size, .msg = ring};
        // width, burst, v_sync, h_sync, leap, h_start, x_scale; first field: origin, y_scale,
        // v_start, v_burst, v_intr
        const uint32_t words[][2] = {{0x04, 0x3216}, {0x08, 640},  {0x0C, 0x1111}, {0x10, 0x2222},
                                     {0x14, 0x3333}, {0x18, 0x4444}, {0x1C, 0x5555}, {0x20, 0x400},
                                     {0x28, 0x500},  {0x2C, 0x800}, {0x30, 0x6666}, {0x34, 0x7777},
                                     {0x38, 3}};
        // The values all differ, so a register filled from the wrong offset shows up in the
        // comparison.
        for (const auto& [offset, value] : words) {
            vesk::store_u32(rdram, mode + offset, value);
        }
    }

    template <typename Body> void in_started_game(Body body) {
        test_support::run_in_child([&] {
            vesk::start_game("any.game", "");
            body();
        });
    }

    // Brings in the messages posted from outside the game's threads before reading the count.
    // Nothing here receives from the queue, so the result is the total since SetUp, not the number
    // from the last tick.
    int32_t messages_received() {
        zentil::dequeue_external_messages(rdram);
        return reinterpret_cast<OSMesgQueue*>(vesk::guest_pointer(rdram, queue))->valid_count;
    }

    uint8_t* rdram = test_cartridge::shared_guest_memory();
};

struct RetraceCase {
    uint32_t retrace_count;
    // Running totals: {1, 1, 2, 2, 3} for a count of 2 means that ticks 1, 3 and 5 posted a
    // message.
    std::vector<int32_t> received_after_each_tick;
};

// GoogleTest finds this by its name and argument type and uses it to print the parameter in
// failure messages.
void PrintTo(const RetraceCase& c, std::ostream* out) { *out << "retrace count " << c.retrace_count; }

class ViRetraces : public ViGameTick, public ::testing::WithParamInterface<RetraceCase> {};

TEST_P(ViRetraces, ArePostedEveryRetraceCountTicks) {
    in_started_game([&] {
        // Without a mode the contexts are not swapped and no retrace is posted, so the first tick
        // would leave the total at 0.
        zentil::vi_set_mode(rdram, mode);
        zentil::set_vi_event(queue, 0x56, GetParam().retrace_count);
        std::vector<int32_t> received;
        for (size_t i = 0; i < GetParam().received_after_each_tick.size(); ++i) {
            zentil::vi_tick();
            received.push_back(messages_received());
        }
        EXPECT_EQ(received, GetParam().received_after_each_tick);
        // The first message lands in the ring's first slot, since the queue was set up with first
        // at 0.
        EXPECT_EQ(vesk::load_u32(rdram, ring), 0x56u);
    });
}

// The first tick posts whatever the count is, and the count sets the gap after it: with 3, ticks 1
// and 4 post. A count of 0 behaves like 1.
INSTANTIATE_TEST_SUITE_P(Counts, ViRetraces,
                         ::testing::Values(RetraceCase{1, {1, 2, 3, 4}}, RetraceCase{2, {1, 1, 2, 2, 3}},
                                           RetraceCase{3, {1, 1, 1, 2, 2}},
                                           // 0 would silence them for 2^32 ticks
                                           RetraceCase{0, {1, 2, 3, 4}}),
                         [](const ::testing::TestParamInfo<RetraceCase>& info) {
                             // Test name suffixes must be unique and made of letters, digits or
                             // underscores, so two cases cannot share a retrace count.
                             return "Every" + std::to_string(info.param.retrace_count);
                         });

TEST_F(ViGameTick, NoRetraceWithoutAModeAndNoDummyFrames) {
    in_started_game([&] {
        zentil::set_vi_event(queue, 0x56, 1);
        zentil::vi_tick();
        zentil::vi_tick();
        EXPECT_EQ(messages_received(), 0) << "the contexts are not swapped until a mode is set";
        for (const Action& action : take_actions()) {
            EXPECT_TRUE(std::holds_alternative<zentil::ScreenUpdateAction>(action));
        }
    });
}

TEST_F(ViGameTick, ModeRegistersShowOneTickLateAndBlackClearsHStart) {
    in_started_game([&] {
        zentil::vi_set_mode(rdram, mode);
        zentil::vi_swap_buffer(0x80100000);
        ViRegisters expected;
        expected.status = 0x3216;
        // The swapped-in framebuffer 0x80100000 without its 0x80000000, plus the origin 0x500 from
        // the mode record's first field.
        expected.origin = 0x00100000 + 0x500;
        expected.width = 640;
        expected.intr = 3;
        expected.burst = 0x1111;
        expected.v_sync = 0x2222;
        expected.h_sync = 0x3333;
        expected.leap = 0x4444;
        expected.h_start = 0x5555;
        expected.v_start = 0x6666;
        expected.v_burst = 0x7777;
        expected.x_scale = 0x400;
        expected.y_scale = 0x800;
        ViRegisters black = expected;
        black.h_start = 0;

        auto shown_after_tick = [&] {
            zentil::vi_tick();
            std::vector<Action> actions = take_actions();
            EXPECT_EQ(actions.size(), 1u);
            return std::get<zentil::ScreenUpdateAction>(actions.at(0)).registers;
        };
        EXPECT_TRUE(same_registers(shown_after_tick(), ViRegisters{}));
        EXPECT_TRUE(same_registers(shown_after_tick(), expected));
        // Set after tick 2, black reaches the next context only: tick 3 still shows the picture
        // and tick 4 clears h_start. Turning it off lags in the same way, so tick 5 is run without
        // a check and tick 6 shows the picture again.
        zentil::vi_black(1);
        EXPECT_TRUE(same_registers(shown_after_tick(), expected));
        EXPECT_TRUE(same_registers(shown_after_tick(), black));
        zentil::vi_black(0);
        shown_after_tick();
        EXPECT_TRUE(same_registers(shown_after_tick(), expected));
    });
}

TEST(ViPacing, TicksFallDueAt60HzAndALateTickSkipsTheMissedOnes) {
    struct TickTime {
        uint64_t tick;
        uint32_t multiplier;
        int64_t due_ns;
    };
    // Due times are whole microseconds, rounded down: tick 61 is 61000000 / 60 = 1016666 us. The
    // multiplier speeds up the rate, so tick 3 at 2 falls at 3000000 / 120 = 25000 us.
    const TickTime times[] = {
        {0, 1, 0}, {1, 1, 16666000}, {60, 1, 1000000000}, {61, 1, 1016666000}, {3, 2, 25000000},
    };
    for (TickTime t : times) {
        SCOPED_TRACE(t.tick);
        EXPECT_EQ(zentil::vi_tick_time(t.tick, t.multiplier), t.due_ns);
    }

    struct Next {
        int64_t now_ns;
        uint64_t next_tick;
    };
    // The expected tick is now_ns * 60 / 1000000000, rounded down, plus one: 83333435 ns gives 5,
    // so the next tick is 6.
    const Next next[] = {
        {0, 1},
        {16666666, 1},      // just before tick 1 is due
        {16666667, 2},      // just after
        {5 * 16666667 + 100, 6}, // woke five periods late: one tick, then on to the next due one
        {3600 * int64_t(1000000000), 216001},
    };
    for (Next n : next) {
        SCOPED_TRACE(n.now_ns);
        EXPECT_EQ(zentil::vi_tick_after(n.now_ns, 1), n.next_tick);
    }

    // A due time is kept while it is less than 2 s ahead of now, and replaced by now from exactly
    // 2 s on. One already past is returned unchanged.
    const int64_t now = 7000000000;
    EXPECT_EQ(zentil::vi_clamp_tick_time(now + 1999999999, now), now + 1999999999);
    EXPECT_EQ(zentil::vi_clamp_tick_time(now + 2000000000, now), now) << "a clock set back does not stall the game";
    EXPECT_EQ(zentil::vi_clamp_tick_time(now - 5, now), now - 5);
}

} // namespace
