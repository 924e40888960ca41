// The game itself, from its generated code.
#include "veskiled/game_list.h"

#include "veskiled/game_natives.h"
#include "veskiled/generated_code.h"

#include "vesk/overlays.h"
#include "vesk/pi.h"
#include "zentil/natives.h"

namespace {

// The single entry matches the length of 1 that register_game_sections passes along with the
// pointer, so the two must change together.
const uint32_t overlay_table[] = {0xFFFFFFFFu};
const PatchExportEntry base_exports[] = {{nullptr, 0}};
const char* const base_events[] = {nullptr};
// Each row ties a fixed guest address to the host function that answers calls to it. No length is
// passed on registration, so the row of zero and null has to stay last.
const ManualPatchSymbol manual_patch_symbols[] = {
    {load_overlays_export_address, load_overlays_export},
    {0x8F000004, osRecvMesg_vesk},
    {0x8F000008, osEPiStartDma_vesk},
    {get_aspect_ratio_export_address, get_aspect_ratio_export},
    {0, nullptr},
};

} // namespace

const std::vector<GameEntry>& game_entries() {
    // The lambda runs once, on the first call. Later calls return the same vector, so references
    // to its first entry stay valid for the rest of the run.
    static const std::vector<GameEntry> entries = [] {
        GameEntry game;
        game.rom_hash = veskiled_funcs::rom_hash;
        game.internal_name = "HALVEX";
        game.display_name = "Halvex";
        game.game_id = "halvex.n64.us.1.0";
        game.mod_game_id = "halvex";
        game.save_type = vesk::SaveType::Sram32K;
        game.thumbnail_bytes = {veskiled_funcs::thumbnail_png, veskiled_funcs::thumbnail_png_size};
        game.reserved_flag = true;
        // The 32-bit guest address 0x80067000 is written sign-extended to 64 bits, as a MIPS
        // register would hold it.
        game.entrypoint_address = 0xFFFFFFFF80067000ull;
        game.entrypoint = veskiled_funcs::entrypoint;
        return std::vector<GameEntry>{game};
    }();
    return entries;
}

void register_game_sections() {
    vesk::overlays::register_overlays({veskiled_funcs::section_table, veskiled_funcs::num_sections, veskiled_funcs::num_sections},
                                      {overlay_table, 1});
}

void register_game_patches() {
    vesk::overlays::register_patches(veskiled_funcs::patch_image, veskiled_funcs::patch_image_size,
                                     veskiled_funcs::patch_sections, veskiled_funcs::num_patch_sections);
    vesk::overlays::register_base_exports(base_exports);
    vesk::overlays::register_base_events(base_events);
    vesk::overlays::register_manual_patch_symbols(manual_patch_symbols);
}

vesk::RspUcodeFunc* game_audio_microcode() { return veskiled_funcs::audio_microcode; }
