#pragma once
// Natives that replace the console library's routines and its compiler's 64-bit helpers in the
// translated program. Each takes the translated-function signature and moves its arguments and
// results through the register context.
#include <cstdint>

struct CpuContext;

#define ZENTIL_NATIVE(name) void name(uint8_t* rdram, CpuContext* ctx)

// 64-bit arithmetic helpers.
ZENTIL_NATIVE(__ull_div_vesk);
ZENTIL_NATIVE(__ll_div_vesk);
ZENTIL_NATIVE(__ll_mul_vesk);
ZENTIL_NATIVE(__ull_rem_vesk);
ZENTIL_NATIVE(__ull_to_d_vesk);
ZENTIL_NATIVE(__ull_to_f_vesk);
ZENTIL_NATIVE(__f_to_ll_vesk);

// Threads.
ZENTIL_NATIVE(osCreateThread_vesk);
ZENTIL_NATIVE(osStartThread_vesk);
ZENTIL_NATIVE(osStopThread_vesk);
ZENTIL_NATIVE(osDestroyThread_vesk);
ZENTIL_NATIVE(osSetThreadPri_vesk);
ZENTIL_NATIVE(osGetThreadPri_vesk);

// Message queues and events.
ZENTIL_NATIVE(osCreateMesgQueue_vesk);
ZENTIL_NATIVE(osSendMesg_vesk);
ZENTIL_NATIVE(osJamMesg_vesk);
ZENTIL_NATIVE(osRecvMesg_vesk);
ZENTIL_NATIVE(osSetEventMesg_vesk);

// Video interface.
ZENTIL_NATIVE(osViSetEvent_vesk);
ZENTIL_NATIVE(osViSetMode_vesk);
ZENTIL_NATIVE(osViSwapBuffer_vesk);
ZENTIL_NATIVE(osViBlack_vesk);
ZENTIL_NATIVE(osViSetSpecialFeatures_vesk);
ZENTIL_NATIVE(osViGetCurrentFramebuffer_vesk);
ZENTIL_NATIVE(osViGetNextFramebuffer_vesk);
ZENTIL_NATIVE(osCreateViManager_vesk);
ZENTIL_NATIVE(osViSetYScale_vesk);

// Clock and timers.
ZENTIL_NATIVE(osGetCount_vesk);
ZENTIL_NATIVE(osGetTime_vesk);
ZENTIL_NATIVE(osSetTime_vesk);
ZENTIL_NATIVE(osSetTimer_vesk);

ZENTIL_NATIVE(osVirtualToPhysical_vesk);

// Controllers and rumble.
ZENTIL_NATIVE(osContInit_vesk);
ZENTIL_NATIVE(osContStartReadData_vesk);
ZENTIL_NATIVE(osContGetReadData_vesk);
ZENTIL_NATIVE(osMotorInit_vesk);
ZENTIL_NATIVE(__osMotorAccess_vesk);

// Audio.
ZENTIL_NATIVE(osAiSetFrequency_vesk);
ZENTIL_NATIVE(osAiSetNextBuffer_vesk);
ZENTIL_NATIVE(osAiGetLength_vesk);

// RSP and display processor.
ZENTIL_NATIVE(osSpTaskLoad_vesk);
ZENTIL_NATIVE(osSpTaskStartGo_vesk);
ZENTIL_NATIVE(osDpGetStatus_vesk);
ZENTIL_NATIVE(osDpSetStatus_vesk);

#undef ZENTIL_NATIVE
