#include "zentil/message_queues.h"

#include "guest_record.h"
#include "threads_internal.h"
#include "vesk/exit_flag.h"
#include "zentil/os_records.h"
#include "zentil/thread_queue.h"
#include "zentil/threads.h"

#include <blockingconcurrentqueue.h>

#include <atomic>
#include <vector>

namespace zentil {

namespace {

struct QueuedMessage {
    uint32_t mq;
    uint32_t msg;
    bool jam;
    bool requeue; // kept for a later attempt when the queue is full
    // Set while a message of the same source is kept; a second one is then dropped.
    std::atomic<bool>* one_kept = nullptr;
    bool kept = false; // this is the one kept
};

// Never destroyed: host threads of guest threads may still wait on it while the process exits.
auto& external_messages = *new moodycamel::BlockingConcurrentQueue<QueuedMessage>(192);
std::atomic<uint8_t> requeue_mask{0};

bool queue_full(const OSMesgQueue* q) { return q->valid_count >= q->msg_count; }

void store_message(uint8_t* rdram, OSMesgQueue* q, uint32_t msg, bool jam) {
    int32_t slot;
    if (jam) {
        q->first = (q->first + q->msg_count - 1) % q->msg_count;
        slot = q->first;
    } else {
        slot = (q->first + q->valid_count) % q->msg_count;
    }
    *guest_record<uint32_t>(rdram, q->msg + 4 * uint32_t(slot)) = msg;
    ++q->valid_count;
}

// Makes the first thread of a waiting list ready.
void wake_first(uint8_t* rdram, uint32_t list) {
    if (!thread_queue_empty(rdram, list)) {
        schedule_running_thread(rdram, thread_queue_pop(rdram, list));
    }
}

uint32_t receivers_of(uint32_t mq) { return mq + offsetof(OSMesgQueue, receivers); }
uint32_t senders_of(uint32_t mq) { return mq + offsetof(OSMesgQueue, senders); }

// False when the queue is full and the message must be kept; it is then marked kept.
bool deliver(uint8_t* rdram, QueuedMessage& message) {
    // Events whose queue was never registered arrive for address 0: there is nothing to deliver to.
    if (message.mq == 0) {
        return true;
    }
    auto* q = guest_record<OSMesgQueue>(rdram, message.mq);
    if (queue_full(q)) {
        if (!message.requeue) {
            return true;
        }
        if (message.one_kept != nullptr && !message.kept) {
            if (message.one_kept->load(std::memory_order_relaxed)) {
                return true;
            }
            message.one_kept->store(true, std::memory_order_relaxed);
        }
        message.kept = true;
        return false;
    }
    store_message(rdram, q, message.msg, message.jam);
    wake_first(rdram, receivers_of(message.mq));
    if (message.kept && message.one_kept != nullptr) {
        message.one_kept->store(false, std::memory_order_relaxed);
    }
    return true;
}

// After the exit flag host threads post nothing more: guest memory may be gone before a game
// thread would deliver it.
void post(const QueuedMessage& message) {
    if (!vesk::is_exit_flag_set()) {
        external_messages.enqueue(message);
    }
}

// Kept messages go to the back of the external queue, in the order they were kept.
void post_again(const std::vector<QueuedMessage>& kept) {
    for (const QueuedMessage& again : kept) {
        external_messages.enqueue(again);
    }
}

int32_t push_message(uint8_t* rdram, uint32_t mq, uint32_t msg, int32_t flag, bool jam) {
    if (!is_game_thread()) {
        post({.mq = mq, .msg = msg, .jam = jam, .requeue = false});
        return 0;
    }
    dequeue_external_messages(rdram);
    bool pushed = mq_push(rdram, mq, msg, jam, flag == 1);
    check_running_queue(rdram);
    return pushed ? 0 : -1;
}

} // namespace

bool mq_push(uint8_t* rdram, uint32_t mq, uint32_t msg, bool jam, bool block) {
    auto* q = guest_record<OSMesgQueue>(rdram, mq);
    while (queue_full(q)) {
        if (!block) {
            return false;
        }
        thread_queue_insert(rdram, senders_of(mq), this_thread());
        swap_to_next_thread(rdram);
    }
    store_message(rdram, q, msg, jam);
    wake_first(rdram, receivers_of(mq));
    return true;
}

bool mq_pop(uint8_t* rdram, uint32_t mq, uint32_t msg_out, bool block) {
    auto* q = guest_record<OSMesgQueue>(rdram, mq);
    while (q->valid_count == 0) {
        if (!block) {
            return false;
        }
        thread_queue_insert(rdram, receivers_of(mq), this_thread());
        swap_to_next_thread(rdram);
    }
    if (msg_out != 0) {
        *guest_record<uint32_t>(rdram, msg_out) = *guest_record<uint32_t>(rdram, q->msg + 4 * uint32_t(q->first));
    }
    q->first = (q->first + 1) % q->msg_count;
    --q->valid_count;
    wake_first(rdram, senders_of(mq));
    return true;
}

int32_t send_message(uint8_t* rdram, uint32_t mq, uint32_t msg, int32_t flag) {
    return push_message(rdram, mq, msg, flag, false);
}

int32_t jam_message(uint8_t* rdram, uint32_t mq, uint32_t msg, int32_t flag) {
    return push_message(rdram, mq, msg, flag, true);
}

int32_t recv_message(uint8_t* rdram, uint32_t mq, uint32_t msg_out, int32_t flag) {
    dequeue_external_messages(rdram);
    bool popped = mq_pop(rdram, mq, msg_out, flag == 1);
    check_running_queue(rdram);
    return popped ? 0 : -1;
}

void enqueue_external_message(uint32_t mq, uint32_t msg, bool jam, MessageKind kind, std::atomic<bool>* one_kept) {
    bool requeue = (requeue_mask.load(std::memory_order_relaxed) >> unsigned(kind)) & 1;
    post({.mq = mq, .msg = msg, .jam = jam, .requeue = requeue, .one_kept = one_kept});
}

void dequeue_external_messages(uint8_t* rdram) {
    if (vesk::is_exit_flag_set()) {
        return;
    }
    std::vector<QueuedMessage> kept;
    QueuedMessage message;
    while (external_messages.try_dequeue(message)) {
        if (!deliver(rdram, message)) {
            kept.push_back(message);
        }
    }
    post_again(kept);
}

void wait_for_external_message(uint8_t* rdram) {
    // A kept message is posted again only once another one has been delivered: until then no
    // thread can run to make room for it, and taking it again at once would spin.
    std::vector<QueuedMessage> kept;
    QueuedMessage message;
    bool delivered = false;
    while (!delivered) {
        leave_guest_code();
        external_messages.wait_dequeue(message);
        resume_guest_code();
        if (vesk::is_exit_flag_set()) {
            return; // the boot thread; a guest thread has parked
        }
        delivered = deliver(rdram, message);
        if (!delivered) {
            kept.push_back(message);
        }
    }
    post_again(kept);
}

void set_message_requeue_flags(const MessageRequeueFlags& flags) {
    const bool bits[] = {flags.timer, flags.sp, flags.si, flags.ai, flags.vi, flags.pi, flags.dp};
    uint8_t mask = 0;
    for (unsigned k = 0; k < 7; ++k) {
        mask |= uint8_t(bits[k]) << k;
    }
    requeue_mask.store(mask, std::memory_order_relaxed);
}

} // namespace zentil
