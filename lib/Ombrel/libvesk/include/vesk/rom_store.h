#pragma once
// The player's cartridge image: checked against the game's hash, stored big-endian in the
// application folder as "<game_id>.z64", and loaded from there when a game starts.
#include "vesk/game_entry.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vesk {

enum class RomCheckResult : uint32_t {
    Ok = 0,               // accepted and stored
    FileUnreadable = 1,   // the file gave no bytes
    NotARom = 2,          // no cartridge magic in any byte order
    WrongGame = 3,        // hash and header name differ
    UnsupportedGame = 4,  // never produced by select_rom
    WrongVersion = 5,     // header name matches, hash differs
    UnknownGame = 6,      // the game id is not registered
    StoreFailed = 7,      // the image matched but its stored copy could not be written
};

// The text the launcher shows for a result; empty for Ok.
const char* rom_check_result_message(RomCheckResult result);

std::filesystem::path stored_rom_path(const GameEntry& game);
// True when the stored ROM matches the game's hash; a mismatching file is deleted.
bool check_stored_rom(const GameEntry& game);
RomCheckResult select_rom(const std::filesystem::path& path, const std::string& game_id);
// Moves the stored ROM of the game into the ROM image when it still matches its hash;
// otherwise deletes it and returns false.
bool load_stored_rom(const std::string& game_id);

// The running game's ROM image, big-endian.
void set_rom_contents(std::vector<uint8_t> new_rom);
// Moves the image out, leaving the store empty until set_rom_contents fills it again.
std::vector<uint8_t> take_rom_contents();
std::span<const uint8_t> get_rom();

} // namespace vesk
