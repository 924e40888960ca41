/*
 * Bridges the game's operating system calls for threads, message queues, events, time, timers and
 * the video interface to the zentil runtime. The wrappers pick guest argument words by index, cast
 * the signed ones, call the runtime and store a result in the return register where the call has
 * one. Queue creation is done here, directly in guest memory.
 */
#include "guest_record.h"
#include "vesk/calling_convention.h"
#include "zentil/clock.h"
#include "zentil/events.h"
#include "zentil/message_queues.h"
#include "zentil/natives.h"
#include "zentil/os_records.h"
#include "zentil/threads.h"
#include "zentil/timers.h"
#include "zentil/virtual_address.h"
#include "zentil/vi.h"

using namespace vesk;

// The first four argument words travel in registers and the rest on the guest stack, so arg_u32
// takes rdram as well as the context.
void osCreateThread_vesk(uint8_t* rdram, CpuContext* ctx) {
    zentil::create_thread(rdram, arg_u32(rdram, *ctx, 0), int32_t(arg_u32(rdram, *ctx, 1)), arg_u32(rdram, *ctx, 2), arg_u32(rdram, *ctx, 3),
                          arg_u32(rdram, *ctx, 4), int32_t(arg_u32(rdram, *ctx, 5)));
}

void osStartThread_vesk(uint8_t* rdram, CpuContext* ctx) { zentil::start_thread(rdram, arg_u32(rdram, *ctx, 0)); }

void osStopThread_vesk(uint8_t* rdram, CpuContext* ctx) { zentil::stop_thread(rdram, arg_u32(rdram, *ctx, 0)); }

void osDestroyThread_vesk(uint8_t* rdram, CpuContext* ctx) {
    zentil::destroy_thread(rdram, arg_u32(rdram, *ctx, 0));
}

void osSetThreadPri_vesk(uint8_t* rdram, CpuContext* ctx) {
    zentil::set_thread_priority(rdram, arg_u32(rdram, *ctx, 0), int32_t(arg_u32(rdram, *ctx, 1)));
}

void osGetThreadPri_vesk(uint8_t* rdram, CpuContext* ctx) {
    set_return_u32(*ctx, uint32_t(zentil::get_thread_priority(rdram, arg_u32(rdram, *ctx, 0))));
}

// The buffer is argument 1 and the capacity argument 2. Calling this again on a queue in use
// forgets its messages and waiting threads.
void osCreateMesgQueue_vesk(uint8_t* rdram, CpuContext* ctx) {
    auto* q = zentil::guest_record<OSMesgQueue>(rdram, arg_u32(rdram, *ctx, 0));
    *q = OSMesgQueue{
        .receivers = 0, .senders = 0, .valid_count = 0, .first = 0, .msg_count = int32_t(arg_u32(rdram, *ctx, 2)), .msg = arg_u32(rdram, *ctx, 1)};
}

// On a game thread, flag 1 waits while the queue is full and other values return -1 at once. Host
// threads post to the external queue and get 0.
void osSendMesg_vesk(uint8_t* rdram, CpuContext* ctx) {
    set_return_u32(*ctx, uint32_t(zentil::send_message(rdram, arg_u32(rdram, *ctx, 0), arg_u32(rdram, *ctx, 1), int32_t(arg_u32(rdram, *ctx, 2)))));
}

void osJamMesg_vesk(uint8_t* rdram, CpuContext* ctx) {
    set_return_u32(*ctx, uint32_t(zentil::jam_message(rdram, arg_u32(rdram, *ctx, 0), arg_u32(rdram, *ctx, 1), int32_t(arg_u32(rdram, *ctx, 2)))));
}

// Flag 1 waits for a message and other values give -1 on an empty queue; an output address of 0
// discards the message taken.
void osRecvMesg_vesk(uint8_t* rdram, CpuContext* ctx) {
    set_return_u32(*ctx, uint32_t(zentil::recv_message(rdram, arg_u32(rdram, *ctx, 0), arg_u32(rdram, *ctx, 1), int32_t(arg_u32(rdram, *ctx, 2)))));
}

void osSetEventMesg_vesk(uint8_t* rdram, CpuContext* ctx) {
    zentil::set_event_message(rdram, arg_u32(rdram, *ctx, 0), arg_u32(rdram, *ctx, 1), arg_u32(rdram, *ctx, 2));
}

// The low 32 bits, which wrap about every 91.6 seconds at 46.875 MHz.
void osGetCount_vesk(uint8_t*, CpuContext* ctx) { set_return_u32(*ctx, uint32_t(zentil::get_count())); }

void osGetTime_vesk(uint8_t*, CpuContext* ctx) { set_return_u64(*ctx, zentil::get_time()); }

void osSetTime_vesk(uint8_t*, CpuContext* ctx) { zentil::set_time(arg_u64(*ctx, 0)); }

// The 64-bit countdown must start at an even word, so word 1 is padding. The interval is words 4
// and 5, high half first: 1 and 0 make 0x100000000.
void osSetTimer_vesk(uint8_t* rdram, CpuContext* ctx) {
    uint64_t countdown = arg_u64(*ctx, 2);
    uint64_t interval = (uint64_t(arg_u32(rdram, *ctx, 4)) << 32) | arg_u32(rdram, *ctx, 5);
    set_return_u32(*ctx, uint32_t(zentil::set_timer(rdram, arg_u32(rdram, *ctx, 0), countdown, interval, arg_u32(rdram, *ctx, 6),
                                               arg_u32(rdram, *ctx, 7))));
}

void osVirtualToPhysical_vesk(uint8_t* rdram, CpuContext* ctx) {
    set_return_u32(*ctx, zentil::virtual_to_physical(arg_u32(rdram, *ctx, 0)));
}

void osViSetEvent_vesk(uint8_t* rdram, CpuContext* ctx) {
    zentil::set_vi_event(arg_u32(rdram, *ctx, 0), arg_u32(rdram, *ctx, 1), arg_u32(rdram, *ctx, 2));
}

void osViSetMode_vesk(uint8_t* rdram, CpuContext* ctx) { zentil::vi_set_mode(rdram, arg_u32(rdram, *ctx, 0)); }

void osViSwapBuffer_vesk(uint8_t* rdram, CpuContext* ctx) { zentil::vi_swap_buffer(arg_u32(rdram, *ctx, 0)); }

// The low byte alone is passed on, so 0x100 counts as 0.
void osViBlack_vesk(uint8_t* rdram, CpuContext* ctx) { zentil::vi_black(uint8_t(arg_u32(rdram, *ctx, 0))); }

void osViSetSpecialFeatures_vesk(uint8_t* rdram, CpuContext* ctx) {
    zentil::vi_set_special_features(arg_u32(rdram, *ctx, 0));
}

void osViGetCurrentFramebuffer_vesk(uint8_t*, CpuContext* ctx) {
    set_return_u32(*ctx, zentil::vi_get_current_framebuffer());
}

void osViGetNextFramebuffer_vesk(uint8_t*, CpuContext* ctx) {
    set_return_u32(*ctx, zentil::vi_get_next_framebuffer());
}

// The video-interface thread takes the place of the manager.
void osCreateViManager_vesk(uint8_t*, CpuContext*) {}

// The scale is fixed by the renderer.
void osViSetYScale_vesk(uint8_t*, CpuContext*) {}
