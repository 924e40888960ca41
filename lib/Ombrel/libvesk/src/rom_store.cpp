/*
 * Matches a given file against a registered game's hash, keeps a big-endian copy of it in the
 * config folder, and later makes that copy the image that get_rom exposes. select_rom only stores
 * the copy; load_stored_rom must follow before the game's bytes are available. The copy is hashed
 * again on each check and load, and one that fails is deleted, so the game then needs select_rom
 * once more.
 */
#include "vesk/rom_store.h"

#include "vesk/files.h"
#include "vesk/game_registry.h"
#include "vesk/pi.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>
#include <xxhash.h>

namespace vesk {

namespace {

// Spans returned by get_rom point into this vector, so they go stale once set_rom_contents or
// take_rom_contents replaces it.
std::vector<uint8_t> rom_image;

// A file larger than the cartridge's address range can hold is no ROM, and is not read whole.
bool too_large_for_a_cartridge(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // A size that cannot be read counts as not too large, which leaves the failure to the read
    // that follows.
    return !error && size > 0x20000000u - rom_base;
}

enum class ByteOrder { BigEndian, HalfwordSwapped, WordSwapped, NotARom };

// Needs at least four bytes; select_rom's padding of a non-empty file provides them.
ByteOrder detect_byte_order(const std::vector<uint8_t>& image) {
    const uint8_t* b = image.data();
    if (b[0] == 0x80 && b[1] == 0x37 && b[2] == 0x12 && b[3] == 0x40) return ByteOrder::BigEndian;
    if (b[0] == 0x37 && b[1] == 0x80 && b[2] == 0x40 && b[3] == 0x12) return ByteOrder::HalfwordSwapped;
    if (b[0] == 0x40 && b[1] == 0x12 && b[2] == 0x37 && b[3] == 0x80) return ByteOrder::WordSwapped;
    return ByteOrder::NotARom;
}

// The image's size is a multiple of 4.
void convert_to_big_endian(std::vector<uint8_t>& image, ByteOrder order) {
    if (order == ByteOrder::HalfwordSwapped) {
        for (size_t i = 0; i < image.size(); i += 2) std::swap(image[i], image[i + 1]);
    } else if (order == ByteOrder::WordSwapped) {
        for (size_t i = 0; i < image.size(); i += 4) {
            uint32_t word;
            std::memcpy(&word, &image[i], sizeof(word));
            // Reverses each group of four bytes: 40 12 37 80 becomes 80 37 12 40.
            word = __builtin_bswap32(word);
            std::memcpy(&image[i], &word, sizeof(word));
        }
    }
}

uint64_t rom_hash(std::span<const uint8_t> bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

// Whether the header name at 0x20 is the game's; an image too short to hold it is another game.
bool header_name_matches(const std::vector<uint8_t>& image, const std::string& name) {
    if (image.size() < 0x20 + name.size()) return false;
    // Only as many bytes as the registered name has are compared, so a longer header name that
    // begins with it matches too.
    return std::equal(name.begin(), name.end(), image.begin() + 0x20);
}

// The stored copy's bytes; none when it cannot be the game's ROM.
std::vector<uint8_t> read_stored_rom(const GameEntry& game) {
    const std::filesystem::path path = stored_rom_path(game);
    if (too_large_for_a_cartridge(path)) return {};
    return read_file(path);
}

void delete_stored_rom(const GameEntry& game) {
    // A missing file is no error; a file that cannot be deleted is checked again next time.
    std::error_code error;
    std::filesystem::remove(stored_rom_path(game), error);
}

} // namespace

const char* rom_check_result_message(RomCheckResult result) {
    switch (result) {
    case RomCheckResult::Ok: return "";
    case RomCheckResult::FileUnreadable: return "Failed to open ROM file.";
    case RomCheckResult::NotARom: return "This is not a valid ROM file.";
    case RomCheckResult::WrongGame: return "This ROM is not the correct game.";
    case RomCheckResult::UnsupportedGame: return "This game isn't supported yet.";
    case RomCheckResult::WrongVersion:
        return "This ROM is the correct game, but the wrong version.\nThis project requires the NTSC-U N64 version of the game.";
    // Shares the general message below with values outside the enumeration.
    case RomCheckResult::UnknownGame: break;
    case RomCheckResult::StoreFailed:
        return "Failed to save a copy of the ROM file. Check your file permissions and free disk space.";
    }
    return "An unknown error has occurred.";
}

std::filesystem::path stored_rom_path(const GameEntry& game) { return get_config_path() / (game.game_id + ".z64"); }

bool check_stored_rom(const GameEntry& game) {
    if (rom_hash(read_stored_rom(game)) == game.rom_hash) return true;
    delete_stored_rom(game);
    return false;
}

RomCheckResult select_rom(const std::filesystem::path& path, const std::string& game_id) {
    const GameEntry* game = find_game(game_id);
    if (game == nullptr) return RomCheckResult::UnknownGame;
    if (too_large_for_a_cartridge(path)) return RomCheckResult::NotARom;
    std::vector<uint8_t> image = read_file(path);
    if (image.empty()) return RomCheckResult::FileUnreadable;
    // Rounds the size up to a multiple of 4 with zero bytes, so 5 bytes become 8. The byte order
    // test and the swaps would otherwise run past the end of an odd-sized file.
    image.resize((image.size() + 3) & ~size_t{3}, 0);

    const ByteOrder order = detect_byte_order(image);
    if (order == ByteOrder::NotARom) return RomCheckResult::NotARom;
    convert_to_big_endian(image, order);

    // Hashing after the conversion lets one registered hash match the same ROM in any of the three
    // byte orders.
    if (rom_hash(image) == game->rom_hash) {
        return write_file(stored_rom_path(*game), image) ? RomCheckResult::Ok : RomCheckResult::StoreFailed;
    }
    // Without a registered name the header cannot tell games apart, so any other ROM is reported
    // as a wrong version.
    if (game->internal_name.empty() || header_name_matches(image, game->internal_name)) {
        return RomCheckResult::WrongVersion;
    }
    return RomCheckResult::WrongGame;
}

bool load_stored_rom(const std::string& game_id) {
    const GameEntry* game = find_game(game_id);
    if (game == nullptr) return false;
    std::vector<uint8_t> stored = read_stored_rom(*game);
    // Hashes the same bytes that are then installed, so the file cannot change between check and
    // use. On failure the current image stays as it was.
    if (rom_hash(stored) != game->rom_hash) {
        delete_stored_rom(*game);
        return false;
    }
    set_rom_contents(std::move(stored));
    return true;
}

void set_rom_contents(std::vector<uint8_t> new_rom) { rom_image = std::move(new_rom); }

// Leaves the image empty, so get_rom returns an empty span until new contents are set.
std::vector<uint8_t> take_rom_contents() { return std::exchange(rom_image, {}); }

std::span<const uint8_t> get_rom() { return rom_image; }

} // namespace vesk
