/*
 * Checks that save data written by the game reaches the right file, by way of the save buffer and
 * a background writer. A test sends bytes from guest memory with do_dma and then calls
 * change_save_file, which writes pending changes to the file being left before it loads the next
 * one, so files can be checked without waiting for the writer. The writer is shared by the tests
 * of the process, and the environment at the end of the file stops it after the last one. Tests of
 * process exit run in a child.
 */
#include "vesk/saves.h"

#include "test_cartridge/native_call.h"
#include "test_cartridge/shared_memory.h"
#include "test_support/temp_dir.h"
#include "vesk/config_path.h"
#include "vesk/exit_flag.h"
#include "vesk/file_backup.h"
#include "vesk/pi.h"
#include "zentil/natives.h"
#include "zentil/threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

using test_cartridge::call;

constexpr uint32_t source = 0x80110000;
constexpr uint32_t mq = 0x80110100;
constexpr uint32_t ring = 0x80110120;

// A file that is missing or cannot be opened gives an empty vector, so callers check the size or
// use at() before they trust an offset.
std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class SavesTest : public testing::Test {
protected:
    void SetUp() override {
        vesk::register_config_path(folder.path());
        vesk::set_save_type(vesk::SaveType::Sram32K);
        vesk::init_saves(rdram, "halvex_test");
        zentil::init_game_thread_flags();
        call(osCreateMesgQueue_vesk, rdram, {mq, ring, 8});
    }
    // The writer is done with this test's folder before it goes.
    void TearDown() override { vesk::change_save_file("", "flushed"); }

    // A save write as the game makes it: SRAM DMA of the bytes at source.
    void save(uint32_t offset, std::vector<uint8_t> bytes) {
        for (uint32_t i = 0; i < bytes.size(); ++i) {
            vesk::store_u8(rdram, source + i, bytes[i]);
        }
        // Direction 1 copies from guest memory to the save buffer. The completion messages are not
        // received, and the queue's eight places are enough for the four saves that the busiest
        // test makes.
        vesk::do_dma(rdram, mq, source, vesk::sram_base + offset, uint32_t(bytes.size()), 1);
    }

    test_support::TempDir folder;
    uint8_t* rdram = test_cartridge::shared_guest_memory();
};

TEST_F(SavesTest, WritesReachTheGamesSaveFileMerged) {
    std::filesystem::path path = folder / "saves" / "halvex_test.bin";
    EXPECT_EQ(vesk::get_save_file_path(), path);
    save(0, {1, 2, 3});
    save(0x100, {4});
    save(0x7FFF, {5});
    save(1, {9}); // over an earlier change
    // Switching files first writes what is pending to the file being left.
    ASSERT_TRUE(vesk::change_save_file("", "other"));
    std::vector<uint8_t> saved = file_bytes(path);
    // The file holds the whole 32 KiB buffer, not just the changed ranges, so bytes that were
    // never saved read as zero.
    ASSERT_EQ(saved.size(), 32768u);
    EXPECT_EQ(saved[0], 1);
    EXPECT_EQ(saved[1], 9);
    EXPECT_EQ(saved[2], 3);
    EXPECT_EQ(saved[0x100], 4);
    EXPECT_EQ(saved[0x7FFF], 5);
    EXPECT_EQ(saved[3], 0);

    // The new file is read into the buffer: it starts empty, and the old one comes back.
    vesk::read_save_data(rdram, source, 0, 4);
    EXPECT_EQ(vesk::load_u8(rdram, source + 1), 0);
    ASSERT_TRUE(vesk::change_save_file("", "halvex_test"));
    vesk::read_save_data(rdram, source, 0, 4);
    EXPECT_EQ(vesk::load_u8(rdram, source + 1), 9);
}

TEST_F(SavesTest, ReadingFallsBackToTheBackupAndAShortFileEndsInZeros) {
    std::filesystem::path path = folder / "saves" / "mod" / "slot.bin";
    std::filesystem::create_directories(path.parent_path());
    // Only the backup exists, with two bytes. The main file is left out so that loading has to
    // fall back to it.
    std::ofstream(vesk::backup_path(path), std::ios::binary) << "\x07\x08";
    // Puts nonzero bytes in the buffer where the short file has none, at offset 2 and at the very
    // end. Both must become zero on loading, or data of the old file would leak into the new slot.
    save(0, {1, 2, 3});
    save(0x7FFF, {4});
    ASSERT_TRUE(vesk::change_save_file("mod", "slot"));
    EXPECT_EQ(vesk::get_save_file_path(), path);
    vesk::read_save_data(rdram, source, 0, 3);
    EXPECT_EQ(vesk::load_u8(rdram, source + 0), 7);
    EXPECT_EQ(vesk::load_u8(rdram, source + 1), 8);
    EXPECT_EQ(vesk::load_u8(rdram, source + 2), 0) << "not the byte of the file left";
    vesk::read_save_data(rdram, source, 0x7FFF, 1);
    EXPECT_EQ(vesk::load_u8(rdram, source), 0);
}

TEST_F(SavesTest, OnlyPlainNamesSelectASaveFile) {
    struct Case {
        std::string subfolder;
        std::string name;
    };
    // Neither part may hold a separator of either kind or be a dot name, and the file name may not
    // be empty. An empty subfolder is fine by itself and means the saves folder.
    const Case refused[] = {
        {"..", "slot"}, {"", "../slot"}, {"", ".."}, {"a/b", "slot"}, {"/tmp", "slot"}, {"", "/etc/passwd"},
        {"sub", "a\\b"}, {"", ""}, {".", "slot"}, {"sub", "."},
        // Longer than the file system takes: "<name>.bin.temp" must fit too.
        {std::string(300, 's'), "slot"}, {"", std::string(300, 'n')}, {"sub", std::string(247, 'n')},
    };
    // A refused name must leave the current file in place, both in the path reported and, as the
    // save after the loop shows, in where data goes.
    std::filesystem::path before = vesk::get_save_file_path();
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << '"' << c.subfolder << "\" \"" << c.name << '"');
        EXPECT_FALSE(vesk::change_save_file(c.subfolder, c.name));
        EXPECT_EQ(vesk::get_save_file_path(), before);
    }
    save(0x30, {0x5E});
    ASSERT_TRUE(vesk::change_save_file("", "other"));
    EXPECT_EQ(file_bytes(before).at(0x30), 0x5E) << "the old file still takes the game's saves";

    // With ".bin.temp" added, 246 characters make 255, the usual limit for one file name, while
    // the 247 refused above would make 256.
    EXPECT_TRUE(vesk::change_save_file("sub", std::string(246, 'n')));
    // Spaces and dots inside a name are allowed, and ".bin" is added after the whole name, so
    // ".v2" is not replaced as if it were an extension.
    EXPECT_TRUE(vesk::change_save_file("mod_saves", "slot 1.v2"));
    EXPECT_EQ(vesk::get_save_file_path(), folder / "saves" / "mod_saves" / "slot 1.v2.bin");
    // Nothing was created outside the saves folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename(), "saves");
    }
}

TEST_F(SavesTest, AFailedWriteIsReportedAndTriedAgain) {
    std::filesystem::path path = vesk::get_save_file_path();
    // A folder in the temporary file's place makes the write fail before the real save file is
    // touched.
    std::filesystem::create_directories(vesk::temporary_path(path)); // the temporary file cannot be made
    testing::internal::CaptureStderr();
    // Called directly, so the failure happens on this thread and its message is complete when the
    // captured output is read.
    vesk::write_save_file();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to write to the save file. Check your file permissions and whether the save folder has been "
              "moved to Dropbox or similar, as this can cause issues.\n");
    EXPECT_FALSE(std::filesystem::exists(path));

    std::filesystem::remove(vesk::temporary_path(path));
    save(0x10, {0x99}); // the next change writes the whole buffer
    ASSERT_TRUE(vesk::change_save_file("", "other"));
    EXPECT_EQ(file_bytes(path).at(0x10), 0x99);
}

TEST_F(SavesTest, TheLastChangeBeforeExitIsWritten) {
    // The file is read straight after the join, so join_save_thread may return only once the
    // pending change is on disk. The child ends with 0 if the byte arrived and 2 if not, which
    // keeps a wrong file apart from a fatal exit with 1.
    EXPECT_EXIT(
        {
            save(0x20, {0x42});
            vesk::set_exit_flag();
            vesk::join_save_thread();
            std::vector<uint8_t> saved = file_bytes(folder / "saves" / "halvex_test.bin");
            std::_Exit(saved.size() == 32768 && saved[0x20] == 0x42 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

// The X server may go away while the game boots: the process then ends from the main thread
// while the game's thread starts the writer.
TEST(SaveWriter, AnEndOfTheProcessWhileTheWriterStartsJoinsItSafely) {
    // The short sleep lets the exit fall close to the start of the writer, but both orders must
    // work. The second join comes after init_saves has returned, to catch a writer started after
    // the first one, and it must also return if nothing is left to join. A crash would give
    // another exit status than 0.
    EXPECT_EXIT(
        {
            test_support::TempDir folder;
            vesk::register_config_path(folder.path());
            vesk::set_save_type(vesk::SaveType::Sram32K);
            std::thread boot([] { vesk::init_saves(nullptr, "halvex_test"); });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            vesk::set_exit_flag();
            vesk::join_save_thread();
            boot.join();
            vesk::join_save_thread();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(SaveTypes, BufferSizes) {
    struct Case {
        vesk::SaveType type;
        size_t size;
        bool sram;
    };
    const Case cases[] = {
        {vesk::SaveType::None, 0, false},          {vesk::SaveType::Eeprom512, 512, false},
        {vesk::SaveType::Eeprom2K, 2048, false},   {vesk::SaveType::Sram32K, 32768, true},
        {vesk::SaveType::Flash128K, 0x20000, false}, {vesk::SaveType::Any128K, 0x20000, true},
    };
    for (Case c : cases) {
        EXPECT_EQ(vesk::save_buffer_size(c.type), c.size);
        // sram_allowed goes by the current save type, so that is set first, whereas
        // save_buffer_size takes the type as an argument. The last type stays set afterwards; the
        // fixture sets its own.
        vesk::set_save_type(c.type);
        EXPECT_EQ(vesk::sram_allowed(), c.sram);
    }
}

// The save writer runs once per process; it ends with the exit flag.
class SaveWriterEnvironment : public testing::Environment {
public:
    void TearDown() override {
        // The flag has to come before the join, because the writer runs until it is set and the
        // join would otherwise not return.
        vesk::set_exit_flag();
        vesk::join_save_thread();
    }
};
// The variable exists so that the registration runs before main. GoogleTest takes ownership of the
// object and calls its TearDown after all tests have run.
const auto* environment = testing::AddGlobalTestEnvironment(new SaveWriterEnvironment);

} // namespace
