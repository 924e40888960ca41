/*
 * Routines for translated code: the two error routines print where it failed and end the process
 * with status 1, and the third returns the game's memory size.
 */
#include "vesk/runtime_routines.h"

#include "process_exit.h"
#include "vesk/calling_convention.h"
#include "vesk/guest_memory.h"

#include <cstdio>

void switch_error(const char* function, uint32_t vram, uint32_t jump_table) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", function, vram, jump_table);
    vesk::end_process(1);
}

void do_break(uint32_t vram) {
    std::printf("Encountered break at original vram 0x%08X\n", vram);
    vesk::end_process(1);
}

void osGetMemSize_vesk(uint8_t*, CpuContext* ctx) { vesk::set_return_u32(*ctx, vesk::game_memory_size); }
