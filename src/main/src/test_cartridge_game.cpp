// The test cartridge as the program's game: its guest OS program boots in place of the
// cartridge code, so the whole program runs end to end without the real game.
#include "veskiled/game_list.h"

#include "test_cartridge/cartridge.h"
#include "test_cartridge/native_call.h"
#include "test_cartridge/os_program.h"
#include "tolvo/gbi.h"
#include "tolvo/gbi_database.h"
#include "zentil/os_records.h"

#include <mutex>
#include <xxhash.h>

namespace {

namespace layout = test_cartridge::layout;

// The renderer knows the cartridge's graphics microcode by the digests of its two segments as
// the game start placed them in RDRAM.
void register_graphics_microcode(const uint8_t* rdram) {
    static const Tolvo::GBIDescriptor microcode{"Veskiled test cartridge F3DEX2", uint32_t(Tolvo::GBIFamily::F3DEX2), 0, 0, 0};
    static std::once_flag registered;
    std::call_once(registered, [rdram] {
        Tolvo::addGBIDatabaseEntry(Tolvo::gbiTextDatabase(),
                                   {layout::gfx_ucode_text_size,
                                    XXH3_64bits(rdram + layout::gfx_ucode_text_address, layout::gfx_ucode_text_size),
                                    {&microcode}});
        Tolvo::addGBIDatabaseEntry(Tolvo::gbiDataDatabase(),
                                   {layout::gfx_ucode_data_size,
                                    XXH3_64bits(rdram + layout::gfx_ucode_data_address, layout::gfx_ucode_data_size),
                                    {&microcode}});
    });
}

// Once the code sections are mapped at boot: the guest OS program's thread entries.
void enter_os_program(uint8_t*, CpuContext*) { test_cartridge::os_program::register_functions(); }

// The cartridge's boot code as it starts: on a stack of its own, before any graphics task.
void boot(uint8_t* rdram, CpuContext* ctx) {
    register_graphics_microcode(rdram);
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
