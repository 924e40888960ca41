#include "vesk/mod_hooks.h"

#include "zentil/error_handling.h"

#include <cstdio>
#include <vector>

namespace vesk::mods {
namespace {

std::vector<std::vector<ModCallback>> hook_slots;
// The contexts of the hook runs in progress on this thread, innermost last; keeps its capacity.
thread_local std::vector<CpuContext> hook_contexts;

} // namespace

void resize_hook_slots(size_t count) { hook_slots.resize(count); }

void clear_hooks() { hook_slots.clear(); }

} // namespace vesk::mods

void run_hook(uint8_t* rdram, CpuContext* ctx, size_t hook_slot) {
    using vesk::mods::hook_slots;
    using vesk::mods::hook_contexts;
    if (hook_slot >= hook_slots.size()) {
        std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n", hook_slot,
                    hook_slots.size());
        std::fflush(stdout);
        zentil::error_handling::message_box("Encountered an error with loaded mods: hook slot out of bounds");
        zentil::error_handling::quick_exit("lib/Ombrel/libvesk/src/mod_hooks", __LINE__, "run_hook", 1);
    }
    hook_contexts.push_back(*ctx);
    for (const vesk::mods::ModCallback& hook : hook_slots[hook_slot]) {
        std::get<TranslatedFunction*>(hook.function)(rdram, ctx);
        *ctx = hook_contexts.back();
    }
    hook_contexts.pop_back();
}
