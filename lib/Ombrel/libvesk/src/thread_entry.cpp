/*
 * Runs a guest thread's entry function on a fresh register context holding its stack pointer and
 * argument; the game's callback, if there is one, gets that context first.
 */
#include "vesk/thread_entry.h"

#include "vesk/cpu_context.h"
#include "vesk/current_game.h"
#include "vesk/game_registry.h"
#include "vesk/overlays.h"

namespace vesk {

void run_thread_entry(uint8_t* rdram, uint32_t entry, int64_t sp, int64_t arg) {
    CpuContext ctx;
    reset_context(ctx);
    ctx.gpr[r_sp] = static_cast<uint64_t>(sp);
    ctx.gpr[r_a0] = static_cast<uint64_t>(arg);
    const GameEntry* game = find_game(get_current_game_id());
    if (game != nullptr && game->thread_create_callback != nullptr) game->thread_create_callback(rdram, &ctx);
    get_function(entry)(rdram, &ctx);
}

} // namespace vesk
