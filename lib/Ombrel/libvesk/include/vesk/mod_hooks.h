#pragma once
// The process-wide hook slot table: per hook slot (one hooked function entry or return), the
// mod hooks it runs. Sized while mods load on the game start thread; only read while the game
// runs.
#include "vesk/cpu_context.h"
#include "vesk/mod_events.h"

#include <cstddef>
#include <cstdint>

namespace vesk::mods {

// New slots have no hooks and run at a function's entry.
void resize_hook_slots(size_t count);
// The slot must exist. at_return set: the slot runs before the hooked function returns.
void set_hook_slot_order(size_t slot, bool at_return);
void add_hook(size_t slot, uint64_t mod_index, GenericFunction function);
// Every slot's hooks in mod order: the first mod first at entry and last at return, so hooks
// of one function nest.
void sort_hooks(const ModManager& manager);
void clear_hooks();

// The calling thread's saved contexts begin with one all-zero entry; runs on the thread's first
// use of them.
void init_hook_context_stack();
// The context the innermost hook run in progress on this thread was entered with; all zero
// on a thread that runs none.
const CpuContext& current_hook_context();

} // namespace vesk::mods

// Runs every hook of the slot, each from the caller's registers, which the caller then gets
// back; the calling thread's saved contexts hold them meanwhile. A slot past the table ends
// the process.
void run_hook(uint8_t* rdram, CpuContext* ctx, size_t hook_slot);
