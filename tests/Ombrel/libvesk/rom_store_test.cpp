/*
 * Checks how ROM images are selected, stored, loaded and validated against the registered games,
 * and how the registry treats its entries. The fixture registers two games once per process and
 * gives each test its own config folder, where a game's stored copy is named after its id with
 * ".z64" added. Tests feed in the cartridge image in three byte orders, altered images and files
 * or folders that get in the way, then check both the result and what is left on disk. Registered
 * games outlast a single test, but stored copies do not carry over.
 */
#include "test_cartridge/cartridge.h"
#include "test_support/temp_dir.h"
#include "vesk/files.h"
#include "vesk/game_registry.h"
#include "vesk/rom_store.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using vesk::RomCheckResult;
using test_cartridge::RomFile;

const std::string cart_id = test_cartridge::game_entry().game_id;
const std::string noname_id = "veskiled.test.noname";

// The cartridge, and a game with the cartridge's hash of another image and no header name.
void register_games() {
    // The static makes the registration run on the first call only, however many tests ask for it.
    // The tests outside the fixture call this too, so each of them can also run alone.
    static const bool registered = [] {
        vesk::register_game(test_cartridge::game_entry());
        GameEntry noname = test_cartridge::game_entry();
        noname.game_id = noname_id;
        // Without a header name there is nothing to tell another game by, so an image that fails
        // the hash is reported for this entry as the wrong version, never as the wrong game.
        noname.internal_name.clear();
        noname.display_name = "No Name";
        noname.mod_game_id.clear();
        // One flipped bit gives a hash the cartridge image does not have, so that image must be
        // refused for this entry.
        noname.rom_hash ^= 1;
        return vesk::register_game(noname);
    }();
    (void)registered;
}

// Swaps each pair of bytes, so 80 37 12 40 becomes 37 80 40 12; an odd last byte stays where it
// is. Applying it twice gives the input back.
std::vector<uint8_t> swapped_halfwords(std::vector<uint8_t> bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

// Reverses each group of four bytes, so 80 37 12 40 becomes 40 12 37 80. One to three bytes left
// over at the end are not moved, which keeps it usable on images of any length.
std::vector<uint8_t> swapped_words(std::vector<uint8_t> bytes) {
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) std::reverse(bytes.begin() + i, bytes.begin() + i + 4);
    return bytes;
}

class RomStore : public testing::Test {
protected:
    void SetUp() override {
        register_games();
        vesk::register_config_path(dir.path());
    }

    fs::path stored(const std::string& id) const { return dir / (id + ".z64"); }
    // Writes a file into the test's folder, replacing one of the same name, and returns its path.
    // The name may lead into a subfolder that already exists.
    fs::path put(const std::string& name, const std::vector<uint8_t>& bytes) const {
        EXPECT_TRUE(vesk::write_file(dir / name, bytes));
        return dir / name;
    }

    test_support::TempDir dir;
    const std::vector<uint8_t> rom = test_cartridge::rom_bytes();
};

TEST_F(RomStore, TheBuiltCartridgeHasAValidHeader) {
    ASSERT_EQ(rom.size(), test_cartridge::layout::rom_size);
    EXPECT_EQ(std::vector<uint8_t>(rom.begin(), rom.begin() + 4), (std::vector<uint8_t>{0x80, 0x37, 0x12, 0x40}));
    // The name field is 20 bytes long, from 0x20 to 0x33, and padded with spaces, so the seven
    // trailing spaces are part of the expected value.
    EXPECT_EQ(std::string(rom.begin() + 0x20, rom.begin() + 0x34), "VESKILED TEST       ");
    // The swapped files on disk must match swaps made here in memory, since the later tests rely
    // on them as correct input.
    EXPECT_EQ(vesk::read_file(test_cartridge::rom_path(RomFile::HalfwordSwapped)), swapped_halfwords(rom));
    EXPECT_EQ(vesk::read_file(test_cartridge::rom_path(RomFile::WordSwapped)), swapped_words(rom));
}

TEST_F(RomStore, EveryByteOrderIsStoredBigEndian) {
    for (RomFile file : {RomFile::BigEndian, RomFile::HalfwordSwapped, RomFile::WordSwapped}) {
        SCOPED_TRACE(test_cartridge::rom_path(file).filename().string());
        // Without this the copy left by the previous byte order could pass for the one this round
        // should write.
        fs::remove(stored(cart_id));
        EXPECT_EQ(vesk::select_rom(test_cartridge::rom_path(file), cart_id), RomCheckResult::Ok);
        EXPECT_EQ(vesk::read_file(stored(cart_id)), rom);
        // The stored copy loads as it is.
        ASSERT_TRUE(vesk::load_stored_rom(cart_id));
        EXPECT_TRUE(std::equal(vesk::get_rom().begin(), vesk::get_rom().end(), rom.begin(), rom.end()));
    }
}

TEST_F(RomStore, SelectionFailuresAreReportedAndStoreNothing) {
    std::vector<uint8_t> other_version = rom;
    // Only data after the header changes, so the name still matches and the hash does not: the
    // wrong version. Changing the first letter of the name as well makes it the wrong game.
    other_version[test_cartridge::layout::data_rom] ^= 0xFF;
    std::vector<uint8_t> other_game = other_version;
    other_game[0x20] = 'X';

    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> file;  // none: the file does not exist
        std::string game_id;
        RomCheckResult expected;
    };
    // The rows also fix the order of the checks. An unknown id is reported even when the file is
    // missing, an unreadable or empty file comes before a bad magic, and the header name decides
    // only after the magic was accepted. A file of six bytes with a good magic has no name to
    // compare, so it counts as the wrong game, unless the entry has no name to ask for.
    const Case cases[] = {
        {"unknown game, no file", std::nullopt, "no.such.game", RomCheckResult::UnknownGame},
        {"missing file", std::nullopt, cart_id, RomCheckResult::FileUnreadable},
        {"empty file", std::vector<uint8_t>{}, cart_id, RomCheckResult::FileUnreadable},
        {"three bytes of the magic", std::vector<uint8_t>{0x80, 0x37, 0x12}, cart_id, RomCheckResult::NotARom},
        {"text", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}, cart_id, RomCheckResult::NotARom},
        {"magic byte with wrong order", std::vector<uint8_t>{0x80, 0x37, 0x40, 0x12}, cart_id, RomCheckResult::NotARom},
        {"halfword magic with wrong order", std::vector<uint8_t>{0x37, 0x80, 0x12, 0x40}, cart_id, RomCheckResult::NotARom},
        {"other version", other_version, cart_id, RomCheckResult::WrongVersion},
        {"other version, word-swapped", swapped_words(other_version), cart_id, RomCheckResult::WrongVersion},
        {"other game", other_game, cart_id, RomCheckResult::WrongGame},
        {"other game, halfword-swapped", swapped_halfwords(other_game), cart_id, RomCheckResult::WrongGame},
        {"too short for the header name", std::vector<uint8_t>{0x80, 0x37, 0x12, 0x40, 0, 0}, cart_id, RomCheckResult::WrongGame},
        {"no header name: any image is another version", other_game, noname_id, RomCheckResult::WrongVersion},
        {"no header name, short image", std::vector<uint8_t>{0x80, 0x37, 0x12, 0x40}, noname_id, RomCheckResult::WrongVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = c.file ? put("input.rom", *c.file) : dir / "missing.rom";
        EXPECT_EQ(vesk::select_rom(path, c.game_id), c.expected);
        // Both ids are checked, so a refused image must not be stored under the other game's name
        // either.
        EXPECT_FALSE(fs::exists(stored(cart_id)));
        EXPECT_FALSE(fs::exists(stored(noname_id)));
    }
    // A file too large for any cartridge, here with the ROM's header, is not read in.
    {
        std::ofstream big(dir / "big.rom", std::ios::binary);
        big.write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
        // Seeking past the end and writing one byte makes a file of 256 MiB and one byte without
        // writing the gap, which takes little real space where the file system supports holes. The
        // stream closes at the end of the block, before the file is selected.
        big.seekp(0x10000000);
        big.put(0);
    }
    EXPECT_EQ(vesk::select_rom(dir / "big.rom", cart_id), RomCheckResult::NotARom);
    // A folder chosen in the dialog cannot be read.
    fs::create_directory(dir / "folder.z64");
    EXPECT_EQ(vesk::select_rom(dir / "folder.z64", cart_id), RomCheckResult::FileUnreadable);
}

TEST_F(RomStore, AFailedWriteOfTheStoredCopyIsAFailureThatKeepsTheEarlierCopy) {
    // The stored copy's name is taken by a folder.
    fs::create_directory(stored(cart_id));
    EXPECT_EQ(vesk::select_rom(test_cartridge::rom_path(RomFile::BigEndian), cart_id), RomCheckResult::StoreFailed);
    // The folder is empty, so this removes it and clears the name for the selection that has to
    // succeed next.
    fs::remove(stored(cart_id));

    // The new copy is written beside the stored one, which stays whole when that write fails.
    ASSERT_EQ(vesk::select_rom(test_cartridge::rom_path(RomFile::BigEndian), cart_id), RomCheckResult::Ok);
    fs::path temporary = stored(cart_id);
    temporary += ".temp";
    // Writes to /dev/full fail for lack of space, so the link makes the new copy fail while its
    // data is written, not when the file is opened.
    fs::create_symlink("/dev/full", temporary);
    EXPECT_EQ(vesk::select_rom(test_cartridge::rom_path(RomFile::WordSwapped), cart_id), RomCheckResult::StoreFailed);
    EXPECT_EQ(vesk::read_file(stored(cart_id)), rom);
    fs::remove(temporary);
}

TEST_F(RomStore, ResultTextsAreTheLaunchersMessages) {
    // Ok must give an empty string and not a null pointer, because EXPECT_STREQ treats the two as
    // different.
    const std::pair<RomCheckResult, const char*> texts[] = {
        {RomCheckResult::Ok, ""},
        {RomCheckResult::FileUnreadable, "Failed to open ROM file."},
        {RomCheckResult::NotARom, "This is not a valid ROM file."},
        {RomCheckResult::WrongGame, "This ROM is not the correct game."},
        {RomCheckResult::UnsupportedGame, "This game isn't supported yet."},
        {RomCheckResult::WrongVersion,
         "This ROM is the correct game, but the wrong version.\nThis project requires the NTSC-U N64 version of the game."},
        {RomCheckResult::UnknownGame, "An unknown error has occurred."},
        {RomCheckResult::StoreFailed, "Failed to save a copy of the ROM file. Check your file permissions and free disk space."},
    };
    for (const auto& [result, text] : texts) {
        EXPECT_STREQ(vesk::rom_check_result_message(result), text) << static_cast<uint32_t>(result);
    }
}

TEST_F(RomStore, StoredRomsThatNoLongerMatchAreDeleted) {
    EXPECT_FALSE(vesk::check_stored_rom(test_cartridge::game_entry()));  // none stored: no error
    put(cart_id + ".z64", rom);
    EXPECT_TRUE(vesk::check_stored_rom(test_cartridge::game_entry()));

    std::vector<uint8_t> altered = rom;
    // One changed bit in the last byte leaves size and header as they were, so only a hash that
    // covers the image to its end can notice it.
    altered.back() ^= 1;
    put(cart_id + ".z64", altered);
    EXPECT_FALSE(vesk::load_stored_rom(cart_id));
    EXPECT_FALSE(fs::exists(stored(cart_id)));
    EXPECT_FALSE(vesk::load_stored_rom("no.such.game"));

    // A stored copy far larger than memory is never the ROM and is not read in.
    for (const auto check : {+[] { return vesk::check_stored_rom(test_cartridge::game_entry()); },
                             +[] { return vesk::load_stored_rom(cart_id); }}) {
        {
            std::ofstream huge(stored(cart_id), std::ios::binary);
            huge.write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
            // The file gets an apparent size of just over 1 TiB while almost nothing is written.
            // It is made anew for each of the two functions, because the first one deletes it.
            huge.seekp(std::streamoff(1) << 40);
            huge.put(0);
        }
        EXPECT_FALSE(check());
        EXPECT_FALSE(fs::exists(stored(cart_id)));
    }

    // A folder in the stored copy's place, with a file in it so that it is not deleted.
    fs::create_directory(stored(cart_id));
    put(cart_id + ".z64/kept", rom);
    // The folder cannot be removed because it is not empty; both calls must still just return
    // false and leave its contents alone.
    EXPECT_FALSE(vesk::check_stored_rom(test_cartridge::game_entry()));
    EXPECT_FALSE(vesk::load_stored_rom(cart_id));
    EXPECT_TRUE(fs::exists(stored(cart_id) / "kept"));
}

TEST_F(RomStore, ValidRomSetIsBuiltOnceAtStartUp) {
    put(cart_id + ".z64", rom);
    put(noname_id + ".z64", rom);  // not this game's hash
    // Checks the stored copy of each registered game: the matching one enters the set, and the one
    // with the wrong hash is deleted as in a single check.
    vesk::find_valid_roms();
    EXPECT_TRUE(vesk::is_rom_valid(cart_id));
    EXPECT_FALSE(vesk::is_rom_valid(noname_id));
    EXPECT_FALSE(fs::exists(stored(noname_id)));

    testing::internal::CaptureStderr();
    vesk::print_game_list();
    const std::string list = testing::internal::GetCapturedStderr();
    EXPECT_NE(list.find("\"vesktest\" (Veskiled Test Cartridge)\n"), std::string::npos) << list;
    // This entry has neither an internal name nor a mod id, so the quotes are empty, and its
    // refused copy makes it show up as having no ROM.
    EXPECT_NE(list.find("\"\" (No Name) (No ROM)\n"), std::string::npos) << list;

    // A later selection does not change the set.
    fs::remove(stored(cart_id));
    // Selecting stores the file again but leaves the set alone, so both answers below must be the
    // same as before.
    EXPECT_EQ(vesk::select_rom(test_cartridge::rom_path(RomFile::BigEndian), cart_id), RomCheckResult::Ok);
    EXPECT_TRUE(vesk::is_rom_valid(cart_id));
    EXPECT_FALSE(vesk::is_rom_valid(noname_id));
}

TEST(GameRegistry, AnIdKeepsItsFirstEntry) {
    register_games();
    GameEntry again = test_cartridge::game_entry();
    again.display_name = "Second";
    // Registering a known id again reports success but drops the new entry, which is why the
    // display name found below is still the first one.
    EXPECT_TRUE(vesk::register_game(again));
    ASSERT_NE(vesk::find_game(cart_id), nullptr);
    EXPECT_EQ(vesk::find_game(cart_id)->display_name, "Veskiled Test Cartridge");
    EXPECT_EQ(vesk::find_game("no.such.game"), nullptr);
}

TEST(GameRegistry, AGameWithoutDisplayNameIsFatal) {
    GameEntry nameless = test_cartridge::game_entry();
    // An id of its own keeps this apart from the repeated-id case, so the exit comes from the
    // empty display name.
    nameless.game_id = "nameless";
    nameless.display_name.clear();
    EXPECT_EXIT(vesk::register_game(nameless), testing::ExitedWithCode(1),
                "Game display name was not set.\nExiting with exit status '1'. Function register_game, at file ");
}

} // namespace
