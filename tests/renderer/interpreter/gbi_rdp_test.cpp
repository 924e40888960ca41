/*
 * Builds RDP command words by hand, lets the interpreter run them from guest memory, and checks
 * the vertices, draw state and registers that come out. The triangle tests write raw lists at
 * 0x1000 and give processRDPLists a start and an end pointer. The later tests also run display
 * lists through processDisplayLists, for which their fixture binds a microcode beforehand.
 * Workload and state carry over between lists run within one test, so later expectations there
 * build on earlier ones.
 */
#include "interpreter_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace tolvo_test;

namespace {

// Gives s15.16 bits rounded to the nearest step: 0.5 becomes 0x8000 and -1 becomes -65536, whose
// bits are 0xFFFF0000.
int32_t fixed(double v) {
    return int32_t(std::lround(v * 65536.0));
}

// A block of four attributes' start, DxDx, DxDe and DxDy values (s15.16), eight words.
std::vector<Tolvo::GBICommand> attributeBlock(const std::array<std::array<double, 4>, 4> &values) {
    std::vector<Tolvo::GBICommand> block(8, Tolvo::GBICommand{0, 0});
    for (int which = 0; which < 4; which++) {
        // Integer halves go to words 0, 1, 4 and 5 and their fraction halves two words later, so
        // start and DxDx fill words 0 to 3, and DxDe and DxDy words 4 to 7.
        const int word = (which & 1) + ((which & 2) ? 4 : 0);
        uint32_t integer[4], fraction[4];
        for (int a = 0; a < 4; a++) {
            // Unsigned before the shift, so a negative value splits into a floored integer and a
            // positive fraction: -0.5 is 0xFFFF8000, giving 0xFFFF and 0x8000.
            const uint32_t v = uint32_t(fixed(values[size_t(a)][size_t(which)]));
            integer[a] = v >> 16;
            fraction[a] = v & 0xFFFF;
        }
        block[size_t(word)] = {(integer[0] << 16) | integer[1], (integer[2] << 16) | integer[3]};
        block[size_t(word) + 2] = {(fraction[0] << 16) | fraction[1], (fraction[2] << 16) | fraction[3]};
    }
    return block;
}

struct Vertex {
    float x, y, z, w;
    float r, g, b, a;
    float s, t;
};

// The low three bits of command choose the optional blocks: 4 adds shade, 2 texture and 1 depth.
// Shade and texture are real numbers that attributeBlock converts, while the depth words are sent
// as they stand.
struct TriangleCase {
    const char *name;
    uint32_t command; // 0x08-0x0F
    uint32_t otherModeHigh;
    std::array<std::array<double, 4>, 4> shade; // r, g, b, a: start, DxDx, DxDe, DxDy
    std::array<std::array<double, 4>, 4> texture; // s, t, w
    std::array<int32_t, 3> depth;               // z, DzDx, DzDe
    std::array<Vertex, 3> expected;
};

void PrintTo(const TriangleCase &c, std::ostream *os) {
    *os << c.name;
}

// Edges of every case: YH 10, YM 20, YL 30; XH 100 with slope 0.5, XL 150. The major edge is at
// x = 105 on YM, so the third vertex lies 45 pixels from it.
constexpr double XH = 100.0, DxHDy = 0.5, XL = 150.0;

// Vertices are listed top, bottom, middle. The bottom one lies 20 lines down the major edge and
// adds 20 DxDe; the middle one adds 10 DxDe and 45 DxDx. Textured s is therefore 32, then 32 + 20
// * 0.5 = 42, then 32 + 5 + 45 = 82. With perspective, s comes out as 32768 * s / w: 32768 * 64 /
// 2 = 1048576. DxDy is zero throughout, so these cases say nothing about it.
const TriangleCase triangleCases[] = {
    {"flat", 0x08, 0, {}, {}, {},
     {{{100, 10, 0, 1, 0, 0, 0, 0, 0, 0}, {110, 30, 0, 1, 0, 0, 0, 0, 0, 0}, {150, 20, 0, 1, 0, 0, 0, 0, 0, 0}}}},
    {"shaded", 0x0C, 0, {{{255, -1, 0, 0}, {0, 0, 10, 0}, {51, 0, 0, 0}, {255, 0, 0, 0}}}, {}, {},
     {{{100, 10, 0, 1, 1, 0, 0.2f, 1, 0, 0},
       {110, 30, 0, 1, 1, 200 / 255.0f, 0.2f, 1, 0, 0},
       {150, 20, 0, 1, 210 / 255.0f, 100 / 255.0f, 0.2f, 1, 0, 0}}}},
    {"textured", 0x0A, 0, {}, {{{32, 1, 0.5, 0}, {64, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, {},
     {{{100, 10, 0, 1, 0, 0, 0, 0, 32, 64}, {110, 30, 0, 1, 0, 0, 0, 0, 42, 64}, {150, 20, 0, 1, 0, 0, 0, 0, 82, 64}}}},
    {"textured with perspective", 0x0A, 1u << 19, {}, {{{64, 0, 0, 0}, {32, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 0}}}, {},
     {{{100, 10, 0, 32768000, 0, 0, 0, 0, 1048576, 524288},
       {110, 30, 0, 32768000, 0, 0, 0, 0, 1048576, 524288},
       {150, 20, 0, 32768000, 0, 0, 0, 0, 1048576, 524288}}}},
    {"depth", 0x09, 0, {}, {}, {0x40000000, 0x10000, 0x100000},
     {{{100, 10, 0.5f, 1, 0, 0, 0, 0, 0, 0},
       {110, 30, float((0x40000000 + 20.0 * 0x100000) / 2147483648.0), 1, 0, 0, 0, 0, 0, 0},
       {150, 20, float((0x40000000 + 10.0 * 0x100000 + 45.0 * 0x10000) / 2147483648.0), 1, 0, 0, 0, 0, 0, 0}}}},
};

class RawTriangleTest : public ::testing::TestWithParam<TriangleCase> {};

TEST_P(RawTriangleTest, DecodesThreeScreenVertices) {
    const TriangleCase &c = GetParam();
    Guest guest(1u << 20);
    Renderer renderer(guest);
    renderer.rdp().setOtherMode(c.otherModeHigh, 0);
    // Y values are in quarter lines, so YL is 120, YM 80 and YH 40. Level 2 sits at bit 19 and
    // tile 5 at bit 16. The edges follow in the order low, high, middle; the middle one stays zero
    // because the expected vertices use only XL, XH and the slope of XH.
    std::vector<Tolvo::GBICommand> commands = {
        {(c.command << 24) | (2u << 19) | (5u << 16) | uint32_t(30 * 4), (uint32_t(20 * 4) << 16) | uint32_t(10 * 4)},
        {uint32_t(fixed(XL)), 0},
        {uint32_t(fixed(XH)), uint32_t(fixed(DxHDy))},
        {0, 0},
    };
    // The blocks must follow the edges in the order shade, texture, depth, since nothing in the
    // data marks where one begins.
    if (c.command & 4) {
        const auto block = attributeBlock(c.shade);
        commands.insert(commands.end(), block.begin(), block.end());
    }
    if (c.command & 2) {
        const auto block = attributeBlock(c.texture);
        commands.insert(commands.end(), block.begin(), block.end());
    }
    if (c.command & 1) {
        commands.push_back({uint32_t(c.depth[0]), uint32_t(c.depth[1])});
        commands.push_back({uint32_t(c.depth[2]), 0});
    }
    // Lengths count 8-byte commands: 4 for the edges alone, 12 with one attribute block, 6 with
    // depth. A mismatch stops the case before a list of the wrong size is run.
    ASSERT_EQ(commands.size(), renderer.rdp().commandLengths[c.command]);
    for (size_t i = 0; i < commands.size(); i++) {
        *guest.at(0x1000 + uint32_t(i) * 8) = commands[i];
    }
    renderer.interpreter.processRDPLists(0x1000, guest.at(0x1000), guest.at(0x1000 + uint32_t(commands.size()) * 8));

    const Tolvo::Workload &w = renderer.workload();
    ASSERT_EQ(w.rectPositions.size(), 12u);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const Vertex &v = c.expected[size_t(i)];
        const float position[4] = {v.x, v.y, v.z, v.w};
        const float color[4] = {v.r, v.g, v.b, v.a};
        for (int k = 0; k < 4; k++) {
            // The relative part serves the perspective case, where floats near 32768000 are 2
            // apart and 1e-6 allows about 33. The absolute part gives expected zeros some room.
            EXPECT_NEAR(w.rectPositions[size_t(i * 4 + k)], position[k], std::fabs(position[k]) * 1e-6 + 1e-4);
            EXPECT_NEAR(w.rectColors[size_t(i * 4 + k)], color[k], 1e-4);
        }
        EXPECT_NEAR(w.rectTexcoords[size_t(i * 2)], v.s, std::fabs(v.s) * 1e-6 + 1e-4);
        EXPECT_NEAR(w.rectTexcoords[size_t(i * 2 + 1)], v.t, std::fabs(v.t) * 1e-6 + 1e-4);
    }
    const Tolvo::DrawCall &d = renderer.state.drawCall;
    EXPECT_EQ(d.triangleCount, 1u);
    EXPECT_EQ(d.textureTile, 5);
    // The command holds the highest level, 2, so the count is one more.
    EXPECT_EQ(d.textureLevels, 3);
    EXPECT_EQ(w.framebufferPairs[0].projections[0].type, 4u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RawTriangleTest, ::testing::ValuesIn(triangleCases), caseName<TriangleCase>);

// YH, YM and YL are 14-bit s11.2 fields: the two bits above each are not part of it.
TEST(RawTriangleEdges, YFieldsAreFourteenBitSigned) {
    Guest guest(1u << 20);
    Renderer renderer(guest);
    // -15 lines is -60, or 0x3FC4 in 14 bits, and -2.25 lines is -9, or 0x3FF7. Read as a signed
    // 16-bit value with the stray 0xC000, YL would be -4056 rather than 40.
    const uint32_t yh = uint32_t(-15 * 4) & 0x3FFF, ym = uint32_t(-2 * 4 - 1) & 0x3FFF, yl = 40 * 4;
    const std::vector<Tolvo::GBICommand> commands = {
        {0x08000000 | 0xC000 | yl, (0xC000 | ym) << 16 | 0xC000 | yh},
        {uint32_t(fixed(XL)), 0},
        {uint32_t(fixed(XH)), 0},
        {0, 0},
    };
    for (size_t i = 0; i < commands.size(); i++) {
        *guest.at(0x1000 + uint32_t(i) * 8) = commands[i];
    }
    renderer.interpreter.processRDPLists(0x1000, guest.at(0x1000), guest.at(0x1000 + uint32_t(commands.size()) * 8));
    const Tolvo::Workload &w = renderer.workload();
    ASSERT_EQ(w.rectPositions.size(), 12u);
    EXPECT_FLOAT_EQ(w.rectPositions[1], -15.0f);
    EXPECT_FLOAT_EQ(w.rectPositions[5], 40.0f);
    EXPECT_FLOAT_EQ(w.rectPositions[9], -2.25f);
}

class RDPCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running without a command table.
        ASSERT_NE(bindTestMicrocode(guest, renderer), nullptr);
    }
    Guest guest;
    Renderer renderer{guest};
};

TEST_F(RDPCommandTest, TextureRectangleTakesItsSecondHalfFromTheFollowingCommands) {
    // Display list: E4 with the two following G_RDPHALF commands, then end.
    const uint32_t w0 = 0xE4000000 | (128u << 12) | 64u, w1 = (2u << 24) | (0u << 12) | 0u;
    // Rectangle corners have two fraction bits, so 128 by 64 is 32 by 16 pixels. s = 32 and t = 64
    // have five, which gives the 1.0 and 2.0 below. The tile sits at bit 24 of the second word.
    guest.write(0x1000, {{w0, w1}, {0xE1000000, (32u << 16) | 64u}, {0xF1000000, (1024u << 16) | 2048u}, {0xDF000000, 0}});
    renderer.interpreter.processDisplayLists(0x1000, guest.at(0x1000));
    const Tolvo::DrawCall &d = renderer.state.drawCall;
    EXPECT_EQ(d.rect, Tolvo::FixedRect(0, 0, 128, 64));
    EXPECT_EQ(d.dtdy, 2048);
    EXPECT_EQ(d.textureTile, 2);
    ASSERT_EQ(renderer.workload().rectTexcoords.size(), 12u);
    EXPECT_FLOAT_EQ(renderer.workload().rectTexcoords[0], 1.0f);
    EXPECT_FLOAT_EQ(renderer.workload().rectTexcoords[1], 2.0f);
    EXPECT_EQ(renderer.state.rdpHalf1, 0u) << "the halves are part of the rectangle, not G_RDPHALF commands";

    // Raw form: the second word belongs to the same 16-byte command.
    guest.write(0x2000, {{0x25000000 | (128u << 12) | 64u, (1u << 24)}, {(32u << 16) | 64u, (1024u << 16) | 1024u}});
    renderer.interpreter.processRDPLists(0x2000, guest.at(0x2000), guest.at(0x2010));
    EXPECT_EQ(renderer.state.drawCall.textureTile, 1);
    // Twelve more values, since the second rectangle is added to the same workload.
    EXPECT_EQ(renderer.workload().rectTexcoords.size(), 24u);
    EXPECT_FLOAT_EQ(renderer.workload().rectTexcoords[12 + 2], 1.0f) << "flipped: upper right takes (sL, tB)";
}

TEST_F(RDPCommandTest, FullSyncClosesTheFrameAndRaisesTheInterrupt) {
    // A bit that is already pending shows that the sync adds 0x20 to it and does not overwrite it.
    renderer.miInterrupt = 0x01;
    guest.write(0x1000, {{0xF6000000 | (40u << 12) | 40u, 0}, {0xE9000000, 0}, {0xF7000000, 0xABCD}, {0xDF000000, 0}});
    renderer.interpreter.processDisplayLists(0x1000, guest.at(0x1000));
    EXPECT_EQ(renderer.miInterrupt, 0x21u);
    EXPECT_EQ(renderer.interruptChecks, 1);
    EXPECT_EQ(renderer.state.frameCounter, 1u);
    EXPECT_EQ(renderer.rdp().fillColors[0], 0xABCDu) << "without the last-sync link the list goes on";

    // With the link set, a full sync right before the outermost end of list ends the list.
    Tolvo::State::Setup setup{.interpreter = &renderer.interpreter, .workloadQueue = &renderer.workloadQueue, .lastSyncEndsList = true};
    renderer.state.setup(setup);
    guest.write(0x2000, {{0xE9000000, 0}, {0xDF000000, 0}});
    // Here a fill colour follows the sync, so the sync must not end the list even with the link
    // set.
    guest.write(0x3000, {{0xE9000000, 0}, {0xF7000000, 0x1234}, {0xDF000000, 0}});
    renderer.interpreter.processDisplayLists(0x2000, guest.at(0x2000));
    EXPECT_EQ(renderer.state.frameCounter, 2u);
    renderer.interpreter.processDisplayLists(0x3000, guest.at(0x3000));
    EXPECT_EQ(renderer.rdp().fillColors[0], 0x1234u);
    EXPECT_EQ(renderer.state.frameCounter, 3u);
}

TEST_F(RDPCommandTest, SegmentedImageCommandsResolveThroughTheRSP) {
    renderer.state.rsp->setSegment(1, 0x00200000);
    // The top byte of an address picks the segment: 0x01000400 is offset 0x400 in segment 1, so
    // 0x200400. Width fields hold the width less one, 319 for 320.
    guest.write(0x1000, {{0xFF100000 | 319u, 0x01000400}, {0xFE000000, 0x01010000}, {0xFD100000 | 31u, 0x01001000}, {0xDF000000, 0}});
    renderer.interpreter.processDisplayLists(0x1000, guest.at(0x1000));
    EXPECT_EQ(renderer.rdp().colorImage, (Tolvo::TextureImage{0x200400, 0, 2, 320}));
    EXPECT_EQ(renderer.rdp().depthAddress, 0x210000u);
    EXPECT_EQ(renderer.rdp().textureImage, (Tolvo::TextureImage{0x201000, 0, 2, 32}));
}

} // namespace
