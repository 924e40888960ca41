// The real game's registration, over generated code of the same shape.
#include "veskiled/game_list.h"
#include "veskiled/game_natives.h"
#include "veskiled/patch_functions.h"

#include "vesk/overlays.h"
#include "vesk/pi.h"
#include "zentil/natives.h"

#include <gtest/gtest.h>

namespace {

TEST(HalvexRegistrationTest, TheGamesRecord) {
    ASSERT_EQ(game_entries().size(), 1u);
    const GameEntry& game = game_entries().front();
    EXPECT_EQ(game.internal_name, "HALVEX");
    EXPECT_EQ(game.display_name, "Halvex");
    EXPECT_EQ(game.game_id, "halvex.n64.us.1.0");
    EXPECT_EQ(game.mod_game_id, "halvex");
    EXPECT_EQ(game.save_type, vesk::SaveType::Sram32K);
    EXPECT_TRUE(game.reserved_flag);
    EXPECT_EQ(game.entrypoint_address, 0xFFFFFFFF80067000ull);
    EXPECT_EQ(game.rom_hash, 0x0123456789ABCDEFull);
    EXPECT_EQ(game.thumbnail_bytes.size(), 8u);
    EXPECT_EQ(game.rom_view_callback, nullptr);
    EXPECT_EQ(game.on_init_callback, nullptr);
}

TEST(HalvexRegistrationTest, PatchFunctionsExportsAndSymbols) {
    register_game_sections();
    register_game_patches();
    // The fixed-address exports the patch code jumps to.
    using vesk::overlays::get_base_function;
    EXPECT_EQ(get_base_function(0xFFFE, load_overlays_export_address), load_overlays_export);
    EXPECT_EQ(get_base_function(0xFFFE, 0x8F000004), osRecvMesg_vesk);
    EXPECT_EQ(get_base_function(0xFFFE, 0x8F000008), osEPiStartDma_vesk);
    EXPECT_EQ(get_base_function(0xFFFE, get_aspect_ratio_export_address), get_aspect_ratio_export);
    EXPECT_EQ(get_base_function(0xFFFE, 0x8F000014), nullptr);
    // Mods find neither patch functions nor events by name.
    EXPECT_EQ(vesk::overlays::get_base_export("begin_frame_display_list"), nullptr);
    EXPECT_EQ(vesk::overlays::num_base_events(), 0u);
    EXPECT_EQ(vesk::overlays::get_patch_binary().size(), 0x2DD4u);

    // A game starts: the replaced function and its patch address both reach the patch function.
    vesk::overlays::init_overlays();
    vesk::overlays::load_overlays(0x1000, 0x80067000, 0x100000);
    EXPECT_EQ(get_function(0x80067BA8), begin_frame_display_list);
    EXPECT_EQ(get_function(0x80801000), begin_frame_display_list);
    EXPECT_EQ(get_function(0x808035E8), draw_frame_by_mode);
}

} // namespace
