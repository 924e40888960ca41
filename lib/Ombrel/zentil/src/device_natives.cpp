/*
 * Bridges the game's calls for controllers, the rumble motor, audio output, signal processor tasks
 * and display processor status to the host runtime. The wrappers read guest argument words by
 * index where they need them, hand them on and put a result, where the call has one, in the return
 * register. Only the display status is kept here, as an atomic word; the rest lives behind the
 * zentil functions.
 */
#include "vesk/calling_convention.h"
#include "zentil/audio.h"
#include "zentil/input.h"
#include "zentil/natives.h"
#include "zentil/rsp_tasks.h"

#include <atomic>

using namespace vesk;

namespace {

// The display processor's status: bit 0x1 DMEM DMA, 0x2 freeze, 0x4 flush.
std::atomic<uint32_t> display_status{0x80};

} // namespace

void osContInit_vesk(uint8_t* rdram, CpuContext* ctx) {
    set_return_u32(*ctx, uint32_t(zentil::cont_init(rdram, arg_u32(rdram, *ctx, 0), arg_u32(rdram, *ctx, 1), arg_u32(rdram, *ctx, 2))));
}

void osContStartReadData_vesk(uint8_t* rdram, CpuContext* ctx) {
    set_return_u32(*ctx, uint32_t(zentil::cont_start_read_data(rdram, arg_u32(rdram, *ctx, 0))));
}

void osContGetReadData_vesk(uint8_t* rdram, CpuContext* ctx) {
    zentil::cont_get_read_data(rdram, arg_u32(rdram, *ctx, 0));
}

void osMotorInit_vesk(uint8_t* rdram, CpuContext* ctx) {
    set_return_u32(*ctx, uint32_t(zentil::motor_init(rdram, arg_u32(rdram, *ctx, 0), arg_u32(rdram, *ctx, 1), int32_t(arg_u32(rdram, *ctx, 2)))));
}

void __osMotorAccess_vesk(uint8_t* rdram, CpuContext* ctx) {
    set_return_u32(*ctx, uint32_t(zentil::motor_access(rdram, arg_u32(rdram, *ctx, 0), int32_t(arg_u32(rdram, *ctx, 1)))));
}

void osAiSetFrequency_vesk(uint8_t* rdram, CpuContext* ctx) {
    set_return_u32(*ctx, zentil::ai_set_frequency(arg_u32(rdram, *ctx, 0)));
}

void osAiSetNextBuffer_vesk(uint8_t* rdram, CpuContext* ctx) {
    zentil::ai_set_next_buffer(rdram, arg_u32(rdram, *ctx, 0), arg_u32(rdram, *ctx, 1));
    // The game is told 0 whatever the audio code did with the buffer.
    set_return_u32(*ctx, 0);
}

void osAiGetLength_vesk(uint8_t*, CpuContext* ctx) { set_return_u32(*ctx, zentil::ai_get_length()); }

// Task code is loaded by the task runner itself.
void osSpTaskLoad_vesk(uint8_t*, CpuContext*) {}

// Returns once the task is queued; the game hears of its completion through the SP event.
void osSpTaskStartGo_vesk(uint8_t* rdram, CpuContext* ctx) { zentil::submit_rsp_task(rdram, arg_u32(rdram, *ctx, 0)); }

void osDpGetStatus_vesk(uint8_t*, CpuContext* ctx) { set_return_u32(*ctx, display_status.load()); }

void osDpSetStatus_vesk(uint8_t* rdram, CpuContext* ctx) {
    uint32_t mask = arg_u32(rdram, *ctx, 0);
    uint32_t status = display_status.load();
    // Each status bit has a (clear, set) pair of request bits; one of the two alone acts.
    struct Request {
        uint32_t clear;
        uint32_t set;
        uint32_t bit;
    };
    for (Request request : {Request{0x01, 0x02, 0x1}, Request{0x04, 0x08, 0x2}, Request{0x10, 0x20, 0x4}}) {
        bool clear = mask & request.clear;
        bool set = mask & request.set;
        // Both requests or neither leave the bit alone. From 0x80, mask 0x09 clears 0x1 and sets
        // 0x2, which gives 0x82.
        if (clear != set) {
            status = set ? status | request.bit : status & ~request.bit;
        }
    }
    display_status.store(status);
}
