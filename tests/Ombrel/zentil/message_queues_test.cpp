/*
 * Tests guest message queues from both sides: sends, jams and receives made by a game thread, and
 * messages posted by host threads or by events. Game-thread calls that don't block change the ring
 * in guest memory at once. Messages from elsewhere wait in an external list until a receive or an
 * explicit dequeue delivers them. Requeue flags decide, by kind of message, whether one that meets
 * a full queue is kept for the next delivery or dropped. The flags and event registrations outlast
 * a test, so the tests that change them put them back.
 */
#include "zentil/message_queues.h"

#include "test_cartridge/cartridge.h"
#include "test_cartridge/native_call.h"
#include "test_cartridge/shared_memory.h"
#include "vesk/guest_memory.h"
#include "zentil/events.h"
#include "zentil/natives.h"
#include "zentil/os_records.h"
#include "zentil/threads.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using test_cartridge::call;
using test_cartridge::result;

constexpr uint32_t queue_a = 0x80310000;
constexpr uint32_t queue_b = 0x80310100;
constexpr uint32_t ring_a = 0x80310200;
constexpr uint32_t ring_b = 0x80310300;
constexpr uint32_t message_out = 0x80310400;
// The natives return -1 on failure, seen here as an unsigned 32-bit value.
constexpr uint32_t failed = 0xFFFFFFFF;

// The test thread plays the boot thread: a game thread that runs no guest thread, so queue
// operations that do not block run directly on guest memory.
class MessageQueueTest : public testing::Test {
protected:
    void SetUp() override {
        zentil::init_game_thread_flags();
        // Creating both queues again empties them for each test. Their small sizes, three and two
        // slots, let a few sends fill them.
        create(queue_a, ring_a, 3);
        create(queue_b, ring_b, 2);
    }

    void create(uint32_t mq, uint32_t ring, uint32_t count) { call(osCreateMesgQueue_vesk, rdram, {mq, ring, count}); }
    // The final 0 asks not to block, so a full queue gives a failure instead of leaving the test
    // thread waiting.
    uint32_t send(uint32_t mq, uint32_t msg) { return result(call(osSendMesg_vesk, rdram, {mq, msg, 0})); }
    uint32_t jam(uint32_t mq, uint32_t msg) { return result(call(osJamMesg_vesk, rdram, {mq, msg, 0})); }
    // The messages a queue holds, taken out oldest first.
    std::vector<uint32_t> drain(uint32_t mq) {
        std::vector<uint32_t> out;
        // Each receive also delivers waiting external messages, so draining returns those too. The
        // loop ends at the first receive that finds nothing.
        while (result(call(osRecvMesg_vesk, rdram, {mq, message_out, 0})) == 0) {
            out.push_back(vesk::load_u32(rdram, message_out));
        }
        return out;
    }
    // Gives a direct view of the record in guest memory. Unlike a receive, looking at it delivers
    // nothing, so it can show that a message is still waiting.
    const OSMesgQueue* queue(uint32_t mq) {
        return reinterpret_cast<const OSMesgQueue*>(vesk::guest_pointer(rdram, mq));
    }

    uint8_t* rdram = test_cartridge::shared_guest_memory();
};

TEST_F(MessageQueueTest, SendJamAndReceiveKeepRingOrder) {
    EXPECT_EQ(queue(queue_a)->msg_count, 3);
    EXPECT_EQ(queue(queue_a)->msg, ring_a);
    EXPECT_EQ(send(queue_a, 1), 0u);
    EXPECT_EQ(send(queue_a, 2), 0u);
    // Jamming puts the message ahead of the waiting ones, so 9 comes out before 1 and 2. It also
    // takes the third and last slot.
    EXPECT_EQ(jam(queue_a, 9), 0u);
    EXPECT_EQ(send(queue_a, 3), failed) << "full";
    EXPECT_EQ(jam(queue_a, 4), failed) << "full";
    EXPECT_EQ(drain(queue_a), (std::vector<uint32_t>{9, 1, 2}));
    EXPECT_EQ(result(call(osRecvMesg_vesk, rdram, {queue_a, message_out, 0})), failed) << "empty";

    // Around the end of the ring.
    for (uint32_t round = 0; round < 4; ++round) {
        // Two messages fill the two-slot ring in each round, so the following rounds work only if
        // the positions wrap back to the start.
        EXPECT_EQ(send(queue_b, 10 + round), 0u);
        EXPECT_EQ(send(queue_b, 20 + round), 0u);
        EXPECT_EQ(drain(queue_b), (std::vector<uint32_t>{10 + round, 20 + round}));
    }
}

TEST_F(MessageQueueTest, ReceiveWithoutOutputDiscardsTheOldest) {
    send(queue_a, 5);
    send(queue_a, 6);
    // This value must survive the receive below, which has no output address.
    vesk::store_u32(rdram, message_out, 0xDEAD);
    EXPECT_EQ(result(call(osRecvMesg_vesk, rdram, {queue_a, 0, 0})), 0u);
    EXPECT_EQ(vesk::load_u32(rdram, message_out), 0xDEADu);
    EXPECT_EQ(drain(queue_a), (std::vector<uint32_t>{6}));
}

TEST_F(MessageQueueTest, HostThreadSendsArriveAtTheNextReceive) {
    std::thread host([this] {
        EXPECT_FALSE(zentil::is_game_thread());
        // The 1 asks to block, but a host thread's send returns at once with success and leaves
        // the message for later delivery.
        EXPECT_EQ(zentil::send_message(rdram, queue_a, 71, 1), 0) << "never blocks";
        EXPECT_EQ(zentil::jam_message(rdram, queue_a, 70, 0), 0);
    });
    // Joining first makes sure that both messages are posted before the queue is looked at.
    host.join();
    EXPECT_EQ(queue(queue_a)->valid_count, 0) << "not delivered yet";
    // The first receive brings both in. The jammed 70 was posted second but goes to the front.
    EXPECT_EQ(drain(queue_a), (std::vector<uint32_t>{70, 71}));
}

TEST_F(MessageQueueTest, FullQueueKeepsOrDropsByKind) {
    zentil::set_message_requeue_flags({.timer = true, .sp = false});
    send(queue_b, 1);
    send(queue_b, 2);
    zentil::enqueue_external_message(queue_b, 50, false, zentil::MessageKind::Timer); // kept
    zentil::enqueue_external_message(queue_b, 60, false, zentil::MessageKind::SP);    // dropped
    // Both messages meet a full queue here: 50 is kept because the timer flag is set, 60 is
    // dropped because the SP flag is not.
    zentil::dequeue_external_messages(rdram);
    EXPECT_EQ(queue(queue_b)->valid_count, 2);

    // Room for one: the kept message is tried again at the next delivery.
    ASSERT_TRUE(zentil::mq_pop(rdram, queue_b, message_out, false));
    // After the pop the queue holds 2 and has one free slot. The next delivery fits 50 but not 51,
    // which is kept in turn and comes in while the queue is drained.
    zentil::enqueue_external_message(queue_b, 51, false, zentil::MessageKind::Timer);
    zentil::dequeue_external_messages(rdram);
    EXPECT_EQ(drain(queue_b), (std::vector<uint32_t>{2, 50, 51}));
    EXPECT_EQ(drain(queue_b), (std::vector<uint32_t>{})) << "the dropped one never comes";
    // The flags apply beyond this test, so they go back to their defaults.
    zentil::set_message_requeue_flags({});
}

TEST_F(MessageQueueTest, MessageForQueueZeroIsDropped) {
    // Guest address 0 lies outside committed guest memory: delivering there would fault.
    zentil::set_message_requeue_flags({.timer = true});
    // Timer messages are set to be kept, the setting under which an undeliverable message could
    // come back at each delivery.
    zentil::enqueue_external_message(0, 1, false, zentil::MessageKind::Timer);
    zentil::enqueue_external_message(queue_a, 2, false, zentil::MessageKind::Timer);
    EXPECT_EQ(drain(queue_a), (std::vector<uint32_t>{2}));
    zentil::enqueue_external_message(queue_a, 3, false, zentil::MessageKind::Timer);
    EXPECT_EQ(drain(queue_a), (std::vector<uint32_t>{3})) << "nothing kept for queue 0";
    zentil::set_message_requeue_flags({});
}

TEST_F(MessageQueueTest, EventsReachTheirRegisteredQueue) {
    struct Case {
        uint32_t event;
        void (*post)();
    };
    const Case cases[] = {
        {4, zentil::send_sp_message},
        {5, zentil::send_si_message},
        {6, zentil::send_ai_message},
        {9, zentil::send_dp_message},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // Adding the event number to 0x100 gives each case its own message, so a mix-up between
        // events would show.
        call(osSetEventMesg_vesk, rdram, {c.event, queue_a, 0x100 + c.event});
        c.post();
        EXPECT_EQ(drain(queue_a), (std::vector<uint32_t>{0x100 + c.event}));
        call(osSetEventMesg_vesk, rdram, {c.event, 0, 0}); // cleared
        c.post();
        EXPECT_EQ(drain(queue_a), (std::vector<uint32_t>{}));
    }
    // Other event numbers are not stored, and leave the registered ones alone.
    call(osSetEventMesg_vesk, rdram, {4, queue_a, 0x44});
    // Event 7 is none of the four above, so this must neither send anything to queue_b nor disturb
    // the registration for event 4.
    call(osSetEventMesg_vesk, rdram, {7, queue_b, 0x77});
    zentil::send_sp_message();
    EXPECT_EQ(drain(queue_a), (std::vector<uint32_t>{0x44}));
    EXPECT_EQ(drain(queue_b), (std::vector<uint32_t>{}));
    call(osSetEventMesg_vesk, rdram, {4, 0, 0});
}

} // namespace
