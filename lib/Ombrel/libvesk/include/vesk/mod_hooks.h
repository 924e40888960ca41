#pragma once
// The process-wide hook slot table: per hook slot (one hooked function entry or return), the
// mod hooks it runs. Sized while mods load on the game start thread; only read while the game
// runs.
#include "vesk/cpu_context.h"
#include "vesk/mod_events.h"

#include <cstddef>
#include <cstdint>

namespace vesk::mods {

// New slots have no hooks.
void resize_hook_slots(size_t count);
void clear_hooks();

} // namespace vesk::mods

// Runs every hook of the slot, each from the caller's registers, which the caller then gets
// back; the calling thread's saved contexts hold them meanwhile. A slot past the table ends
// the process.
void run_hook(uint8_t* rdram, CpuContext* ctx, size_t hook_slot);
