#pragma once
// The RSP task runner: runs non-graphics RSP tasks through the game's translated microcode.
#include <cstdint>

struct OSTask;

namespace vesk {

// A translated RSP microcode: returns its exit reason, 1 for a normal end.
using RspUcodeFunc = int32_t(uint8_t* rdram, uint32_t ucode_address);

struct RspCallbacks {
    // The microcode that runs a task, or null when there is none.
    RspUcodeFunc* (*get_rsp_microcode)(const OSTask* task) = nullptr;
};

namespace rsp {

// The RSP's data memory, in the host word layout of guest memory; the task record lies at 0xFC0.
extern uint8_t dmem[4096];
// The tables of the RSP's reciprocal and reciprocal-square-root instructions.
extern uint16_t reciprocals[512];
extern uint16_t inverse_square_roots[512];

void constants_init();
// task is the task record, in the host word layout of guest memory.
bool run_task(uint8_t* rdram, const OSTask* task);
void set_microcode_callback(RspUcodeFunc* (*get_rsp_microcode)(const OSTask* task));

} // namespace rsp
} // namespace vesk
