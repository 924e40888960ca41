// The test cartridge's graphics task, run on guest memory set up as the runtime sets it up.

#include "interpreter_fixture.h"

#include "test_cartridge/cartridge.h"
#include "test_cartridge/graphics_microcode.h"
#include "vesk/guest_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace layout = test_cartridge::layout;

class CartridgeFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The game start copies the first MiB after ROM offset 0x1000 to the entry point.
        const std::vector<uint8_t> rom = test_cartridge::rom_bytes();
        vesk::copy_to_guest(memory.rdram(), layout::entry_address, rom.data() + 0x1000, rom.size() - 0x1000);
        workloadQueue.start({.sharedState = &sharedState});
        state.setup(Tolvo::State::Setup{.interpreter = &interpreter, .workloadQueue = &workloadQueue});
        interpreter.setState(&state);
    }

    void runTask() {
        // As the renderer bridge does for every graphics task.
        interpreter.loadUCodeGBI(layout::gfx_ucode_text_address & 0x3FFFFFF, layout::gfx_ucode_data_address & 0x3FFFFFF, true);
        const uint32_t start = layout::gfx_display_list_address & 0x3FFFFFF;
        interpreter.processDisplayLists(start, reinterpret_cast<Tolvo::GBICommand *>(memory.rdram() + start));
    }

    test_cartridge::GuestMemory memory;
    uint32_t miInterrupt = 0;
    Tolvo::SharedRenderState sharedState;
    Tolvo::WorkloadQueue workloadQueue;
    Tolvo::State state{memory.rdram(), uint32_t(vesk::guest_committed_size), &miInterrupt, nullptr};
    Tolvo::Interpreter interpreter;
};

TEST_F(CartridgeFrameTest, UnknownMicrocodeIsReportedAndNotWalked) {
    for (const Tolvo::GBIDatabaseEntry &entry : Tolvo::gbiTextDatabase()) {
        if (!entry.descriptors.empty() && entry.descriptors[0] == &test_cartridge::graphics_microcode()) {
            GTEST_SKIP() << "the cartridge microcode was registered by an earlier test of this process";
        }
    }
    testing::internal::CaptureStderr();
    runTask();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to find a matching GBI in the current database."), std::string::npos);
    EXPECT_NE(err.find("Detected name in data: RSP Gfx ucode F3DEX       fifo 2.08  Veskiled test cartridge\n"), std::string::npos);
    EXPECT_EQ(miInterrupt, 0u);
    EXPECT_EQ(state.frameCounter, 0u);
}

TEST_F(CartridgeFrameTest, FrameIsDrawnLoadedAndClosed) {
    test_cartridge::register_graphics_microcode(memory.rdram());
    runTask();
    ASSERT_NE(interpreter.currentGBI, nullptr);
    EXPECT_EQ(interpreter.currentGBI->family, uint32_t(Tolvo::GBIFamily::F3DEX2));

    // The full sync closed the frame and raised the display-processor interrupt.
    EXPECT_EQ(miInterrupt, 0x20u);
    EXPECT_EQ(state.frameCounter, 1u);
    const Tolvo::Framebuffer *screen = state.framebufferManager.find(layout::gfx_color_image);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->width, 320);
    EXPECT_EQ(screen->height, 240u);

    // The texture load was replayed into TMEM: one row per eight words, odd rows exchanged.
    const Tolvo::RDP &rdp = *state.rdp;
    for (uint32_t row = 0; row < 32; row++) {
        for (uint32_t k = 0; k < 64; k++) {
            const uint8_t texel = vesk::load_u8(memory.rdram(), 0x80000000u + layout::gfx_texture_address + row * 64 + k);
            ASSERT_EQ(rdp.tmem[(row * 64 + k) ^ ((row & 1) * 4)], texel) << row << " " << k;
        }
    }
    EXPECT_EQ(rdp.tiles[0].line, 8);
    EXPECT_EQ(rdp.fillColors[0], uint32_t(layout::gfx_fill_color) << 16 | layout::gfx_fill_color);
    EXPECT_TRUE(state.displayListReturnStack.empty());
}

TEST_F(CartridgeFrameTest, AddressesBeyondCommittedMemoryAreRefused) {
    test_cartridge::register_graphics_microcode(memory.rdram());
    interpreter.loadUCodeGBI(layout::gfx_ucode_text_address, layout::gfx_ucode_data_address, true);
    // With extended addressing a 31-bit target may name reserved but uncommitted memory, where
    // any read would fault.
    state.setExtendedAddressing(1);
    const uint32_t list = 0x700000;
    Tolvo::GBICommand *commands = reinterpret_cast<Tolvo::GBICommand *>(memory.rdram() + list);
    commands[0] = {0xDE000000, 0x80000000u | uint32_t(vesk::guest_committed_size)};
    commands[1] = {0xDF000000, 0};
    testing::internal::CaptureStderr();
    interpreter.processDisplayLists(list, commands);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("outside guest memory"), std::string::npos);

    // A raw RDP stream whose end lies beyond committed memory stops at its end.
    const uint32_t last = uint32_t(vesk::guest_committed_size) - 8;
    *reinterpret_cast<Tolvo::GBICommand *>(memory.rdram() + last) = {0x37000000, 0xCAFEF00D};
    interpreter.processRDPLists(last, reinterpret_cast<Tolvo::GBICommand *>(memory.rdram() + last),
                                reinterpret_cast<Tolvo::GBICommand *>(memory.rdram() + last + 64));
    EXPECT_EQ(state.rdp->fillColors[0], 0xCAFEF00Du);
}

} // namespace
