/*
 * Holds the table of hook slots and runs the callbacks of a slot when run_hook is called with its
 * number. The table is sized first, then filled by set_hook_slot_order and add_hook, and
 * sort_hooks has to follow once both are done. Each thread keeps its own stack of saved contexts,
 * which lets hook runs nest and lets current_hook_context see the state the innermost run began
 * with.
 */
#include "vesk/mod_hooks.h"

#include "vesk/mods.h"
#include "zentil/error_handling.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vesk::mods {
namespace {

struct HookSlot {
    std::vector<ModCallback> hooks;
    bool at_return = false;
};

std::vector<HookSlot> hook_slots;

// Per thread: an all-zero bottom entry, then the contexts of the hook runs in progress,
// innermost last. Keeps its capacity.
struct HookContextStack {
    HookContextStack() { init_hook_context_stack(); }
    std::vector<CpuContext> entries;
};
thread_local HookContextStack hook_contexts;

} // namespace

void resize_hook_slots(size_t count) { hook_slots.resize(count); }

void set_hook_slot_order(size_t slot, bool at_return) { hook_slots[slot].at_return = at_return; }

// Only appends. The slot must be below the count given to resize_hook_slots, as the index is not
// checked.
void add_hook(size_t slot, uint64_t mod_index, GenericFunction function) {
    hook_slots[slot].hooks.push_back({mod_index, function});
}

void sort_hooks(const ModManager& manager) {
    for (HookSlot& slot : hook_slots) {
        // Mods at positions 0, 1 and 2 run in that order in an entry slot and as 2, 1, 0 in a
        // return slot, so their hooks nest around the function.
        std::sort(slot.hooks.begin(), slot.hooks.end(), [&](const ModCallback& a, const ModCallback& b) {
            const size_t first = manager.get_mod_order_position(a.mod_index);
            const size_t second = manager.get_mod_order_position(b.mod_index);
            return slot.at_return ? first > second : first < second;
        });
    }
}

void clear_hooks() { hook_slots.clear(); }

void init_hook_context_stack() {
    std::vector<CpuContext>& entries = hook_contexts.entries;
    entries.clear();
    entries.push_back(CpuContext{});
}

// Outside a hook run this is the zero entry at the bottom, so back() has an element to return.
const CpuContext& current_hook_context() { return hook_contexts.entries.back(); }

} // namespace vesk::mods

void run_hook(uint8_t* rdram, CpuContext* ctx, size_t hook_slot) {
    using vesk::mods::hook_slots;
    if (hook_slot >= hook_slots.size()) {
        std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n", hook_slot,
                    hook_slots.size());
        std::fflush(stdout);
        zentil::error_handling::message_box("Encountered an error with loaded mods: hook slot out of bounds");
        zentil::error_handling::quick_exit("lib/Ombrel/libvesk/src/mod_hooks", __LINE__, "run_hook", 1);
    }
    std::vector<CpuContext>& saved = vesk::mods::hook_contexts.entries;
    saved.push_back(*ctx);
    // The context is restored after each hook, so register changes reach neither the next hook nor
    // the caller. The copy is read through saved.back() each time because a nested run may grow
    // the vector and move its entries.
    for (const vesk::mods::ModCallback& hook : hook_slots[hook_slot].hooks) {
        std::get<TranslatedFunction*>(hook.function)(rdram, ctx);
        *ctx = saved.back();
    }
    saved.pop_back();
}
