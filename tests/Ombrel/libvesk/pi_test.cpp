/*
 * Calls the cartridge and save-memory natives as a game would and checks what they leave in guest
 * memory. The fixture installs a patterned ROM, opens a 32 KiB save in a temporary folder, creates
 * a reply queue and fills a buffer with guard bytes. The dma helpers write an I/O message into
 * guest memory, start the transfer and poll the reply queue, so a test sees both the bytes moved
 * and whether completion was posted. Transfers that end the process are run in death tests.
 */
#include "vesk/pi.h"

#include "test_cartridge/native_call.h"
#include "test_cartridge/shared_memory.h"
#include "test_support/temp_dir.h"
#include "vesk/config_path.h"
#include "vesk/rom_store.h"
#include "vesk/saves.h"
#include "zentil/message_queues.h"
#include "zentil/natives.h"
#include "zentil/threads.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using test_cartridge::call;
using test_cartridge::result;

constexpr uint32_t io_message = 0x80390000;
constexpr uint32_t reply_queue = 0x80390100;
constexpr uint32_t reply_ring = 0x80390120;
constexpr uint32_t buffer = 0x80100000;
// A byte that still holds this value after a transfer was not written, which is how the tests find
// where a transfer stopped.
constexpr uint32_t guard = 0xA5;
constexpr size_t rom_size = 0x4000;
constexpr uint32_t failed = 0xFFFFFFFF;
// Handles as the console library fills them for the save memory and for any device address.
constexpr uint32_t sram_handle = 0x80390200;
constexpr uint32_t raw_handle = 0x80390300;

// The second term makes neighbouring 256-byte pages differ, since i * 13 alone repeats every 256
// bytes once cut to a byte. So rom_byte(0x10) is 0xD0 and rom_byte(0x110) is 0xD1, and a read from
// the wrong page shows.
uint8_t rom_byte(size_t i) { return uint8_t(i * 13 + (i >> 8)); }

class PiTest : public testing::Test {
protected:
    void SetUp() override {
        std::vector<uint8_t> rom(rom_size);
        for (size_t i = 0; i < rom.size(); ++i) {
            rom[i] = rom_byte(i);
        }
        vesk::set_rom_contents(std::move(rom));
        vesk::register_config_path(folder.path());
        vesk::set_save_type(vesk::SaveType::Sram32K);
        vesk::init_saves(rdram, "pi_test");
        zentil::init_game_thread_flags();
        call(osCreateMesgQueue_vesk, rdram, {reply_queue, reply_ring, 4});
        handle = result(call(osCartRomInit_vesk, rdram, {}));
        // The word at 0xC is the base address of the handle. With 0xA8000000 a device address such
        // as 0x7FFE is an offset into the save memory, while 0xA0000000 leaves a device address as
        // the physical address, as the warnings for 0x05000000 show.
        vesk::store_u32(rdram, sram_handle + 0xC, 0xA8000000);
        vesk::store_u32(rdram, raw_handle + 0xC, 0xA0000000);
        fill(buffer, 64, guard);
    }
    // The writer is done with this test's folder before it goes.
    void TearDown() override { vesk::change_save_file("", "flushed"); }

    void fill(uint32_t address, uint32_t count, uint8_t value) {
        for (uint32_t i = 0; i < count; ++i) {
            vesk::store_u8(rdram, address + i, value);
        }
    }
    // osEPiStartDma with an I/O message; true when the completion message arrived.
    bool dma(uint32_t device_address, uint32_t ram_address, uint32_t size, uint32_t direction) {
        return dma(handle, device_address, ram_address, size, direction);
    }
    // Fills the fields a transfer needs: reply queue at 0x4, guest address at 0x8, device address
    // at 0xC and size at 0x10. Direction 0 copies from the device into guest memory and 1 copies
    // the other way.
    bool dma(uint32_t through, uint32_t device_address, uint32_t ram_address, uint32_t size, uint32_t direction) {
        vesk::store_u32(rdram, io_message + 0x4, reply_queue);
        vesk::store_u32(rdram, io_message + 0x8, ram_address);
        vesk::store_u32(rdram, io_message + 0xC, device_address);
        vesk::store_u32(rdram, io_message + 0x10, size);
        EXPECT_EQ(result(call(osEPiStartDma_vesk, rdram, {through, io_message, direction})), 0u);
        // The last argument asks the receive not to wait, so completion has to be in the queue by
        // the time the start call returns. The zero message pointer drops the message's value.
        return result(call(osRecvMesg_vesk, rdram, {reply_queue, 0, 0})) == 0;
    }
    // Goes through load_u8 because guest bytes do not lie in plain order in host memory.
    std::vector<uint8_t> guest_bytes(uint32_t address, uint32_t count) {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < count; ++i) {
            out.push_back(vesk::load_u8(rdram, address + i));
        }
        return out;
    }

    test_support::TempDir folder;
    uint8_t* rdram = test_cartridge::shared_guest_memory();
    uint32_t handle = 0;
};

TEST_F(PiTest, CartridgeHandle) {
    // SetUp has already initialised the handle, so these values are put in afterwards and must
    // survive a second initialisation.
    vesk::store_u8(rdram, vesk::cart_handle_address + 0x5, 0x11);
    vesk::store_u8(rdram, vesk::cart_handle_address + 0x6, 0x22);
    CpuContext ctx = call(osCartRomInit_vesk, rdram, {});
    // Guest addresses are sign-extended in the 64-bit registers, so 0x80800000 comes back with its
    // upper half set.
    EXPECT_EQ(ctx.gpr[2], 0xFFFFFFFF80800000ull);
    EXPECT_EQ(vesk::load_u8(rdram, vesk::cart_handle_address + 0x4), 0);
    EXPECT_EQ(vesk::load_u8(rdram, vesk::cart_handle_address + 0x9), 0);
    EXPECT_EQ(vesk::load_u32(rdram, vesk::cart_handle_address + 0xC), 0xB0000000u);
    EXPECT_EQ(vesk::load_u8(rdram, vesk::cart_handle_address + 0x5), 0x11) << "latency untouched";
    EXPECT_EQ(vesk::load_u8(rdram, vesk::cart_handle_address + 0x6), 0x22) << "page size untouched";
}

TEST_F(PiTest, RomReadsKeepCartridgeByteOrder) {
    // Device address, guest address and length are all unaligned. The expected result is ROM bytes
    // 0x1001 to 0x1003 with a guard byte left on either side.
    ASSERT_TRUE(dma(0x10001001, buffer + 1, 3, 0));
    EXPECT_EQ(guest_bytes(buffer, 5), (std::vector<uint8_t>{guard, rom_byte(0x1001), rom_byte(0x1002), rom_byte(0x1003), guard}));
    // The same through the uncached view of the cartridge.
    ASSERT_TRUE(dma(0xB0000010, buffer + 8, 8, 0));
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(vesk::load_u8(rdram, buffer + 8 + i), rom_byte(0x10 + i)) << i;
    }

    call(osEPiReadIo_vesk, rdram, {handle, 0x10000004, buffer + 32});
    // ROM bytes 4 to 7 are 0x34, 0x41, 0x4E and 0x5B, so the word read must be 0x34414E5B whatever
    // the host's byte order.
    uint32_t big_endian_word = uint32_t(rom_byte(4)) << 24 | uint32_t(rom_byte(5)) << 16 | uint32_t(rom_byte(6)) << 8 | rom_byte(7);
    EXPECT_EQ(vesk::load_u32(rdram, buffer + 32), big_endian_word);
}

TEST_F(PiTest, TransfersAreClampedToTheRomAndTheSaveBuffer) {
    // Past the end of the ROM: only what the image holds arrives.
    ASSERT_TRUE(dma(0x10000000 + rom_size - 2, buffer, 8, 0));
    EXPECT_EQ(guest_bytes(buffer, 4), (std::vector<uint8_t>{rom_byte(rom_size - 2), rom_byte(rom_size - 1), guard, guard}));
    // A transfer that starts beyond the image copies nothing, yet its completion message still
    // arrives, so a game waiting on it is not left hanging.
    ASSERT_TRUE(dma(0x1FFFFF00, buffer + 16, 8, 0));
    EXPECT_EQ(guest_bytes(buffer + 16, 2), (std::vector<uint8_t>{guard, guard}));
    call(osEPiReadIo_vesk, rdram, {handle, 0x10000000 + rom_size, buffer + 32});
    EXPECT_EQ(vesk::load_u32(rdram, buffer + 32), 0xA5A5A5A5u);

    // Past the end of the 32 KiB save buffer, both ways.
    fill(buffer + 40, 8, 0x3C);
    // Two of the eight bytes fit, at 0x7FFE and 0x7FFF. The next write starts beyond the buffer
    // and must neither wrap round nor change it. The read from 0x7FFC then shows two zeros, the
    // two 0x3C bytes and untouched guards.
    ASSERT_TRUE(dma(sram_handle, 0x7FFE, buffer + 40, 8, 1));
    ASSERT_TRUE(dma(sram_handle, 0x07FFFF00, buffer + 40, 8, 1));
    fill(buffer, 16, guard);
    ASSERT_TRUE(dma(sram_handle, 0x7FFC, buffer, 16, 0));
    EXPECT_EQ(guest_bytes(buffer, 6), (std::vector<uint8_t>{0, 0, 0x3C, 0x3C, guard, guard}));
    fill(buffer, 4, guard);
    ASSERT_TRUE(dma(sram_handle, 0x07FFFF00, buffer, 4, 0));
    EXPECT_EQ(vesk::load_u8(rdram, buffer), guard);

    // Guest memory ends at 0xA0000000: the rest of the transfer is not made.
    ASSERT_TRUE(dma(0x10000000, 0x9FFFFFFE, 8, 0));
    EXPECT_EQ(vesk::load_u8(rdram, 0x9FFFFFFF), rom_byte(1));
}

TEST_F(PiTest, UnknownRegionsWarnAndPostNothing) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dma(raw_handle, 0x05000000, buffer, 4, 0));
    EXPECT_FALSE(dma(raw_handle, 0x05000000, buffer, 4, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[WARN] PI DMA read from unknown region, phys address 0x05000000\n"
              "[WARN] PI DMA write to unknown region, phys address 0x05000000\n");
    EXPECT_EQ(vesk::load_u8(rdram, buffer), guard);
    // Polls once more after both transfers, so a completion that was posted late would be noticed
    // too.
    EXPECT_EQ(result(call(osRecvMesg_vesk, rdram, {reply_queue, 0, 0})), failed);
}

TEST_F(PiTest, UnsupportedTransfersEndTheRun) {
    // Each of these statements runs in a child process, so the exit does not end the test run; the
    // pattern is matched against what the child writes to stderr.
    EXPECT_EXIT(dma(0x10000000, buffer, 4, 1), testing::ExitedWithCode(1), "ROM DMA write unimplemented");
    EXPECT_EXIT(call(osEPiRawStartDma_vesk, rdram, {}), testing::ExitedWithCode(1),
                "osEPiRawStartDma_vesk.*Function osEPiRawStartDma_vesk");
    // The handle still points at the save memory, but an EEPROM save type does not allow SRAM
    // access. SetUp restores the SRAM type for the next test.
    vesk::set_save_type(vesk::SaveType::Eeprom2K);
    EXPECT_EXIT(dma(sram_handle, 0, buffer, 4, 0), testing::ExitedWithCode(1),
                "Attempted to use SRAM saving with other save type\n.*Function do_dma");
    EXPECT_EXIT(dma(sram_handle, 0, buffer, 4, 1), testing::ExitedWithCode(1),
                "Attempted to use SRAM saving with other save type");
}

} // namespace
