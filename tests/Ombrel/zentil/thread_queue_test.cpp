/*
 * Checks a queue of guest threads: a list that starts at a queue word, runs through the next
 * fields of thread records in guest memory and ends at 0. The tests insert records with chosen
 * priorities, then compare a walk from the head with the expected order. A record also names the
 * queue it is in, which inserting sets and popping clears. A queue word in guest memory has to be
 * zeroed before use, since 0 is what makes the queue empty.
 */
#include "zentil/thread_queue.h"

#include "test_cartridge/cartridge.h"
#include "vesk/guest_memory.h"
#include "zentil/os_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t queue = 0x80300000;
constexpr uint32_t first_thread = 0x80300100;
constexpr uint32_t thread_stride = 0x200;

class ThreadQueueTest : public testing::Test {
protected:
    // The index is both the id and the slot: index 2 gives 0x80300100 + 2 * 0x200 = 0x80300500.
    // Zeroing the record leaves it in no queue, with next at 0.
    uint32_t make_thread(int index, int32_t priority) {
        uint32_t t = first_thread + thread_stride * uint32_t(index);
        OSThread* record = thread(t);
        *record = OSThread{};
        record->priority = priority;
        record->id = index;
        return t;
    }
    OSThread* thread(uint32_t t) { return reinterpret_cast<OSThread*>(vesk::guest_pointer(memory.rdram(), t)); }
    std::vector<uint32_t> contents(uint32_t q) {
        std::vector<uint32_t> out;
        for (uint32_t t = zentil::thread_queue_peek(memory.rdram(), q); t != 0; t = thread(t)->next) {
            out.push_back(t);
        }
        return out;
    }

    test_cartridge::GuestMemory memory;
    uint8_t* rdram = memory.rdram();
};

TEST_F(ThreadQueueTest, KeepsPriorityOrderWithLastEqualFirst) {
    vesk::store_u32(rdram, queue, 0);
    uint32_t low = make_thread(0, 1);
    uint32_t high = make_thread(1, 30);
    uint32_t mid_first = make_thread(2, 10);
    uint32_t mid_last = make_thread(3, 10);
    uint32_t negative = make_thread(4, -5);
    for (uint32_t t : {low, high, mid_first, mid_last, negative}) {
        zentil::thread_queue_insert(rdram, queue, t);
        EXPECT_EQ(thread(t)->queue, queue);
    }
    // Of the two at priority 10, the one inserted later comes first. Priorities compare as signed,
    // so -5 goes last.
    EXPECT_EQ(contents(queue), (std::vector<uint32_t>{high, mid_last, mid_first, low, negative}));

    EXPECT_EQ(zentil::thread_queue_pop(rdram, queue), high);
    EXPECT_EQ(thread(high)->queue, 0u);
    EXPECT_TRUE(zentil::thread_queue_remove(rdram, queue, mid_first));
    EXPECT_EQ(thread(mid_first)->next, 0u);
    // Removing reports false for a record that is no longer in the queue, and likewise for queue
    // 0.
    EXPECT_FALSE(zentil::thread_queue_remove(rdram, queue, mid_first));
    EXPECT_FALSE(zentil::thread_queue_remove(rdram, 0, low));
    EXPECT_EQ(contents(queue), (std::vector<uint32_t>{mid_last, low, negative}));
}

TEST_F(ThreadQueueTest, RunningQueueLivesInHostMemory) {
    uint32_t t = make_thread(0, 3);
    EXPECT_TRUE(zentil::thread_queue_empty(rdram, zentil::running_queue));
    zentil::thread_queue_insert(rdram, zentil::running_queue, t);
    EXPECT_EQ(thread(t)->queue, zentil::running_queue);
    EXPECT_EQ(zentil::thread_queue_peek(rdram, zentil::running_queue), t);
    EXPECT_EQ(zentil::thread_queue_pop(rdram, zentil::running_queue), t);
    EXPECT_TRUE(zentil::thread_queue_empty(rdram, zentil::running_queue));
}

TEST_F(ThreadQueueTest, RepeatedInsertWarnsOnceAndChangesNothing) {
    vesk::store_u32(rdram, queue, 0);
    uint32_t a = make_thread(7, 5);
    uint32_t b = make_thread(8, 5);
    zentil::thread_queue_insert(rdram, queue, a);
    zentil::thread_queue_insert(rdram, queue, b);

    testing::internal::CaptureStderr();
    zentil::thread_queue_insert(rdram, queue, a);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zentil: thread 7 was put in a queue it was in already\n");
    EXPECT_EQ(contents(queue), (std::vector<uint32_t>{b, a}));

    testing::internal::CaptureStderr();
    zentil::thread_queue_insert(rdram, queue, b);
    // The one warning went to thread 7, so repeating a different thread, 8, prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(contents(queue), (std::vector<uint32_t>{b, a}));
}

} // namespace
