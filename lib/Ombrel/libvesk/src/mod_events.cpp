/*
 * Holds the mod callbacks of each event and runs them when the event is triggered. resize_events
 * must come before registration, which indexes the table unchecked, and sort_event_callbacks after
 * it, so that callbacks run in mod order. The table is shared by these functions without a lock.
 */
#include "vesk/mod_events.h"

#include "vesk/mods.h"
#include "zentil/error_handling.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vesk::mods {
namespace {

std::vector<std::vector<ModCallback>> event_table;

} // namespace

void resize_events(size_t count) { event_table.resize(count); }

void register_event_callback(size_t event_index, uint64_t mod_index, GenericFunction function) {
    event_table[event_index].push_back({mod_index, function});
}

void sort_event_callbacks(const ModManager& manager) {
    for (std::vector<ModCallback>& callbacks : event_table) {
        std::sort(callbacks.begin(), callbacks.end(), [&](const ModCallback& a, const ModCallback& b) {
            return manager.get_mod_order_position(a.mod_index) < manager.get_mod_order_position(b.mod_index);
        });
    }
}

void clear_events() { event_table.clear(); }

} // namespace vesk::mods

void vesk_trigger_event(uint8_t* rdram, CpuContext* ctx, uint32_t event_index) {
    using vesk::mods::event_table;
    if (event_index >= event_table.size()) {
        std::printf("Event %u triggered, but only %zu events have been registered!\n", event_index, event_table.size());
        std::fflush(stdout);
        zentil::error_handling::message_box("Encountered an error with loaded mods: event index out of bounds");
        zentil::error_handling::quick_exit("lib/Ombrel/libvesk/src/mod_events", __LINE__, "vesk_trigger_event", 1);
    }
    // Each callback starts with the registers the event was triggered with, and the caller gets
    // them back too. What a callback writes to rdram stays.
    const CpuContext saved = *ctx;
    for (const vesk::mods::ModCallback& callback : event_table[event_index]) {
        std::get<TranslatedFunction*>(callback.function)(rdram, ctx);
        *ctx = saved;
    }
}
