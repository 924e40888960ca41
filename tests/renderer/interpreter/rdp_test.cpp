/*
 * Drives the RDP state model through a renderer and checks three kinds of result: the stored
 * registers, the marks in drawStatus that record which draw attributes changed, and the
 * framebuffer pairs collected in the workload. Most tests call the setters directly; the last one
 * feeds raw two-word commands through a handler table and reads the same registers. Image changes
 * show up in the workload only once something is drawn, so those tests follow the setters with a
 * rectangle. Marks stay set until they are cleared, so a test clears them just before the call it
 * measures.
 */
#include "interpreter_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tolvo_test;
using Tolvo::DrawAttribute;

namespace {

// GoogleTest builds a new fixture for each test, so register and mark changes do not leak between
// tests. The renderer is built from the guest, which therefore has to be declared first.
class RDPTest : public ::testing::Test {
protected:
    Tolvo::RDP &rdp() { return renderer.rdp(); }
    bool marked(DrawAttribute attribute) const { return renderer.state.drawStatus.isChanged(attribute); }
    void clearMarks() { renderer.state.drawStatus.clear(); }
    void drawSomething() { rdp().fillRectangle(0, 0, 40, 40); }

    Guest guest;
    Renderer renderer{guest};
};

TEST_F(RDPTest, ResetState) {
    const Tolvo::FixedRect &scissor = rdp().scissors[0];
    EXPECT_EQ(scissor, Tolvo::FixedRect(0, 0, 8192, 8192));
    // Rectangle coordinates are in quarter pixels: 8192 / 4 = 2048 pixels.
    EXPECT_EQ(scissor.width(false, false), 2048);
    EXPECT_EQ(rdp().scissorLeftOrigins[0], 2048);
    // Lengths count 64-bit words. A triangle has 4 words of edges, plus 8 for shade, 8 for texture
    // and 2 for depth, so 0x0D (shade and depth) takes 4 + 8 + 2 = 14 and 0x0F (all three) takes
    // 22.
    EXPECT_EQ(rdp().commandLengths[0x08], 4);
    EXPECT_EQ(rdp().commandLengths[0x0D], 14);
    EXPECT_EQ(rdp().commandLengths[0x0F], 22);
    EXPECT_EQ(rdp().commandLengths[0x24], 2);
    EXPECT_EQ(rdp().commandLengths[0x36], 1);
}

TEST_F(RDPTest, SameColorImageTwiceStartsOnePair) {
    rdp().setColorImage(0, 2, 320, 0x100000);
    rdp().setColorImage(0, 2, 320, 0x100000);
    drawSomething();
    EXPECT_EQ(renderer.workload().framebufferPairCount, 1u);
    rdp().setColorImage(0, 2, 320, 0x100000);
    // Setting the image that is already current must not raise the change flag, or the next draw
    // would open a needless pair.
    EXPECT_FALSE(rdp().colorImageChanged);
    drawSomething();
    EXPECT_EQ(renderer.workload().framebufferPairCount, 1u);
    // drawCallCount counts closed draw calls. The second rectangle is still open here, so two
    // rectangles give 1.
    EXPECT_EQ(renderer.workload().framebufferPairs[0].drawCallCount, 1u) << "the second rectangle closed the first";

    // A run of image changes without drawing gives one pair; the old one closes with reason 3.
    rdp().setColorImage(0, 2, 320, 0x200000);
    rdp().setColorImage(0, 2, 320, 0x300000);
    rdp().setDepthImage(0x400000);
    drawSomething();
    const Tolvo::Workload &w = renderer.workload();
    ASSERT_EQ(w.framebufferPairCount, 2u);
    // Colour and depth both changed before this draw, and the colour reason 3 wins over the depth
    // reason 4 seen in the next test. Address 0x200000 was never drawn to, so it leaves no pair
    // behind.
    EXPECT_EQ(w.framebufferPairs[0].flushReason, 3u);
    EXPECT_EQ(w.framebufferPairs[1].colorAddress, 0x300000u);
    EXPECT_EQ(w.framebufferPairs[1].depthAddress, 0x400000u);
}

TEST_F(RDPTest, DepthChangeAloneSubmitsWithReasonFour) {
    rdp().setColorImage(0, 2, 320, 0x100000);
    drawSomething();
    rdp().setDepthImage(0x180000);
    // The repeated address adds nothing: the single depth change still yields exactly one new pair
    // at the next draw.
    rdp().setDepthImage(0x180000);
    drawSomething();
    ASSERT_EQ(renderer.workload().framebufferPairCount, 2u);
    EXPECT_EQ(renderer.workload().framebufferPairs[0].flushReason, 4u);
}

TEST_F(RDPTest, ImageAddressesAreMaskedUnlessExtendedAddressing) {
    rdp().setColorImage(0, 2, 320, 0x8F123456);
    // Without extended addressing only the low 24 bits survive: 0x8F123456 becomes 0x123456.
    EXPECT_EQ(rdp().colorImage.address, 0x123456u);
    renderer.state.setExtendedAddressing(1);
    rdp().setTextureImage(0, 2, 32, 0x8F123456);
    // With extended addressing, bit 31 marks an address whose low 31 bits are kept. When that bit
    // is clear, as in the next call, the address is still cut to 24 bits.
    EXPECT_EQ(rdp().textureImage.address, 0x0F123456u);
    rdp().setTextureImage(0, 2, 32, 0x0F123456);
    EXPECT_EQ(rdp().textureImage.address, 0x00123456u);
}

TEST_F(RDPTest, ScissorAlignmentAndClamps) {
    // Origins are scaled by the width of the colour image, so the image must be set before any
    // aligned scissor.
    rdp().setColorImage(0, 2, 320, 0x100000);
    struct Case {
        const char *name;
        Tolvo::AlignmentRecord alignment;
        Tolvo::FixedRect given;
        Tolvo::FixedRect expected;
    };
    Tolvo::AlignmentRecord centre;
    // An origin is a fraction of 1024 of the image width: 256 / 1024 x 320 pixels = 80 pixels, or
    // 320 quarter pixels added to the left edge. The right origin 1024 below adds the whole width,
    // 1280.
    centre.leftOrigin = 256;
    Tolvo::AlignmentRecord offsets;
    offsets.ulxOffset = -8;
    offsets.lryOffset = 12;
    offsets.rightOrigin = 1024;
    Tolvo::AlignmentRecord clamped;
    clamped.clampMinX = 0;
    clamped.clampMaxX = 1280;
    clamped.clampMinY = 0;
    clamped.clampMaxY = 960;
    const Case cases[] = {
        {"no alignment", Tolvo::AlignmentRecord(), {4, 8, 1280, 960}, {4, 8, 1280, 960}},
        {"left origin 256 adds a quarter of the width", centre, {0, 0, 1280, 960}, {320, 0, 1280, 960}},
        {"offsets and right origin", offsets, {16, 16, 100, 100}, {8, 16, 100 + 320 * 4, 112}},
        {"clamped per coordinate", clamped, {-40, -4, 2000, 1000}, {0, 0, 1280, 960}},
        {"inverted stays as given", clamped, {1000, 900, 20, 40}, {1000, 900, 20, 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case has already set the scissor mark, so without this the check at the end
        // of the loop would prove nothing.
        clearMarks();
        // The alignment applies to the rectangle passed after it, so it has to be set first.
        rdp().setScissorAlign(c.alignment);
        rdp().setScissor(2, c.given.ulx, c.given.uly, c.given.lrx, c.given.lry);
        EXPECT_EQ(rdp().scissors[0], c.expected);
        EXPECT_EQ(rdp().scissorModes[0], 2);
        EXPECT_EQ(rdp().scissorLeftOrigins[0], c.alignment.leftOrigin);
        EXPECT_TRUE(marked(DrawAttribute::Scissor));
    }
    // In the inverted case each coordinate already lies inside its clamp range, so nothing moves.
    // The left edge stays beyond the right one, and such a rectangle counts as null.
    EXPECT_TRUE(Tolvo::FixedRect(1000, 900, 20, 40).isNull());
}

TEST_F(RDPTest, StacksPushAndPopWithinTheirLimits) {
    rdp().setEnvColor(0xFF000080);
    clearMarks();
    rdp().popEnvColor();
    EXPECT_FALSE(marked(DrawAttribute::EnvColor)) << "pop at one entry does nothing";
    EXPECT_FLOAT_EQ(rdp().envColors[0][0], 1.0f);

    // A push copies the top entry, so the following set changes entry 1 only and the pop uncovers
    // the old colour with alpha 0x80 = 128 / 255.
    rdp().pushEnvColor();
    rdp().setEnvColor(0x00FF0000);
    EXPECT_FLOAT_EQ(rdp().envColors[1][1], 1.0f);
    clearMarks();
    rdp().popEnvColor();
    EXPECT_TRUE(marked(DrawAttribute::EnvColor));
    EXPECT_EQ(rdp().envCount, 1);
    EXPECT_FLOAT_EQ(rdp().envColors[0][3], 128.0f / 255.0f);

    for (int i = 0; i < 40; i++) {
        rdp().pushScissor();
    }
    EXPECT_EQ(rdp().scissorCount, Tolvo::RDP::StackSize);
    // Each push copied the entry below it, so the first scissor has travelled up the stack
    // unchanged.
    EXPECT_EQ(rdp().scissors[15], rdp().scissors[0]);

    rdp().setPrimColor(128, 16, 0x10203040);
    rdp().pushPrimColor();
    // The two values have different divisors and still meet at one half: 128 / 256 and 16 / 32.
    EXPECT_FLOAT_EQ(rdp().primLods[1][0], 0.5f);
    EXPECT_FLOAT_EQ(rdp().primLods[1][1], 0.5f);
}

TEST_F(RDPTest, SettersMarkOnlyRealChanges) {
    rdp().setOtherMode(0x00100000, 0x20);
    EXPECT_TRUE(marked(DrawAttribute::OtherMode));
    // The mark from the first call must go, otherwise the repeated call could not be told apart
    // from a real change.
    clearMarks();
    rdp().setOtherMode(0x00100000, 0x20);
    EXPECT_FALSE(marked(DrawAttribute::OtherMode));
    rdp().setCombine(0x1122334455667788ULL);
    EXPECT_TRUE(marked(DrawAttribute::Combine));
    clearMarks();
    rdp().setCombine(0x1122334455667788ULL);
    EXPECT_FALSE(marked(DrawAttribute::Combine));
    rdp().setTextureImage(0, 2, 32, 0x1000);
    EXPECT_TRUE(marked(DrawAttribute::Texture));
}

// Display-list commands of the RDP, decoded through the display-list numbering of a table.
TEST_F(RDPTest, DisplayListCommandsDecodeTheirFields) {
    Tolvo::GBI table;
    table.setupRDP(true);
    // Holds the two raw command words and a check to run on the RDP afterwards. The opcode is the
    // top byte of w0.
    struct Case {
        const char *name;
        uint32_t w0, w1;
        std::function<void(Tolvo::RDP &)> check;
    };
    // The cases run on one renderer and registers pile up, so each check reads only what its own
    // command writes. In the combine case w1 becomes the upper half of the 64-bit value and w0,
    // opcode byte included, the lower half.
    const Case cases[] = {
        {"set tile", 0xF5000000 | (2u << 21) | (1u << 19) | (17u << 9) | 300u, (5u << 24) | (9u << 20) | (2u << 18) | (7u << 14) | (3u << 10) | (1u << 8) | (6u << 4) | 11u,
         [](Tolvo::RDP &r) {
             // Bits 24 and up of w1 choose the tile, here 5. The T fields sit above the S fields
             // in the same word.
             const Tolvo::TileDescriptor &t = r.tiles[5];
             EXPECT_EQ(t.fmt, 2);
             EXPECT_EQ(t.siz, 1);
             EXPECT_EQ(t.line, 17);
             EXPECT_EQ(t.tmem, 300);
             EXPECT_EQ(t.palette, 9);
             EXPECT_EQ(t.cmt, 2);
             EXPECT_EQ(t.maskt, 7);
             EXPECT_EQ(t.shiftt, 3);
             EXPECT_EQ(t.cms, 1);
             EXPECT_EQ(t.masks, 6);
             EXPECT_EQ(t.shifts, 11);
         }},
        {"set tile size", 0xF2000000 | (12u << 12) | 34u, (3u << 24) | (1020u << 12) | 4000u,
         [](Tolvo::RDP &r) {
             EXPECT_EQ(r.tiles[3].uls, 12);
             EXPECT_EQ(r.tiles[3].ult, 34);
             EXPECT_EQ(r.tiles[3].lrs, 1020);
             EXPECT_EQ(r.tiles[3].lrt, 4000);
         }},
        {"set other mode", 0xEF00A5A5, 0xDEADBEEF,
         [](Tolvo::RDP &r) {
             // The opcode byte 0xEF is stripped from the high word, while the low word keeps all
             // 32 bits.
             EXPECT_EQ(r.otherModeHigh, 0x00A5A5u);
             EXPECT_EQ(r.otherModeLow, 0xDEADBEEFu);
         }},
        {"set combine", 0xFC123456, 0x89ABCDEF, [](Tolvo::RDP &r) { EXPECT_EQ(r.combines[0], 0x89ABCDEFFC123456ULL); }},
        {"set scissor", 0xED000000 | (8u << 12) | 16u, (2u << 24) | (1280u << 12) | 960u,
         [](Tolvo::RDP &r) {
             EXPECT_EQ(r.scissors[0], Tolvo::FixedRect(8, 16, 1280, 960));
             EXPECT_EQ(r.scissorModes[0], 2);
         }},
        {"set primitive colour", 0xFA000000 | (0x15u << 8) | 0x40u, 0xFF7F0000,
         [](Tolvo::RDP &r) {
             EXPECT_FLOAT_EQ(r.primColors[0][0], 1.0f);
             EXPECT_FLOAT_EQ(r.primColors[0][1], 127.0f / 255.0f);
             EXPECT_FLOAT_EQ(r.primLods[0][0], 0.25f);
             EXPECT_FLOAT_EQ(r.primLods[0][1], 21.0f / 32.0f);
         }},
        {"set primitive depth", 0xEE000000, 0x80004000,
         [](Tolvo::RDP &r) {
             // Bit 15 is not part of the depth, so 0x8000 gives 0. Multiplying by 65537 repeats
             // the 16 bits in both halves of a 32-bit fraction: 0x4000 becomes 0x40004000, just
             // above 0.25.
             EXPECT_FLOAT_EQ(r.primDepth[0], 0.0f);
             EXPECT_FLOAT_EQ(r.primDepth[1], float(0x4000 * 65537.0 / 4294967296.0));
         }},
        {"set convert", 0xEC000000 | (0x1A5u << 13) | (0x0C3u << 4) | 0xBu, (0x11u << 27) | (0x1F0u << 18) | (0x0F1u << 9) | 0x123u,
         [](Tolvo::RDP &r) {
             // Nine-bit two's complement: the SDK writes -43 as 0x1D5.
             EXPECT_EQ(r.convert[0], 0x1A5 - 0x200);
             EXPECT_EQ(r.convert[1], 0x0C3);
             // This coefficient straddles the words: four bits 0xB from w0 and five bits 0x11 from
             // w1 make 369, and 369 - 512 = -143.
             EXPECT_EQ(r.convert[2], ((0xB << 5) | 0x11) - 0x200);
             EXPECT_EQ(r.convert[3], 0x1F0 - 0x200);
             EXPECT_EQ(r.convert[4], 0x0F1);
             EXPECT_EQ(r.convert[5], 0x123 - 0x200);
         }},
        {"set key R", 0xEB000000, 0x0FFF33CC,
         [](Tolvo::RDP &r) {
             EXPECT_FLOAT_EQ(r.keyCenter[0], 0x33 / 255.0f);
             EXPECT_FLOAT_EQ(r.keyScale[0], 0xCC / 255.0f);
             // The width is 12 bits with 8 of fraction, so 0xFFF is just under 16. Centre and
             // scale are plain bytes over 255.
             EXPECT_FLOAT_EQ(r.keyWidth[0], 0xFFF / 256.0f);
         }},
        {"set key GB", 0xEA000000 | (0x180u << 12) | 0x0C0u, 0x11223344,
         [](Tolvo::RDP &r) {
             EXPECT_FLOAT_EQ(r.keyCenter[1], 0x11 / 255.0f);
             EXPECT_FLOAT_EQ(r.keyScale[1], 0x22 / 255.0f);
             EXPECT_FLOAT_EQ(r.keyCenter[2], 0x33 / 255.0f);
             EXPECT_FLOAT_EQ(r.keyScale[2], 0x44 / 255.0f);
             EXPECT_FLOAT_EQ(r.keyWidth[1], 1.5f);
             EXPECT_FLOAT_EQ(r.keyWidth[2], 0.75f);
         }},
        {"set fill colour", 0xF7000000, 0x12345678, [](Tolvo::RDP &r) { EXPECT_EQ(r.fillColors[0], 0x12345678u); }},
        {"set colour image", 0xFF000000 | (0u << 21) | (2u << 19) | 319u, 0x80123400,
         [](Tolvo::RDP &r) {
             // The command stores the width minus one, so 319 means 320 pixels.
             EXPECT_EQ(r.colorImage, (Tolvo::TextureImage{0x123400, 0, 2, 320}));
             EXPECT_TRUE(r.colorImageChanged);
         }},
        {"set texture image", 0xFD000000 | (4u << 21) | (1u << 19) | 63u, 0x00200000,
         [](Tolvo::RDP &r) { EXPECT_EQ(r.textureImage, (Tolvo::TextureImage{0x200000, 4, 1, 64})); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tolvo::GBICommand cmd{c.w0, c.w1};
        Tolvo::GBICommand *cursor = &cmd;
        // A missing handler would be called through a null pointer below. The assertion leaves the
        // whole test, not just this case.
        ASSERT_NE(table.handlers[cmd.opcode()], nullptr);
        table.handlers[cmd.opcode()](&renderer.state, &cursor);
        c.check(rdp());
    }
}

} // namespace
