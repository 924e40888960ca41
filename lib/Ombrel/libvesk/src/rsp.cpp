/*
 * Runs an RSP task by asking the registered callback for its microcode function, filling dmem with
 * the task's data and record, and calling that function. The callback must be set first, or
 * run_task fails. Tasks share the one dmem array, and constants_init fills the two lookup tables.
 */
#include "vesk/rsp.h"

#include "vesk/guest_memory.h"
#include "zentil/os_records.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vesk::rsp {

alignas(16) uint8_t dmem[4096];
uint16_t reciprocals[512];
uint16_t inverse_square_roots[512];

namespace {

std::atomic<RspUcodeFunc* (*)(const OSTask*)> microcode_callback{nullptr};

constexpr uint32_t task_offset = 0xFC0;
constexpr uint32_t ucode_data_size = 0xF80;

uint16_t inverse_square_root(uint32_t i) {
    constexpr uint64_t limit = uint64_t(1) << 44;
    uint64_t a = (i | 0x200) >> (i & 1);
    // The smallest b from 0x20000 up with a * (b + 1)^2 >= 2^44; start just below it.
    auto estimate = uint64_t(std::sqrt(double(limit) / double(a)));
    uint64_t b = std::max<uint64_t>(0x20000, estimate > 2 ? estimate - 2 : 0);
    while (a * (b + 1) * (b + 1) < limit) {
        ++b;
    }
    // Halving b leaves 17 bits, and the cast drops the top one, which is set for each index. For i
    // = 0, a is 512 and b ends at 185363, so 0x16A09 is stored as 0x6A09.
    return uint16_t(b >> 1);
}

} // namespace

void constants_init() {
    // The formula would give 0x20000 here, which the cast would cut to 0.
    reciprocals[0] = 0xFFFF;
    for (uint32_t i = 1; i < 512; ++i) {
        reciprocals[i] = uint16_t((((uint64_t(1) << 34) / (i + 512)) + 1) >> 8);
    }
    for (uint32_t i = 0; i < 512; ++i) {
        inverse_square_roots[i] = inverse_square_root(i);
    }
}

bool run_task(uint8_t* rdram, const OSTask* task) {
    auto callback = microcode_callback.load();
    RspUcodeFunc* microcode = callback != nullptr ? callback(task) : nullptr;
    if (microcode == nullptr) {
        std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", task->type);
        return false;
    }
    // Both sides use the host word layout, so whole words copy the bytes to the same places.
    std::memcpy(dmem + task_offset, task, sizeof(OSTask));
    // The mask makes an 8-byte aligned offset: 0x80123456 is read from 0x80123450. The copy ends
    // at 0xF80, below the task record.
    std::memcpy(dmem, guest_pointer(rdram, 0x80000000 + (task->ucode_data & 0xFFFFF8)), ucode_data_size);
    int32_t exit_reason = microcode(rdram, task->ucode);
    if (exit_reason == 1) {
        return true;
    }
    std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", task->type, exit_reason);
    return false;
}

void set_microcode_callback(RspUcodeFunc* (*get_rsp_microcode)(const OSTask* task)) {
    microcode_callback = get_rsp_microcode;
}

} // namespace vesk::rsp
