#pragma once
// Message queues of the console library, kept in guest memory. On a game thread the queue is
// changed directly; any other host thread posts the message to one external queue, from which
// game threads deliver it the next time they send or receive (or while the idle thread waits).
#include <atomic>
#include <cstdint>

namespace zentil {

// The source of a message posted from a host thread; it selects whether a message that finds
// its queue full is kept for a later attempt or dropped.
enum class MessageKind : uint8_t {
    Timer = 0, // a guest timer fired
    SP = 1,    // an RSP task ended
    SI = 2,    // a controller read was started
    AI = 3,    // an audio tick
    VI = 4,    // a retrace
    PI = 5,    // a cartridge transfer ended
    DP = 6,    // the renderer ran a graphics task
};

// Whether a message of each kind is kept when its queue is full.
struct MessageRequeueFlags {
    bool timer = false;
    bool sp = false;
    bool si = false;
    bool ai = false;
    bool vi = false;
    bool pi = false;
    bool dp = false;
};

// flag 1 blocks while the queue is full (send, jam) or empty (receive); 0 success, -1 failure.
int32_t send_message(uint8_t* rdram, uint32_t mq, uint32_t msg, int32_t flag);
int32_t jam_message(uint8_t* rdram, uint32_t mq, uint32_t msg, int32_t flag);
// msg_out is the guest address of a u32 for the message, or 0 to discard it.
int32_t recv_message(uint8_t* rdram, uint32_t mq, uint32_t msg_out, int32_t flag);

// The direct operations on guest memory (game threads only).
bool mq_push(uint8_t* rdram, uint32_t mq, uint32_t msg, bool jam, bool block);
bool mq_pop(uint8_t* rdram, uint32_t mq, uint32_t msg_out, bool block);

// Callable from any host thread. Messages that share a one_kept flag have at most one of them
// kept for a full queue; the flag is the posters' and lives as long as the process.
void enqueue_external_message(uint32_t mq, uint32_t msg, bool jam, MessageKind kind,
                              std::atomic<bool>* one_kept = nullptr);
// Game threads only: deliver every message posted so far, without waiting.
void dequeue_external_messages(uint8_t* rdram);
// Game threads only: block until one posted message has been taken and delivered.
void wait_for_external_message(uint8_t* rdram);

void set_message_requeue_flags(const MessageRequeueFlags& flags);

} // namespace zentil
