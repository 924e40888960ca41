#pragma once
// Console-library records as they lie in guest memory. Guest memory holds 32-bit words in
// host order, so a record's word fields map to host words at the same offsets; a halfword
// field sits at its guest offset XOR 2. Only the fields the runtime touches are named; the
// rest of each record belongs to translated code.
#include <cstddef>
#include <cstdint>

// The leading part of a guest thread record.
struct OSThread {
    uint32_t next;              // 0x00 next thread in the queue this one is in, 0 at the end
    int32_t priority;           // 0x04 larger runs first
    uint32_t queue;             // 0x08 head word of the queue it is in, 0xFFFFFFFF running, 0 none
    uint32_t unused_0c;         // 0x0C
    uint16_t unused_12;         // 0x10 in host order: the guest halfword at 0x12
    uint16_t started;           // 0x12 in host order: the guest halfword at 0x10
    int32_t id;                 // 0x14
    uint32_t unused_18[2];      // 0x18
    uint32_t host_context_low;  // 0x20 the host thread's context pointer, low half first
    uint32_t host_context_high; // 0x24
    uint32_t stack_pointer;     // 0x28 initial guest stack pointer
};
static_assert(offsetof(OSThread, started) == (0x10 ^ 2));
static_assert(offsetof(OSThread, host_context_low) == 0x20);
static_assert(offsetof(OSThread, stack_pointer) == 0x28);

struct OSMesgQueue {
    uint32_t receivers;  // 0x00 threads waiting for a message
    uint32_t senders;    // 0x04 threads waiting for room
    int32_t valid_count; // 0x08 messages held
    int32_t first;       // 0x0C index of the oldest message
    int32_t msg_count;   // 0x10 capacity of the ring
    uint32_t msg;        // 0x14 guest address of the ring of u32 messages
};
static_assert(sizeof(OSMesgQueue) == 0x18);

// The timer record. The two 64-bit fields are the runtime's own: each is one host 64-bit
// value (low half in the lower word), read and written only through the accessors below.
struct OSTimer {
    uint32_t next;          // 0x00
    uint32_t prev;          // 0x04
    uint32_t interval[2];   // 0x08 period in Count ticks, 0 = one-shot
    uint32_t due_count[2];  // 0x10 Count at which the timer fires next
    uint32_t mq;            // 0x18
    uint32_t msg;           // 0x1C
};
static_assert(offsetof(OSTimer, mq) == 0x18);

// The 64-byte RSP task record.
struct OSTask {
    uint32_t type;             // 0x00 1 = graphics task
    uint32_t flags;            // 0x04
    uint32_t ucode_boot;       // 0x08
    uint32_t ucode_boot_size;  // 0x0C
    uint32_t ucode;            // 0x10
    uint32_t ucode_size;       // 0x14
    uint32_t ucode_data;       // 0x18
    uint32_t ucode_data_size;  // 0x1C
    uint32_t dram_stack;       // 0x20
    uint32_t dram_stack_size;  // 0x24
    uint32_t output_buff;      // 0x28
    uint32_t output_buff_size; // 0x2C
    uint32_t data_ptr;         // 0x30
    uint32_t data_size;        // 0x34
    uint32_t yield_data_ptr;   // 0x38
    uint32_t yield_data_size;  // 0x3C
};
static_assert(sizeof(OSTask) == 64);

namespace zentil {

inline uint64_t read_u64_field(const uint32_t (&field)[2]) {
    return uint64_t(field[0]) | (uint64_t(field[1]) << 32);
}
inline void write_u64_field(uint32_t (&field)[2], uint64_t value) {
    field[0] = uint32_t(value);
    field[1] = uint32_t(value >> 32);
}

} // namespace zentil
