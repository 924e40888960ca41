/*
 * Checks how the RDP turns fill and texture rectangles into draw calls: final edges, vertex data,
 * framebuffer pairs, drawn areas and sampled tile bounds. A table of cases drives one
 * parameterized test, which sets the colour image, mode, scissor and alignment before drawing,
 * since these shape the result. The remaining tests draw several rectangles through one renderer,
 * or compare a rectangle's texture hash with one computed directly from guest memory. Draws are
 * inspected without a full sync, while the workload still holds them.
 */
#include "interpreter_fixture.h"
#include "tolvo/tmem_hash.h"

#include <gtest/gtest.h>

#include <optional>
#include <xxhash.h>

using namespace tolvo_test;

namespace {

// The cycle type is a two-bit field at bit 20 of the high mode word; a case with 0 there runs in
// 1-cycle mode.
constexpr uint32_t FillCycle = 3u << 20;
constexpr uint32_t CopyCycle = 2u << 20;

// Edges are in quarter pixels, s and t in 1/32 texel, and dsdx and dtdy in 1/1024 texel per pixel.
// The expected sL, tT, sR and tB are in whole texels: an s of 32 gives sL = 1.
struct RectCase {
    const char *name;
    bool textured;
    uint32_t otherModeHigh;
    // Left empty, no scissor command is sent and the renderer's initial one applies.
    std::optional<Tolvo::FixedRect> scissor;
    Tolvo::AlignmentRecord alignment;
    int32_t ulx, uly, lrx, lry;
    int16_t s, t, dsdx, dtdy;
    bool flip;
    // Expected; no rect means nothing is drawn.
    std::optional<Tolvo::FixedRect> rect;
    int16_t expectedDsdx;
    float sL, tT, sR, tB;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const RectCase &c, std::ostream *os) {
    *os << c.name;
}

// An offset of 200 moves the left edge from 0 to 200, beyond a right edge of 160, so nothing
// remains to draw.
Tolvo::AlignmentRecord offsetAlignment(int32_t ulxOffset) {
    Tolvo::AlignmentRecord a;
    a.ulxOffset = ulxOffset;
    return a;
}

// The colour image is 320 pixels wide, so half of it is 160 pixels or 640 quarter pixels: edges 0
// and 160 become 640 and 800.
Tolvo::AlignmentRecord centreAlignment() {
    Tolvo::AlignmentRecord a;
    a.leftOrigin = 512;
    a.rightOrigin = 512;
    return a;
}

const Tolvo::FixedRect screenScissor(0, 0, 1280, 960);

// In copy mode the lower right edges gain 3 quarter pixels (124 becomes 127) and dsdx is divided
// by 4, so 4096 becomes 1024, one texel per pixel over 32 pixels. With flip, s follows the height
// and t the width: a 32 x 16 rectangle ends at s = 16, t = 32. A right edge 4 units short of the
// scissor, 1276 against 1280, snaps to it; one 8 units short does not.
const RectCase rectCases[] = {
    {"fill rectangle in fill mode covers its last column and row", false, FillCycle, {}, {}, 0, 0, 1276, 956, 0, 0, 0, 0, false,
     Tolvo::FixedRect(0, 0, 1279, 959), 0, 0, 0, 0, 0},
    {"fill rectangle in 1-cycle mode stays as given", false, 0, {}, {}, 0, 0, 1276, 956, 0, 0, 0, 0, false,
     Tolvo::FixedRect(0, 0, 1276, 956), 0, 0, 0, 0, 0},
    {"inverted fill rectangle is ignored", false, 0, {}, {}, 40, 0, 20, 40, 0, 0, 0, 0, false, {}, 0, 0, 0, 0, 0},
    {"copy mode steps one texel per pixel", true, CopyCycle, {}, {}, 0, 0, 124, 60, 0, 0, 4096, 1024, false,
     Tolvo::FixedRect(0, 0, 127, 63), 1024, 0, 0, 32, 16},
    {"flipped 32 x 16 rectangle", true, 0, {}, {}, 0, 0, 128, 64, 0, 0, 1024, 1024, true, Tolvo::FixedRect(0, 0, 128, 64), 1024, 0, 0,
     16, 32},
    {"half-step texture", true, 0, {}, {}, 0, 0, 128, 64, 0, 0, 512, 2048, false, Tolvo::FixedRect(0, 0, 128, 64), 512, 0, 0, 16, 32},
    {"texture origin s = 1, t = 2 texels", true, 0, {}, {}, 0, 0, 128, 64, 32, 64, 1024, 1024, false, Tolvo::FixedRect(0, 0, 128, 64),
     1024, 1, 2, 33, 18},
    {"upper edge at 1.25 pixels adds a texel", true, 0, {}, {}, 0, 5, 128, 69, 0, 0, 1024, 1024, false, Tolvo::FixedRect(0, 5, 128, 69),
     1024, 0, 1, 32, 17},
    {"upper edge at 1 pixel adds nothing", true, 0, {}, {}, 0, 4, 128, 68, 0, 0, 1024, 1024, false, Tolvo::FixedRect(0, 4, 128, 68),
     1024, 0, 0, 32, 16},
    {"edge 1 pixel short of the scissor snaps to it", false, 0, screenScissor, {}, 0, 0, 1276, 956, 0, 0, 0, 0, false,
     Tolvo::FixedRect(0, 0, 1280, 960), 0, 0, 0, 0, 0},
    {"edge 2 pixels short of the scissor stays", false, 0, screenScissor, {}, 0, 0, 1272, 952, 0, 0, 0, 0, false,
     Tolvo::FixedRect(0, 0, 1272, 952), 0, 0, 0, 0, 0},
    {"alignment offset that empties the rectangle draws nothing", false, 0, {}, offsetAlignment(200), 0, 0, 160, 160, 0, 0, 0, 0, false,
     {}, 0, 0, 0, 0, 0},
    {"centre origins move both edges by half the image width", false, 0, {}, centreAlignment(), 0, 0, 160, 160, 0, 0, 0, 0, false,
     Tolvo::FixedRect(640, 0, 800, 160), 0, 0, 0, 0, 0},
};

class RectangleTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(RectangleTest, GivesTheRectangleAndTextureCoordinates) {
    const RectCase &c = GetParam();
    Guest guest(1u << 20);
    Renderer renderer(guest);
    Tolvo::RDP &rdp = renderer.rdp();
    rdp.setColorImage(0, 2, 320, 0x10000);
    // Has to come before the rectangle, because the cycle type decides whether the edges are
    // extended and how dsdx is scaled.
    rdp.setOtherMode(c.otherModeHigh, 0);
    if (c.scissor) {
        rdp.setScissor(0, c.scissor->ulx, c.scissor->uly, c.scissor->lrx, c.scissor->lry);
    }
    rdp.setRectAlign(c.alignment);
    if (c.textured) {
        rdp.drawTexRect(c.ulx, c.uly, c.lrx, c.lry, 3, c.s, c.t, c.dsdx, c.dtdy, c.flip);
    }
    else {
        rdp.fillRectangle(c.ulx, c.uly, c.lrx, c.lry);
    }
    const Tolvo::Workload &w = renderer.workload();
    if (!c.rect) {
        // An ignored rectangle must leave no vertices behind, as they would shift the data of
        // later draws.
        EXPECT_TRUE(w.rectPositions.empty());
        EXPECT_EQ(renderer.state.drawCall.triangleCount, 0u);
        return;
    }
    const Tolvo::DrawCall &d = renderer.state.drawCall;
    EXPECT_EQ(d.rect, *c.rect);
    EXPECT_EQ(d.triangleCount, 2u);
    EXPECT_EQ(d.dsdx, c.expectedDsdx);
    EXPECT_EQ(d.rectLeftOrigin, c.alignment.leftOrigin);
    // Two triangles of three vertices with four floats each. The positions cover all of clip space
    // for every rectangle, so its place on screen comes from the draw call's rect.
    ASSERT_EQ(w.rectPositions.size(), 24u);
    const float positions[] = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1, 1, -1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1};
    for (int i = 0; i < 24; i++) {
        EXPECT_EQ(w.rectPositions[size_t(i)], positions[i]);
    }
    ASSERT_EQ(w.rectTexcoords.size(), 12u);
    // The upper right and lower left corners are the ones that flip exchanges. In the flipped case
    // s grows downwards, so the upper right corner is (0, 32) and the lower left (16, 0).
    const float ur[2] = {c.flip ? c.sL : c.sR, c.flip ? c.tB : c.tT};
    const float ll[2] = {c.flip ? c.sR : c.sL, c.flip ? c.tT : c.tB};
    const float expected[12] = {c.sL, c.tT, ur[0], ur[1], ll[0], ll[1], c.sR, c.tB, ur[0], ur[1], ll[0], ll[1]};
    for (int i = 0; i < 12; i++) {
        EXPECT_FLOAT_EQ(w.rectTexcoords[size_t(i)], expected[i]) << "coordinate " << i;
    }
    ASSERT_EQ(w.framebufferPairCount, 1u);
    const Tolvo::FramebufferPair &pair = w.framebufferPairs[0];
    ASSERT_EQ(pair.projectionCount, 1u);
    EXPECT_EQ(pair.projections[0].type, 3u);
    if (c.textured) {
        EXPECT_EQ(d.textureOn, 1);
        EXPECT_EQ(d.textureTile, 3);
        EXPECT_EQ(d.textureLevels, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RectangleTest, ::testing::ValuesIn(rectCases), caseName<RectCase>);

class RDPRectanglesTest : public ::testing::Test {
protected:
    Tolvo::RDP &rdp() { return renderer.rdp(); }
    Guest guest{1u << 20};
    Renderer renderer{guest};
};

// Two rectangles on one colour image share a pair and a projection but stay separate draw calls.
// Drawing after the change to another colour image opens a second pair.
TEST_F(RDPRectanglesTest, EachRectangleIsOneDrawCallInARectangleProjection) {
    rdp().setColorImage(0, 2, 320, 0x10000);
    rdp().fillRectangle(0, 0, 40, 40);
    rdp().fillRectangle(40, 0, 80, 40);
    rdp().setColorImage(0, 2, 320, 0x40000);
    rdp().drawTexRect(0, 0, 40, 40, 0, 0, 0, 1024, 1024, false);
    const Tolvo::Workload &w = renderer.workload();
    ASSERT_EQ(w.framebufferPairCount, 2u);
    EXPECT_EQ(w.framebufferPairs[0].drawCallCount, 2u);
    EXPECT_EQ(w.framebufferPairs[0].projectionCount, 1u);
    EXPECT_EQ(w.framebufferPairs[0].fillRectsOnly, 0) << "1-cycle rectangles are not fill rectangles";
    EXPECT_EQ(w.framebufferPairs[1].colorAddress, 0x40000u);
    EXPECT_EQ(w.framebufferPairs[0].flushReason, 3u);
}

TEST_F(RDPRectanglesTest, ScissorLimitsDrawnAreasAndTileBounds) {
    rdp().setColorImage(0, 2, 320, 0x10000);
    rdp().setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().setScissor(0, 0, 0, 64, 64);
    rdp().setOtherMode(0, 0x20); // Z update
    rdp().setCombine(uint64_t(1) << 5); // one cycle reading texel 0
    // The scissor ends at 64 and the rectangle starts at 32, which leaves 32 quarter pixels, or 8
    // pixels. At one texel per pixel from s = 0, the tile bounds run from 0 to 8.
    rdp().drawTexRect(32, 32, 128, 128, 0, 0, 0, 1024, 1024, false);
    const Tolvo::FramebufferPair &pair = renderer.workload().framebufferPairs[0];
    EXPECT_EQ(pair.drawColorArea, Tolvo::FixedRect(32, 32, 64, 64));
    EXPECT_EQ(pair.drawDepthArea, Tolvo::FixedRect(32, 32, 64, 64));
    EXPECT_EQ(pair.drawArea, Tolvo::FixedRect(0, 0, 64, 64));
    const Tolvo::DrawCall &d = renderer.state.drawCall;
    ASSERT_EQ(d.rdpTileCount, 1u);
    const Tolvo::DrawCallTile &tile = renderer.workload().drawCallTiles[d.rdpTileIndex];
    EXPECT_EQ(tile.minS, 0);
    EXPECT_EQ(tile.minT, 0);
    EXPECT_EQ(tile.maxS, 8) << "only the visible 8 pixels are sampled";
    EXPECT_EQ(tile.maxT, 8);

    // A null scissor draws but keeps no areas.
    rdp().setScissor(0, 64, 64, 0, 0);
    // The rectangle still becomes two triangles, but its rows 50 to 60 must not widen the pair's
    // colour area.
    rdp().fillRectangle(0, 200, 40, 240);
    EXPECT_EQ(renderer.state.drawCall.triangleCount, 2u);
    EXPECT_EQ(pair.drawColorArea, Tolvo::FixedRect(32, 32, 64, 64));
}

TEST_F(RDPRectanglesTest, RectangleTextureHashCoversTheLoadedArea) {
    fillRandom(guest.rdram, 0x8000, 0x4000, 5);
    rdp().setTextureImage(0, 2, 64, 0x8000);
    rdp().setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    uint64_t hash = 0;
    // The result tells whether a replacement exists, not whether hashing worked: with no pack
    // loaded it is false, yet hash is filled in.
    EXPECT_FALSE(rdp().hashRectangleTexture(7, 0, 0, 63 * 4, 15 * 4, 2, 0, 0x1234, 0xABCD, hash));
    // 64 texels of 16 bits per row, 16 rows: (63 >> 2) * 8 + 8 + 128 * 15 bytes.
    const uint32_t length = (63 >> 2) * 8 + 8 + 128 * 15;
    // The streaming interface joins two separate buffers into one hash. The order counts: texture
    // bytes first, then the six parameter bytes, with the two 16-bit values low byte first.
    XXH3_state_t *xxh = XXH3_createState();
    XXH3_64bits_reset(xxh);
    XXH3_64bits_update(xxh, guest.rdram + 0x8000, length);
    const uint8_t tail[6] = {2, 0, 0x34, 0x12, 0xCD, 0xAB};
    XXH3_64bits_update(xxh, tail, 6);
    const uint64_t expected = XXH3_64bits_digest(xxh);
    XXH3_freeState(xxh);
    EXPECT_EQ(hash, expected);

    // One loaded pack of the current hash version lists the texture.
    renderer.textureCache.textureMap.replacementMap.resolvedPaths.push_back(
        {{expected, Tolvo::ReplacementResolvedPath{.hash = expected, .relativePath = "bg.dds"}}});
    // The same call now returns true, as the pack lists this hash and its version matches the
    // current one.
    renderer.textureCache.textureMap.replacementMap.packHashVersions.push_back(Tolvo::TMEMHashVersion);
    EXPECT_TRUE(rdp().hashRectangleTexture(7, 0, 0, 63 * 4, 15 * 4, 2, 0, 0x1234, 0xABCD, hash));

    // A marker value shows that a refused call leaves the output alone. The first refusal has its
    // left edge, 8, beyond its right edge, 4; the second needs 2048 bytes where 256 remain.
    uint64_t untouched = 77;
    EXPECT_FALSE(rdp().hashRectangleTexture(7, 8, 0, 4, 15 * 4, 2, 0, 0, 0, untouched));
    rdp().setTextureImage(0, 2, 64, guest.size - 256);
    EXPECT_FALSE(rdp().hashRectangleTexture(7, 0, 0, 63 * 4, 15 * 4, 2, 0, 0, 0, untouched)) << "past the end of memory";
    EXPECT_EQ(untouched, 77u);
}

} // namespace
