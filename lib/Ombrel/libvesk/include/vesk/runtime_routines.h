#pragma once
// Routines that translated code calls by name besides the function lookup.
#include "vesk/cpu_context.h"

// A jump-table index outside its table: prints and ends the process with status 1.
[[noreturn]] void switch_error(const char* function, uint32_t vram, uint32_t jump_table);
// A MIPS break instruction: prints and ends the process with status 1.
[[noreturn]] void do_break(uint32_t vram);

// Native of the console routine: v0 = the game's memory size (8 MiB).
void osGetMemSize_vesk(uint8_t* rdram, CpuContext* ctx);
