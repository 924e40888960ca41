#pragma once
// The record through which the game layer describes one game to the runtime.
#include "vesk/cpu_context.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vesk {

enum class SaveType : uint32_t {
    None = 0,
    Eeprom512 = 1,
    Eeprom2K = 2,
    Sram32K = 3,
    Flash128K = 4,
    Any128K = 5,
};

} // namespace vesk

struct GameEntry;

// Produces the bytes that mods see as the ROM.
using RomViewCallback = void(std::vector<uint8_t>& out, std::span<const uint8_t> rom, const GameEntry& game,
                             const std::string& game_mode_id);

struct GameEntry {
    uint64_t rom_hash = 0;      // XXH3-64 (seed 0) of the big-endian image
    std::string internal_name;  // the header name at ROM offset 0x20
    std::string display_name;   // must not be empty
    std::string game_id;        // registry key; names "<game_id>.z64" and "<game_id>.bin"
    std::string mod_game_id;    // empty: the game takes no mods
    vesk::SaveType save_type = vesk::SaveType::None;
    std::span<const uint8_t> thumbnail_bytes;  // PNG
    bool reserved_flag = false;                // not consulted by the runtime
    RomViewCallback* rom_view_callback = nullptr;
    bool use_rom_view_callback = false;
    uint64_t entrypoint_address = 0;  // sign-extended guest address
    TranslatedFunction* entrypoint = nullptr;
    TranslatedFunction* thread_create_callback = nullptr;  // run at the start of every guest thread
    TranslatedFunction* on_init_callback = nullptr;        // run once after the boot values are written
};
