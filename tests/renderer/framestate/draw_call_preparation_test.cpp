// Tile checks and shader descriptions of a finished frame.

#include "interpreter_fixture.h"

#include "recording_shader_cache.h"

using namespace tolvo_test;

namespace {

// Checks the two steps that ready a finished workload for drawing. checkTextureTiles works on
// w.drawCallTiles alone: it fills in sample extents, decides whether a tile fits texture memory or
// can use its copy, and reports odd tiles. prepareDrawCalls then turns draws and their tiles into
// shader descriptions, index starts and parameter records, and submits descriptions to the
// recording cache. Where a test uses both, the tile check runs first. Messages appear in developer
// mode, while the computed results do not depend on it.
constexpr uint32_t ForceBlend = 1u << 14;
// The cycle type is a two-bit field at bit 20 of otherModeH: 1 is two-cycle, 2 is copy and 3 is
// fill. ForceBlend belongs to otherModeL instead.
constexpr uint32_t TwoCycle = 1u << 20;
constexpr uint32_t TextureLOD = 1u << 16;

class DrawCallPreparationTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tolvo::State::Setup setup{.interpreter = &renderer.interpreter, .workloadQueue = &renderer.workloadQueue,
                                  .rasterShaderCache = &shaderCache.cache, .textureCache = &renderer.textureCache,
                                  .enhancementConfig = &renderer.enhancementConfig, .userConfig = &renderer.userConfig};
        renderer.state.setup(setup);
        w.addFramebufferPair(0x100000, 0, 2, 320, 0);
    }

    // A draw call in a new projection of the given type.
    Tolvo::DrawCall &addDraw(uint32_t type, uint32_t otherModeH, uint32_t otherModeL, uint32_t triangles = 1) {
        Tolvo::FramebufferPair &pair = w.currentPair();
        // A projection is reused while the type stays the same and a change opens a new one, even
        // for a type seen earlier: draws of types 1, 3, 3, 1 end up in three projections. Tests
        // index their results by this rule.
        if (!pair.findLastProjection(0, type)) {
            pair.addProjection(0, type);
        }
        Tolvo::DrawCall d;
        d.otherModeH = otherModeH;
        d.otherModeL = otherModeL;
        d.triangleCount = triangles;
        pair.addDrawCall(d);
        Tolvo::Projection &projection = pair.projections[pair.projectionCount - 1];
        return projection.drawCalls[projection.drawCallCount - 1];
    }
    // Tile records for the draw, one per descriptor given.
    void addTiles(Tolvo::DrawCall &d, std::initializer_list<Tolvo::RDPTile> tiles) {
        // Both tile lists grow together, so the draw's one index and count address its entries in
        // rdpTiles as well as drawCallTiles. Tests that replace tile records keep these positions.
        d.rdpTileIndex = uint32_t(w.rdpTiles.size());
        d.rdpTileCount = uint32_t(tiles.size());
        for (const Tolvo::RDPTile &tile : tiles) {
            w.rdpTiles.push_back(tile);
            Tolvo::DrawCallTile record;
            record.valid = 1;
            w.drawCallTiles.push_back(record);
        }
    }
    void prepare(bool developer = true, bool defaultLinear = false) {
        renderer.state.prepareDrawCalls(w, developer, defaultLinear);
    }
    uint32_t flags(uint32_t pair, uint32_t projection, uint32_t draw) const {
        return w.framebufferPairs[pair].projections[projection].drawCalls[draw].shaderDesc.flags;
    }

    Guest guest{1u << 20};
    Renderer renderer{guest};
    RecordingShaderCache shaderCache;
    Tolvo::Workload &w = renderer.workload();
};

// A clamped 16-bit tile whose draws reach texels [0, width) x [0, height).
Tolvo::DrawCallTile reachingTile(uint8_t fmt, uint8_t siz, uint16_t width, uint16_t height) {
    Tolvo::DrawCallTile t;
    t.valid = 1;
    t.tile.fmt = fmt;
    t.tile.siz = siz;
    t.tile.line = 16;
    t.tile.cms = t.tile.cmt = 2;
    // Tile coordinates carry two fraction bits, so 32 texels become 128.
    t.tile.lrs = uint16_t(width * 4);
    t.tile.lrt = uint16_t(height * 4);
    t.minS = t.minT = 0;
    t.maxS = width;
    t.maxT = height;
    // 0xFFFF marks an extent as not yet known, which makes the check compute it. Starting
    // exceedsTMEM at 1 means a tile that fits must have the flag cleared by the check.
    t.sampleWidth = t.sampleHeight = 0xFFFF;
    t.exceedsTMEM = 1;
    return t;
}

// A row is 16 words of 8 bytes, 128 bytes in all, and the last row counts just up to its last
// texel. For 16-bit texels, 32 rows need 31 * 128 + 64 = 4032 bytes and fit in 4096; 33 rows need
// 4160 and do not. 32-bit texels are split over both halves of texture memory, so their limit is
// 2048: 16 rows take 1984 bytes, 17 take 2112.
TEST_F(DrawCallPreparationTest, ReachableRowsDecideWhetherATileExceedsTextureMemory) {
    struct Case {
        const char *name;
        uint8_t fmt, siz;
        uint16_t height;
        bool exceeds;
    };
    // Rows of 16 words; 32 texels of 32 or 16 bits take 64 bytes of the last row.
    const Case cases[] = {
        {"32-bit RGBA, 1984 bytes", 0, 3, 16, false},
        {"32-bit RGBA, 2112 bytes", 0, 3, 17, true},
        {"16-bit, 2112 bytes", 0, 2, 17, false},
        {"16-bit, 4032 bytes", 0, 2, 32, false},
        {"16-bit, 4160 bytes", 0, 2, 33, true},
    };
    for (const Case &c : cases) {
        w.drawCallTiles.assign(1, reachingTile(c.fmt, c.siz, 32, c.height));
        renderer.state.checkTextureTiles(w, false);
        EXPECT_EQ(w.drawCallTiles[0].exceedsTMEM, c.exceeds) << c.name;
        EXPECT_EQ(w.drawCallTiles[0].sampleWidth, 32u) << c.name;
        EXPECT_EQ(w.drawCallTiles[0].sampleHeight, c.height) << c.name;
    }
    // Extents already known are not worked out again.
    Tolvo::DrawCallTile known = reachingTile(0, 2, 32, 2);
    // Two rows would fit easily, so the flag still being 1 afterwards shows the computation was
    // skipped. The message follows the flag and is issued even for such a tile.
    known.sampleWidth = known.sampleHeight = 100;
    w.drawCallTiles.assign(1, known);
    renderer.state.checkTextureTiles(w, false);
    EXPECT_EQ(w.drawCallTiles[0].exceedsTMEM, 1);
    EXPECT_TRUE(w.messages.empty()) << "messages only in developer mode";
    renderer.state.checkTextureTiles(w, true);
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0].text, "Texture tile #0: The tile can sample more bytes than what TMEM can hold due to using a big mask or big "
                                  "clamp coordinates. Unable to provide a fast path for texture sampling.");
}

// Five tiles share a wrapping setup and differ in one respect: 0 is plain, 1 is inverted but
// wraps, 2 is inverted but not valid, 3 clamps horizontally from 40 down to 20, and 4 is inverted
// vertically. Only the last two may be reported, under their own indices.
TEST_F(DrawCallPreparationTest, InvertedClampsAreReportedInDeveloperModeOnly) {
    w.drawCallTiles.assign(5, Tolvo::DrawCallTile());
    for (Tolvo::DrawCallTile &t : w.drawCallTiles) {
        t.valid = 1;
        t.tile.masks = t.tile.maskt = 4;
    }
    Tolvo::DrawCallTile &horizontal = w.drawCallTiles[3];
    horizontal.tile.cms = 2;
    horizontal.tile.uls = 40;
    horizontal.tile.lrs = 20;
    Tolvo::DrawCallTile &vertical = w.drawCallTiles[4];
    // A mask of zero makes the tile clamp on this axis even though cmt does not ask for it.
    vertical.tile.maskt = 0;
    vertical.tile.ult = 8;
    vertical.tile.lrt = 4;
    w.drawCallTiles[1].tile.uls = 40; // wraps: no clamp, no message
    w.drawCallTiles[2] = horizontal;
    w.drawCallTiles[2].valid = 0;

    renderer.state.checkTextureTiles(w, false);
    EXPECT_TRUE(w.messages.empty());
    renderer.state.checkTextureTiles(w, true);
    ASSERT_EQ(w.messages.size(), 2u);
    EXPECT_EQ(w.messages[0].kind, uint32_t(Tolvo::WorkloadMessage::TextureTile));
    EXPECT_EQ(w.messages[0].index, 3u);
    EXPECT_EQ(w.messages[0].text, "Texture tile #3: The tile uses horizontal clamp, but the left coordinate is a higher value than the right "
                                  "coordinate. Only one column of pixels can be used.");
    EXPECT_EQ(w.messages[1].index, 4u);
    EXPECT_EQ(w.messages[1].text, "Texture tile #4: The tile uses vertical clamp, but the top coordinate is a higher value than the bottom "
                                  "coordinate. Only one row of pixels can be used.");
}

// A copy replaces texture memory when it covers the whole reachable area. Both tiles reach 40
// rows; the copy of 40 rows is kept and clears exceedsTMEM, while the copy of 39 is dropped and
// the tile is judged by its size: 39 * 128 + 64 = 5056 bytes, over 4096.
TEST_F(DrawCallPreparationTest, TileCopiesStandInOnlyForWhatTheyHold) {
    Tolvo::DrawCall &d = addDraw(3, 0, 0);
    addTiles(d, {Tolvo::RDPTile(), Tolvo::RDPTile()});
    for (int i = 0; i < 2; i++) {
        Tolvo::DrawCallTile t = reachingTile(0, 2, 32, 40);
        t.usesTileCopy = 1;
        t.readsFramebuffer = 1;
        t.tileCopyWidth = 32;
        t.tileCopyHeight = uint16_t(i == 0 ? 40 : 39);
        w.drawCallTiles[size_t(i)] = t;
    }
    w.drawCallTiles[0].sampleWidth = 7; // kept: the copy decides
    renderer.state.checkTextureTiles(w, false);
    EXPECT_EQ(w.drawCallTiles[0].usesTileCopy, 1);
    EXPECT_EQ(w.drawCallTiles[0].exceedsTMEM, 0);
    EXPECT_EQ(w.drawCallTiles[0].sampleWidth, 7u);
    EXPECT_EQ(w.drawCallTiles[1].usesTileCopy, 0) << "the copy is one row short";
    EXPECT_EQ(w.drawCallTiles[1].exceedsTMEM, 1) << "40 rows of 128 bytes do not fit";

    // The tile check leaves this flag alone. prepareDrawCalls raises it after following the draw's
    // tile range to records with readsFramebuffer set.
    EXPECT_EQ(w.currentPair().syncRequired, 0);
    prepare();
    EXPECT_EQ(w.currentPair().syncRequired, 1) << "its texels come from a framebuffer drawn this frame";
}

struct BlenderCase {
    const char *name;
    uint32_t otherModeH;
    uint32_t otherModeL;
    uint32_t flagBits; // of bits 5 and 6
    bool message;
};

// In otherModeL the first cycle's P, M and B fields start at bits 30, 22 and 18, the second
// cycle's at 28, 20 and 16. Without force blend one blender cycle fewer runs, so M0 1 with B0 1
// gives a message in two-cycle mode but none in one-cycle mode, where no blending is left. A row
// expects a flag bit, a message or neither, not both.
const BlenderCase blenderCases[] = {
    {"two cycles, both P 0, A 0, M 1, B 0", TwoCycle, ForceBlend | (1u << 22) | (1u << 20), 1u << 5, false},
    {"two cycles, both M 1, B 0, P1 0, P0 2", TwoCycle, ForceBlend | (2u << 30) | (1u << 22) | (1u << 20), 1u << 6, false},
    {"two cycles, memory colour with B1 1", TwoCycle, ForceBlend | (1u << 22) | (1u << 20) | (1u << 16), 0, true},
    {"two cycles without force blend is one blender cycle", TwoCycle, (1u << 22) | (1u << 18), 0, true},
    {"two cycles, standard second cycle", TwoCycle, ForceBlend | (1u << 28) | (3u << 16), 0, false},
    {"one cycle, M0 1 and B0 1", 0, ForceBlend | (1u << 22) | (1u << 18), 0, true},
    {"one cycle, B0 3 is standard", 0, ForceBlend | (1u << 22) | (3u << 18), 0, false},
    {"one cycle without force blend", 0, (1u << 22) | (1u << 18), 0, false},
    {"copy", 2u << 20, ForceBlend | (1u << 22) | (1u << 18), 0, false},
};

class BlenderFlagsTest : public DrawCallPreparationTest, public ::testing::WithParamInterface<BlenderCase> {};

// The draw is prepared twice, first without developer mode, to show that the flag bits are the
// same either way and that just the message depends on it.
TEST_P(BlenderFlagsTest, BlenderPatternsSetTheirBitOrAMessage) {
    const BlenderCase &c = GetParam();
    addDraw(1, c.otherModeH, c.otherModeL);
    prepare(false);
    EXPECT_EQ(flags(0, 0, 0) & 0x60, c.flagBits);
    EXPECT_TRUE(w.messages.empty());
    w.renderParams.clear();
    w.rdpParams.clear();
    prepare(true);
    EXPECT_EQ(flags(0, 0, 0) & 0x60, c.flagBits);
    ASSERT_EQ(w.messages.size(), c.message ? 1u : 0u);
    if (c.message) {
        EXPECT_EQ(w.messages[0].kind, uint32_t(Tolvo::WorkloadMessage::Blender));
        EXPECT_EQ(w.messages[0].text,
                  "Unable to provide a fast rendering path for blender with non-standard behavior. The render mode might not be intentional.");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlenderFlagsTest, ::testing::ValuesIn(blenderCases), caseName<BlenderCase>);

// Wrap modes take two bits each from bit 9 and samplers four bits each from bit 19, first tile
// before second. With LOD on, tiles that agree share the first tile's values, so sampler 9 of the
// second is ignored; if they differ in size, bit 7 is set and the other fields stay zero.
TEST_F(DrawCallPreparationTest, TileBitsComeFromTheFirstTwoTiles) {
    auto tile = [](uint32_t siz, uint32_t cms, uint32_t cmt, uint32_t sampler) {
        Tolvo::RDPTile t;
        t.siz = siz;
        t.cms = cms;
        t.cmt = cmt;
        t.nativeSampler = sampler;
        return t;
    };
    Tolvo::DrawCall &plain = addDraw(1, 0, 0);
    addTiles(plain, {tile(2, 1, 2, 5), tile(2, 2, 3, 9)});
    Tolvo::DrawCall &single = addDraw(1, 0, 0);
    addTiles(single, {tile(2, 3, 1, 7)});
    Tolvo::DrawCall &lodSame = addDraw(1, TextureLOD, 0);
    addTiles(lodSame, {tile(2, 1, 2, 5), tile(2, 1, 2, 9)});
    Tolvo::DrawCall &lodDifferent = addDraw(1, TextureLOD, 0);
    addTiles(lodDifferent, {tile(2, 1, 2, 5), tile(3, 1, 2, 5)});
    Tolvo::DrawCall &untextured = addDraw(1, 0, 0);
    (void)untextured;
    // Index 1 is the first draw's second tile. The single-tile draw starts at index 2 and must not
    // pick the flag up.
    w.drawCallTiles[1].exceedsTMEM = 1;
    prepare();

    auto tileBits = [](uint32_t flags) { return flags & ((0xFFu << 9) | (0xFFu << 19) | (1u << 7)); };
    auto expected = [](uint32_t cms0, uint32_t cmt0, uint32_t cms1, uint32_t cmt1, uint32_t sampler0, uint32_t sampler1) {
        return cms0 << 9 | cmt0 << 11 | cms1 << 13 | cmt1 << 15 | sampler0 << 19 | sampler1 << 23;
    };
    EXPECT_EQ(tileBits(flags(0, 0, 0)), expected(1, 2, 2, 3, 5, 9));
    EXPECT_EQ(tileBits(flags(0, 0, 1)), expected(3, 1, 3, 1, 7, 7)) << "one tile fills both slots";
    EXPECT_EQ(tileBits(flags(0, 0, 2)), expected(1, 2, 1, 2, 5, 5)) << "matching LOD tiles: all from the first";
    EXPECT_EQ(tileBits(flags(0, 0, 3)), 1u << 7) << "LOD tiles of different sizes are dynamic";
    EXPECT_EQ(tileBits(flags(0, 0, 4)), 0u);
    EXPECT_EQ(flags(0, 0, 0) & (1u << 8), 1u << 8) << "its second tile exceeds TMEM";
    EXPECT_EQ(flags(0, 0, 1) & (1u << 8), 0u);
    EXPECT_EQ(flags(0, 0, 2) & (1u << 28), 0u) << "LOD without the extended LOD flag, while LOD is not scaled";
    renderer.enhancementConfig.scaleLOD = true;
    prepare();
    EXPECT_EQ(flags(0, 0, 2) & (1u << 28), 1u << 28);
}

// Steps are in 1/1024 texel per pixel, so 1024 and its mirrored form -1024 are one-to-one and
// ScaledOnly leaves them alone, while 512 stretches the image and is upscaled. Bit 0 of
// extendedFlags forces upscaling in any mode it is tried with, Original included.
TEST_F(DrawCallPreparationTest, RectanglesUpscaleByTheUserSetting) {
    using Upscale = Tolvo::UserConfiguration::Upscale2D;
    struct Case {
        Upscale mode;
        int16_t step;
        uint32_t extendedFlags;
        bool upscaled;
    };
    const Case cases[] = {
        {Upscale::ScaledOnly, 1024, 0, false}, {Upscale::ScaledOnly, -1024, 0, false}, {Upscale::ScaledOnly, 1024, 1, true},
        {Upscale::ScaledOnly, 512, 0, true},   {Upscale::All, 1024, 0, true},          {Upscale::Original, 512, 0, false},
        {Upscale::Original, 1024, 1, true},
    };
    for (const Case &c : cases) {
        renderer.userConfig.upscale2D = c.mode;
        // Earlier cases stay in the workload and are prepared again under the new setting, so
        // results are read from the last pair.
        w.addFramebufferPair(0x100000, 0, 2, 320, 0);
        Tolvo::DrawCall &d = addDraw(3, 0, 0);
        d.dsdx = c.step;
        d.dtdy = 1024;
        d.extendedFlags = c.extendedFlags;
        Tolvo::DrawCall &triangle = addDraw(1, 0, 0);
        (void)triangle;
        w.rdpParams.clear();
        w.renderParams.clear();
        prepare();
        const uint32_t last = w.framebufferPairCount - 1;
        EXPECT_EQ((flags(last, 0, 0) >> 27) & 1, c.upscaled) << int(c.mode) << " " << c.step << " " << c.extendedFlags;
        EXPECT_EQ((flags(last, 1, 0) >> 27) & 1, 1u) << "3D draws always upscale";
        EXPECT_EQ(flags(last, 0, 0) & 0xF, 0b1011u) << "rectangle, no clipping, smooth, no culling";
    }
}

// The four draws are a triangle draw, a copy rectangle, a fill rectangle and another triangle
// draw, so index counting has to skip over draws of the other kind.
TEST_F(DrawCallPreparationTest, DescriptionsIndicesAndRecordsOfEveryDraw) {
    const Tolvo::ShaderLibrary hdrLibrary(true, false);
    Tolvo::State::Setup setup{.interpreter = &renderer.interpreter, .shaderLibrary = &hdrLibrary, .workloadQueue = &renderer.workloadQueue,
                              .rasterShaderCache = &shaderCache.cache, .userConfig = &renderer.userConfig};
    renderer.state.setup(setup);
    renderer.state.msaaSampleShift = 2;
    Tolvo::DrawCall &textured = addDraw(1, 0, 0x2001 | 0x10, 2);
    textured.colorCombiner[0] = 1u << 5;
    textured.colorCombiner[1] = 0xABCD;
    textured.blendColor[3] = 0.5f;
    textured.geometryMode = 0x600;
    textured.cullMask = 0x200;
    // Geometry mode 0x600 shares a bit with the cull mask but none with this one, so the draw
    // culls and is not smooth.
    textured.shadeSmoothMask = 0x200000;
    textured.noNearClipping = 1;
    Tolvo::DrawCall &copy = addDraw(3, 2u << 20, 0x3001, 2);
    copy.blendColor[3] = 0.5f;
    addDraw(3, 3u << 20, 0);
    addDraw(1, 0, 0, 3);
    // Triangles take three face indices each: two of them move the start from 30 to 36, and the
    // rectangles between use none. Rectangle positions have four components per vertex, so 40
    // gives vertex 10, and the copy's two triangles advance it by 6 to 16.
    w.drawRanges[Tolvo::Workload::SrcFaceIndices].start = 30;
    w.drawRanges[Tolvo::Workload::RectPositions].start = 40;
    prepare();

    const Tolvo::FramebufferPair &pair = w.currentPair();
    const Tolvo::DrawCall &d0 = pair.projections[0].drawCalls[0];
    const Tolvo::DrawCall &d1 = pair.projections[1].drawCalls[0];
    const Tolvo::DrawCall &d2 = pair.projections[1].drawCalls[1];
    const Tolvo::DrawCall &d3 = pair.projections[2].drawCalls[0];
    EXPECT_EQ(d0.faceIndicesStart, 30u);
    EXPECT_EQ(d3.faceIndicesStart, 36u);
    EXPECT_EQ(d1.rectIndexStart, 10u);
    EXPECT_EQ(d2.rectIndexStart, 16u);
    EXPECT_EQ(d0.interpolationEnabled, 1);
    EXPECT_EQ(d0.shaderDesc.colorCombinerL, 1u << 5);
    EXPECT_EQ(d0.shaderDesc.colorCombinerH, 0xABCDu);
    EXPECT_EQ(d0.shaderDesc.otherModeL, 0x2011u);
    const uint32_t expected0 = 1u << 1 | 1u << 2 | 1u << 17 | 1u << 27 | 1u << 29 | 2u << 30;
    EXPECT_EQ(d0.shaderDesc.flags, expected0) << std::hex << d0.shaderDesc.flags;
    EXPECT_EQ(d1.shaderDesc.flags & (1u << 17), 1u << 17) << "copy reads texel 0";

    // Every draw but the fill submits its description, in order.
    const std::vector<Tolvo::ShaderDescription> queued = shaderCache.queued();
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0], d0.shaderDesc);
    EXPECT_EQ(queued[1], d1.shaderDesc);
    EXPECT_EQ(queued[2], d3.shaderDesc);

    // The fill draw submits no shader but still gets its records, which keeps record numbers equal
    // to draw numbers.
    ASSERT_EQ(w.rdpParams.size(), 4u);
    ASSERT_EQ(w.renderParams.size(), 4u);
    // The alpha threshold is dropped to 0 for 0x2001. In 0x3001 the additional bit 0x1000 keeps it
    // at 0.5.
    EXPECT_EQ(w.rdpParams[0].blendColor[3], 0.0f) << "threshold with alpha-coverage select";
    EXPECT_EQ(w.rdpParams[1].blendColor[3], 0.5f) << "coverage times alpha is set";
    EXPECT_EQ(w.renderParams[2].omH, 3u << 20);
    EXPECT_EQ(w.renderParams[0].flags, expected0);
}

// Setting 0 follows defaultLinear and ignores the draw's own filter; 1 uses the draw's filter
// unless defaultLinear makes it linear; 2 is linear and 3 is not, whatever the draw asks for.
TEST_F(DrawCallPreparationTest, FilteringFollowsTheExtendedSetting) {
    struct Case {
        uint32_t extendedFilter;
        uint32_t textureFilter; // other mode bits 12-13
        bool defaultLinear;
        bool linear;
    };
    const Case cases[] = {{0, 2, false, false}, {0, 0, true, true}, {1, 2, false, true}, {1, 0, false, false},
                          {1, 0, true, true},   {2, 0, false, true}, {3, 2, false, false}};
    for (const Case &c : cases) {
        w.begin(0);
        w.addFramebufferPair(0x100000, 0, 2, 320, 0);
        Tolvo::DrawCall &d = addDraw(1, c.textureFilter << 12, 0);
        // The setting starts at bit 1, above the bit that forces rectangle upscaling.
        d.extendedFlags = c.extendedFilter << 1;
        prepare(false, c.defaultLinear);
        EXPECT_EQ((flags(0, 0, 0) >> 4) & 1, c.linear) << c.extendedFilter << " " << c.textureFilter << " " << c.defaultLinear;
    }
}

} // namespace
