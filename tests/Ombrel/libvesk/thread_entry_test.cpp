/*
 * Starts a registered game, runs one guest function through the thread entry and checks what that
 * function found in its registers. The body receives its context from the runtime, so it copies
 * the values into the shared record, which the test reads after the call. The game is registered
 * and started before the entry runs, because its callback must mark a register ahead of the body.
 */
#include "test_cartridge/cartridge.h"
#include "vesk/current_game.h"
#include "vesk/game_registry.h"
#include "vesk/mod_facade.h"
#include "vesk/overlays.h"
#include "vesk/thread_entry.h"

#include <gtest/gtest.h>

namespace {

struct Seen {
    uint64_t sp = 0, a0 = 0, s0 = 0;
    bool fr0_mode = false;
    int calls = 0;
} seen;

// The game's thread-start callback leaves a mark the body can see.
void on_thread_start(uint8_t*, CpuContext* ctx) { ctx->gpr[16] = 0x5EED; }

void thread_body(uint8_t*, CpuContext* ctx) {
    seen.sp = ctx->gpr[vesk::r_sp];
    seen.a0 = ctx->gpr[vesk::r_a0];
    seen.s0 = ctx->gpr[16];
    // With FR = 0 an odd register is the upper word of the even slot before it, hence the base 4
    // bytes in.
    seen.fr0_mode = ctx->odd_fpr_base == reinterpret_cast<uint8_t*>(ctx->fpr) + 4 && ctx->status == 0 && ctx->fr_mode == 0;
    ++seen.calls;
}

TEST(ThreadEntry, BodyRunsInAFreshContextAfterTheGamesCallback) {
    GameEntry game = test_cartridge::game_entry();
    game.game_id = "veskiled.test.threads";
    game.mod_game_id.clear();
    game.thread_create_callback = on_thread_start;
    vesk::register_game(game);
    vesk::start_game(game.game_id, "hard_mode");
    EXPECT_TRUE(vesk::is_game_started());
    EXPECT_EQ(vesk::get_current_game_id(), game.game_id);
    EXPECT_EQ(vesk::mods::get_latest_game_mode(), "hard_mode");

    test_cartridge::GuestMemory memory;
    test_cartridge::register_code();
    vesk::overlays::init_overlays();
    vesk::overlays::add_loaded_function(0x80123450, thread_body);
    vesk::run_thread_entry(memory.rdram(), 0x80123450, int32_t(0x80400000), int32_t(0x80001234));
    EXPECT_EQ(seen.calls, 1);
    // 0x80400000 is negative as an int32_t, so the 64-bit register holds its sign extension.
    EXPECT_EQ(seen.sp, 0xFFFFFFFF80400000ull);
    EXPECT_EQ(seen.a0, 0xFFFFFFFF80001234ull);
    EXPECT_EQ(seen.s0, 0x5EEDu);
    EXPECT_TRUE(seen.fr0_mode);
}

} // namespace
