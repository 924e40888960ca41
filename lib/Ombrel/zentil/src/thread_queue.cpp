/*
 * Keeps guest threads in singly linked lists, highest priority first, chained through the next
 * fields of their own records, with 0 as the end. A queue is named by the guest address of its
 * head word, except running_queue, whose head is a host variable.
 */
#include "zentil/thread_queue.h"

#include "threads_internal.h"

#include <atomic>
#include <cstdio>

namespace zentil {

namespace {

uint32_t running_queue_head = 0;
std::atomic<bool> repeated_insert_reported{false};

uint32_t* queue_head(uint8_t* rdram, uint32_t queue) {
    if (queue == running_queue) {
        return &running_queue_head;
    }
    return guest_record<uint32_t>(rdram, queue);
}

} // namespace

void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t t) {
    uint32_t* head = queue_head(rdram, queue);
    OSThread* thread = thread_record(rdram, t);
    // Looks for the thread before linking it, since linking a record twice would make the list
    // loop. The thread keeps its old place, and only the first such insert in the process is
    // reported.
    for (uint32_t cursor = *head; cursor != 0; cursor = thread_record(rdram, cursor)->next) {
        if (cursor == t) {
            if (!repeated_insert_reported.exchange(true)) {
                std::fprintf(stderr, "zentil: thread %d was put in a queue it was in already\n", thread->id);
            }
            return;
        }
    }
    uint32_t* link = head;
    while (*link != 0) {
        OSThread* current = thread_record(rdram, *link);
        // A new thread goes ahead of those with equal priority: 5 put into 10, 5 lands between
        // them.
        if (current->priority <= thread->priority) {
            break;
        }
        link = &current->next;
    }
    thread->next = *link;
    thread->queue = queue;
    *link = t;
}

// The queue must not be empty; hand_over and check_running_queue test that first.
uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue) {
    uint32_t* head = queue_head(rdram, queue);
    uint32_t t = *head;
    OSThread* thread = thread_record(rdram, t);
    *head = thread->next;
    thread->queue = 0;
    return t;
}

bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t t) {
    if (queue == 0) {
        return false;
    }
    uint32_t* link = queue_head(rdram, queue);
    while (*link != 0) {
        OSThread* current = thread_record(rdram, *link);
        if (*link == t) {
            *link = current->next;
            current->next = 0;
            return true;
        }
        link = &current->next;
    }
    return false;
}

bool thread_queue_empty(uint8_t* rdram, uint32_t queue) { return *queue_head(rdram, queue) == 0; }

uint32_t thread_queue_peek(uint8_t* rdram, uint32_t queue) { return *queue_head(rdram, queue); }

} // namespace zentil
