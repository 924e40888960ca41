/*
 * Checks RSP tasks run directly with run_task and through the task thread that the game's start
 * call feeds, along with the RSP's lookup tables. A test writes a task record into guest memory,
 * and the record's type selects one of the small microcode functions here. The audio one copies
 * what it finds in DMEM and its arguments to the output address, where the test reads them.
 * Callbacks, event registration and the two semaphores are shared by the whole process, so a test
 * that starts the task thread has to stop it again.
 */
#include "vesk/rsp.h"

#include "test_cartridge/native_call.h"
#include "test_cartridge/shared_memory.h"
#include "zentil/callbacks.h"
#include "zentil/gfx_actions.h"
#include "zentil/message_queues.h"
#include "zentil/natives.h"
#include "zentil/os_records.h"
#include "zentil/rsp_tasks.h"
#include "zentil/threads.h"

#include <blockingconcurrentqueue.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using test_cartridge::call;

constexpr uint32_t task_address = 0x80360000;
constexpr uint32_t ucode_data = 0x80361008; // the copy starts at the 8-byte boundary below
constexpr uint32_t output = 0x80362000;
constexpr uint32_t sp_queue = 0x80363000;
constexpr uint32_t sp_ring = 0x80363020;

OSTask* task(uint8_t* rdram) { return reinterpret_cast<OSTask*>(vesk::guest_pointer(rdram, task_address)); }

void write_task(uint8_t* rdram, uint32_t type) {
    OSTask record{};
    record.type = type;
    record.ucode = 0x80370000;
    // The low bits make the address 0x8036100B. Rounded down to 8 bytes it is 0x80361008 again,
    // where the pattern below starts, so a copy that skipped the rounding would read shifted data.
    record.ucode_data = ucode_data | 0x3;
    record.data_ptr = 0x80380000;
    *task(rdram) = record;
    // The data fills 0xF80 bytes, which ends below 0xFC0, where the audio microcode looks for the
    // task record.
    for (uint32_t i = 0; i < 0xF80; ++i) {
        vesk::store_u8(rdram, ucode_data + i, uint8_t(i * 7));
    }
}

// A translated audio microcode: reads its data from DMEM and writes a result to guest memory.
int32_t audio_microcode(uint8_t* rdram, uint32_t ucode_address) {
    uint32_t type;
    // The task record is expected at 0xFC0 in DMEM with the type as its first word.
    std::memcpy(&type, vesk::rsp::dmem + 0xFC0, sizeof(type));
    vesk::store_u32(rdram, output, type);
    vesk::store_u32(rdram, output + 4, ucode_address);
    // DMEM holds the data in guest byte layout: byte i at i ^ 3.
    vesk::store_u8(rdram, output + 8, vesk::rsp::dmem[0x123 ^ 3]);
    // run_task accepts 1 as a normal end; another value, such as the 3 below, makes it report the
    // exit reason and return false.
    return 1;
}
int32_t failing_microcode(uint8_t*, uint32_t) { return 3; }

// Keeps the RSP busy until the test lets it go.
moodycamel::LightweightSemaphore held_task_running;
moodycamel::LightweightSemaphore release_held_task;
int32_t holding_microcode(uint8_t*, uint32_t) {
    held_task_running.signal();
    release_held_task.wait();
    return 1;
}

// Type 1 has no entry because such tasks go to the graphics queue and not to the task thread. Type
// 9 relies on the null result to stand for a missing microcode.
vesk::RspUcodeFunc* microcode_for(const OSTask* t) {
    switch (t->type) {
    case 2: return audio_microcode;
    case 3: return holding_microcode;
    case 4: return failing_microcode;
    default: return nullptr;
    }
}

class RspTest : public testing::Test {
protected:
    void SetUp() override { vesk::rsp::set_microcode_callback(microcode_for); }
    // The task thread running with these callbacks; SP events go to sp_queue as 0x5A.
    void start_task_thread(const zentil::RspCallbacks& rsp) {
        zentil::set_callbacks(rsp, {}, {}, {}, {}, {});
        zentil::init_game_thread_flags();
        moodycamel::LightweightSemaphore ready;
        zentil::start_rsp_task_thread(rdram, ready);
        // The semaphore is local, so the thread must have signalled it before this function
        // returns. The queue and event are then set up before a test submits its first task, so
        // that no completion is lost.
        ready.wait();
        call(osCreateMesgQueue_vesk, rdram, {sp_queue, sp_ring, 2});
        call(osSetEventMesg_vesk, rdram, {4, sp_queue, 0x5A});
    }
    // Joins the thread before clearing the event and callbacks, since a task still running would
    // use them.
    void stop_task_thread() {
        zentil::join_rsp_task_thread();
        call(osSetEventMesg_vesk, rdram, {4, 0, 0});
        zentil::set_callbacks({}, {}, {}, {}, {}, {});
    }
    uint8_t* rdram = test_cartridge::shared_guest_memory();
};

TEST(RspTables, MatchTheInstructionDefinitions) {
    vesk::rsp::constants_init();
    EXPECT_EQ(vesk::rsp::reciprocals[0], 0xFFFF);
    EXPECT_EQ(vesk::rsp::reciprocals[1], 0xFF00);
    EXPECT_EQ(vesk::rsp::reciprocals[2], 0xFE01);
    EXPECT_EQ(vesk::rsp::reciprocals[3], 0xFD04);
    EXPECT_EQ(vesk::rsp::inverse_square_roots[0], 0x6A09);
    EXPECT_EQ(vesk::rsp::inverse_square_roots[1], 0xFFFF);
    EXPECT_EQ(vesk::rsp::inverse_square_roots[2], 0x6955);
    // Every entry against the definition's own search, from the bottom.
    for (uint32_t i = 0; i < 512; ++i) {
        // For i = 0, a is 0x200 and the search stops at b = 185363, whose half is 0x16A09, stored
        // as 0x6A09. For i = 1, a is 0x100 and b stops at 0x3FFFF, because the comparison is
        // strict, giving 0xFFFF. As a stays below 0x400, no answer lies under the starting value
        // 0x20000.
        uint64_t a = (i | 0x200) >> (i & 1);
        uint64_t b = 0x20000;
        while (a * (b + 1) * (b + 1) < (uint64_t(1) << 44)) {
            ++b;
        }
        ASSERT_EQ(vesk::rsp::inverse_square_roots[i], uint16_t(b >> 1)) << i;
    }
}

TEST_F(RspTest, RunsTheTaskThroughItsMicrocode) {
    write_task(rdram, 2);
    EXPECT_TRUE(vesk::rsp::run_task(rdram, task(rdram)));
    EXPECT_EQ(vesk::load_u32(rdram, output), 2u);
    EXPECT_EQ(vesk::load_u32(rdram, output + 4), 0x80370000u);
    // Byte 0x123 of the pattern is 0xF5. The offset is not a multiple of four, so a wrong byte
    // order within a word would show.
    EXPECT_EQ(vesk::load_u8(rdram, output + 8), uint8_t(0x123 * 7));
}

TEST_F(RspTest, MissingOrFailingMicrocodeIsReported) {
    write_task(rdram, 9);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vesk::rsp::run_task(rdram, task(rdram)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No registered RSP ucode for 9 (returned `nullptr`)\n");
    write_task(rdram, 4);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vesk::rsp::run_task(rdram, task(rdram)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RSP ucode 4 exited unexpectedly. exit_reason: 3\n");
}

TEST_F(RspTest, StartedTasksReachTheTaskThreadOrTheGraphicsQueue) {
    start_task_thread({.init = vesk::rsp::constants_init, .run_task = vesk::rsp::run_task});

    write_task(rdram, 2);
    call(osSpTaskLoad_vesk, rdram, {task_address});
    call(osSpTaskStartGo_vesk, rdram, {task_address});
    zentil::wait_for_external_message(rdram); // the SP message once the task has run
    EXPECT_EQ(vesk::load_u32(rdram, output), 2u);
    // The pop does not wait: once the external message has been handled, the event must already be
    // in the guest queue.
    ASSERT_TRUE(zentil::mq_pop(rdram, sp_queue, output + 0x10, false));
    EXPECT_EQ(vesk::load_u32(rdram, output + 0x10), 0x5Au);

    write_task(rdram, 1);
    call(osSpTaskStartGo_vesk, rdram, {task_address});
    task(rdram)->data_ptr = 0; // the graphics thread has its own copy
    zentil::Action action;
    // The time limit turns an action that never arrives into a failed test instead of a hang.
    ASSERT_TRUE(zentil::wait_for_action(action, std::chrono::seconds(10)));
    ASSERT_TRUE(std::holds_alternative<zentil::SpTaskAction>(action));
    EXPECT_EQ(std::get<zentil::SpTaskAction>(action).task.data_ptr, 0x80380000u);

    stop_task_thread();
}

TEST_F(RspTest, AStartedTaskRunsAsItsRecordWasWhenItStarted) {
    start_task_thread({.run_task = vesk::rsp::run_task});
    // Guest memory is shared between tests and an earlier one may have left the expected address
    // here, so it is cleared to make sure the value checked below comes from this run.
    vesk::store_u32(rdram, output + 4, 0);

    // While the RSP is busy, the game starts the next task and then reuses its record.
    write_task(rdram, 3);
    call(osSpTaskStartGo_vesk, rdram, {task_address});
    // From here the first task occupies the thread, so the second is still waiting when its record
    // is changed. A thread that read the record late would pass 0x80390000 to the microcode.
    held_task_running.wait();
    write_task(rdram, 2);
    call(osSpTaskStartGo_vesk, rdram, {task_address});
    task(rdram)->ucode = 0x80390000;
    release_held_task.signal();
    // One message arrives per task, so output is complete only after the second.
    zentil::wait_for_external_message(rdram);
    zentil::wait_for_external_message(rdram);
    EXPECT_EQ(vesk::load_u32(rdram, output + 4), 0x80370000u) << "the microcode of the task as it was started";

    stop_task_thread();
}

TEST_F(RspTest, TaskThreadEndsTheRunWhenATaskFails) {
    // The thread is started inside the child process, and the exit is expected from that thread.
    // The join keeps the child alive until then; if it returned instead, the test would fail.
    EXPECT_EXIT(
        {
            zentil::set_callbacks({.run_task = vesk::rsp::run_task}, {}, {}, {}, {}, {});
            moodycamel::LightweightSemaphore ready;
            zentil::start_rsp_task_thread(rdram, ready);
            write_task(rdram, 4);
            zentil::submit_rsp_task(rdram, task_address);
            zentil::join_rsp_task_thread();
        },
        testing::ExitedWithCode(1), "Failed to execute task type: 4\n.*Function task_thread_func");
}

} // namespace
