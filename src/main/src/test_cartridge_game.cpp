// The test cartridge as the program's game: its guest OS program boots in place of the
// cartridge code, so the whole program runs end to end without the real game.
#include "veskiled/game_list.h"

#include "test_cartridge/cartridge.h"
#include "test_cartridge/graphics_microcode.h"
#include "test_cartridge/native_call.h"
#include "test_cartridge/os_program.h"
#include "zentil/os_records.h"

namespace {

// Once the code sections are mapped at boot: the guest OS program's thread entries.
void enter_os_program(uint8_t*, CpuContext*) { test_cartridge::os_program::register_functions(); }

// The cartridge's boot code as it starts: on a stack of its own, before any graphics task.
void boot(uint8_t* rdram, CpuContext* ctx) {
    test_cartridge::register_graphics_microcode(rdram);
    ctx->gpr[vesk::r_sp] = vesk::sign_extend(test_cartridge::test_stack_top);
    test_cartridge::os_program::boot(rdram, ctx);
}

} // namespace

const std::vector<GameEntry>& game_entries() {
    static const std::vector<GameEntry> entries = [] {
        GameEntry game = test_cartridge::game_entry();
        game.entrypoint = boot;
        game.on_init_callback = enter_os_program;
        return std::vector<GameEntry>{game};
    }();
    return entries;
}

// The cartridge registers its sections and its patch section together.
void register_game_sections() { test_cartridge::register_code(); }
void register_game_patches() {}

vesk::RspUcodeFunc* game_audio_microcode() {
    OSTask audio_task{};
    audio_task.type = 2;
    return test_cartridge::os_program::rsp_microcode(&audio_task);
}
