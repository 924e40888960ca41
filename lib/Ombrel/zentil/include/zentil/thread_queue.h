#pragma once
// Priority-ordered queues of guest threads, linked through the thread records in guest memory.
// A queue is named by the guest address of its head word, or by running_queue for the queue of
// ready threads, whose head the runtime keeps in host memory.
#include <cstdint>

namespace zentil {

constexpr uint32_t running_queue = 0xFFFFFFFF;

// Places t after every thread of higher priority and before those of equal or lower priority.
void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t t);
// Removes and returns the first thread; the queue must not be empty.
uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue);
// Unlinks t when it is in the queue; queue 0 names no queue.
bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t t);
bool thread_queue_empty(uint8_t* rdram, uint32_t queue);
uint32_t thread_queue_peek(uint8_t* rdram, uint32_t queue);

} // namespace zentil
