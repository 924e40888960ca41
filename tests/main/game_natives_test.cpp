/*
 * Runs native functions against a test guest memory and compares the registers and memory they
 * leave with worked values. The two display-list writers are called directly with a pointer to the
 * list register and take their mode from a word in guest memory. The others receive a CpuContext,
 * so their arguments and results travel in guest registers; the aspect ratio also depends on the
 * graphics option and the window.
 */
#include "veskiled/game_natives.h"

#include "display_fixture.h"
#include "test_cartridge/cartridge.h"
#include "test_cartridge/native_call.h"
#include "vesk/calling_convention.h"
#include "vesk/guest_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using test_cartridge::call;

constexpr uint32_t list_at = 0x80300000;

class GameNativesTest : public testing::Test {
protected:
    // Must stay declared before rdram, whose initializer calls into it.
    test_cartridge::GuestMemory memory;
    uint8_t* rdram = memory.rdram();

    std::array<uint32_t, 4> words_at(uint32_t address) const {
        return {vesk::load_u32(rdram, address), vesk::load_u32(rdram, address + 4), vesk::load_u32(rdram, address + 8),
                vesk::load_u32(rdram, address + 12)};
    }
};

// For a row that writes nothing, words is left empty and not compared.
struct WriterCase {
    int32_t mode;
    int kind; // -1: the scissor writer
    bool writes;
    std::array<uint32_t, 4> words;
};

TEST_F(GameNativesTest, AlignmentWritersFollowTheModeWordAndKind) {
    // Negative modes act like 0 and 2. In those modes the rect words depend on kind, while modes
    // 1, 3 and 7 give 0x00800800 for kinds 0, 1 and 2 alike. The scissor writer emits nothing in
    // mode 3.
    const WriterCase cases[] = {
        {0, -1, true, {0x64000005, 0x01000000, 0x00300020, 0xFFD003A0}},
        {2, -1, true, {0x64000005, 0x01000000, 0x00300020, 0xFFD003A0}},
        {-5, -1, true, {0x64000005, 0x01000000, 0x00300020, 0xFFD003A0}},
        {1, -1, true, {0x64000005, 0x01000000, 0x00300040, 0xFFD00380}},
        {3, -1, false, {}},
        {0, 1, true, {0x64000006, 0, 0, 0}},
        {2, 2, true, {0x64000006, 0x00400400, 0xFB000000, 0xFB000000}},
        {-1, 2, true, {0x64000006, 0x00400400, 0xFB000000, 0xFB000000}},
        {1, 0, true, {0x64000006, 0x00800800, 0, 0}},
        {3, 1, true, {0x64000006, 0x00800800, 0, 0}},
        {7, 2, true, {0x64000006, 0x00800800, 0, 0}},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " kind " << c.kind);
        // The word is read as signed: -5 is stored as 0xFFFFFFFB, yet must not be taken for a
        // large mode such as 3.
        vesk::store_u32(rdram, game_mode_word_address, static_cast<uint32_t>(c.mode));
        // A nonzero filler, because several expected words are 0 and an unwritten word would
        // otherwise pass.
        for (uint32_t i = 0; i < 16; i += 4) vesk::store_u32(rdram, list_at + i, 0xAAAAAAAA);
        uint64_t dl = vesk::sign_extend(list_at);
        if (c.kind < 0) {
            write_scissor_align_command(rdram, &dl);
        } else {
            write_rect_align_command(rdram, &dl, c.kind);
        }
        if (c.writes) {
            EXPECT_EQ(words_at(list_at), c.words);
            EXPECT_EQ(dl, vesk::sign_extend(list_at + 16));
        } else {
            // A skipped command must leave the pointer too, or the list would contain 16 bytes of
            // stale words.
            EXPECT_EQ(words_at(list_at), (std::array<uint32_t, 4>{0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA}));
            EXPECT_EQ(dl, vesk::sign_extend(list_at));
        }
    }
}

TEST_F(GameNativesTest, WritersAdvanceTheRegisterAsASignExtendedAddress) {
    // Adding 16 carries through the low half, 0x801FFFF0 to 0x80200000, and the upper 32 bits must
    // remain ones.
    uint64_t dl = vesk::sign_extend(0x801FFFF0);
    write_rect_align_command(rdram, &dl, 1);
    EXPECT_EQ(dl, 0xFFFFFFFF80200000ull);
}

// The result's high word returns in v0 and its low word in v1, each sign-extended by itself:
// 0x180000000 >> 1 is 0xC0000000, so v1 holds 0xFFFFFFFFC0000000. A count of 64 wraps to 0 and
// returns the value unchanged.
TEST_F(GameNativesTest, ArithmeticShiftOfASixtyFourBitValue) {
    struct Case {
        uint64_t value;
        uint32_t count;
        uint64_t v0, v1;
    };
    const Case cases[] = {
        {0x8000000000000000ull, 4, 0xFFFFFFFFF8000000ull, 0},
        {0x8000000000000000ull, 64, 0xFFFFFFFF80000000ull, 0},
        {0x8000000000000000ull, 63, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
        {0x0000000180000000ull, 1, 0, 0xFFFFFFFFC0000000ull},
        {0x1234567800000000ull, 32, 0, 0x12345678},
    };
    for (const Case& c : cases) {
        CpuContext ctx = call(ll_rshift_native, rdram, {uint32_t(c.value >> 32), uint32_t(c.value), 0, c.count});
        EXPECT_EQ(ctx.gpr[vesk::r_v0], c.v0) << std::hex << c.value << " >> " << c.count;
        EXPECT_EQ(ctx.gpr[vesk::r_v1], c.v1) << std::hex << c.value << " >> " << c.count;
    }
}

// Only the low 11 bits of the block number count: 0xFFFFF600 gives the checksum of 0x600, and
// 0x800 that of 0.
TEST_F(GameNativesTest, ControllerPakAddressChecksum) {
    // 0x8001 and 0xC01B are the rumble pak's addresses with their checksums.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {0x400, 0x01}, {0x600, 0x1B}, {0xFFFFF600, 0x1B}, {0x800, 0}};
    for (auto [address, crc] : cases) {
        EXPECT_EQ(test_cartridge::result(call(cont_address_crc_native, rdram, {address})), crc) << std::hex << address;
    }
}

TEST_F(GameNativesTest, ConstantResults) {
    EXPECT_EQ(call(all_interrupts_mask_native, rdram, {}).gpr[vesk::r_v0], 0x003FFF01u);
    EXPECT_EQ(call(stub_result_native_a, rdram, {1}).gpr[vesk::r_v0], 0u);
    EXPECT_EQ(call(stub_result_native_b, rdram, {1}).gpr[vesk::r_v0], 0u);
}

// The float argument goes in f12 and the result comes back in f0, so the context is filled by
// hand.
float aspect_for(uint8_t* rdram, float requested) {
    CpuContext ctx;
    vesk::reset_context(ctx);
    vesk::set_fpr_f32(ctx, 12, requested);
    get_aspect_ratio_export(rdram, &ctx);
    return vesk::fpr_f32(ctx, 0);
}

// Expanding yields the larger of the window's ratio and the requested one: 1024x1280 is 0.8, so
// 4/3 stays.
TEST_F(GameNativesTest, AspectRatioExpandsWithTheWindowOnlyWhenAsked) {
    struct Case {
        int width, height;
        uint32_t option;
        float requested, expected;
    };
    const Case cases[] = {
        {2560, 1080, game_test::aspect_expand, 4.0f / 3.0f, 2560.0f / 1080.0f},
        {1024, 1280, game_test::aspect_expand, 4.0f / 3.0f, 4.0f / 3.0f},
        {2560, 1080, game_test::aspect_original, 4.0f / 3.0f, 4.0f / 3.0f},
        {2560, 1080, 2, 1.5f, 1.5f},
        {800, 600, game_test::aspect_expand, 3.0f, 3.0f},
    };
    for (const Case& c : cases) {
        game_test::Display display(c.width, c.height, c.option);
        EXPECT_FLOAT_EQ(aspect_for(rdram, c.requested), c.expected) << c.width << "x" << c.height << " option " << c.option;
    }
    EXPECT_NEAR(2560.0f / 1080.0f, 2.370370f, 1e-6f);
}

// Expand is set without creating a Display, so there is no window size to widen to.
TEST_F(GameNativesTest, AspectRatioWithoutAWindowIsTheRequestedOne) {
    zentil::renderer::GraphicsConfig config;
    config.ar_option = game_test::aspect_expand;
    zentil::renderer::set_graphics_config(config);
    EXPECT_FLOAT_EQ(aspect_for(rdram, 4.0f / 3.0f), 4.0f / 3.0f);
}

} // namespace
