#pragma once
// The process-wide event table: per global event index, the mod callbacks it runs. Sized while
// mods load on the game start thread; only read while the game runs.
#include "vesk/cpu_context.h"
#include "vesk/mod_code.h"

#include <cstddef>
#include <cstdint>

namespace vesk::mods {

class ModManager;

// A callback or hook of one mod.
struct ModCallback {
    uint64_t mod_index = 0; // opened-mod index of the mod that registered it
    GenericFunction function;
};

// Kept entries keep their callbacks; new ones have none.
void resize_events(size_t count);
// The event index must be below the table's size.
void register_event_callback(size_t event_index, uint64_t mod_index, GenericFunction function);
// Every event's callbacks in mod order, the first mod first.
void sort_event_callbacks(const ModManager& manager);
void clear_events();

} // namespace vesk::mods

// Runs every callback of the event, each from the caller's registers, which the caller then
// gets back. An index past the table ends the process.
void vesk_trigger_event(uint8_t* rdram, CpuContext* ctx, uint32_t event_index);
