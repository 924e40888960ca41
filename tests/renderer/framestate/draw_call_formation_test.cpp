// Draw calls, projections and pairs formed from RSP and RDP work.

#include "interpreter_fixture.h"

#include "tolvo/combiner_inputs.h"
#include "recording_shader_cache.h"

using namespace tolvo_test;
using Tolvo::DrawAttribute;

namespace {

constexpr uint32_t Matrix = 0x2000;
constexpr uint32_t Perspective = 0x2040;
constexpr uint32_t Vp = 0x2100;
constexpr uint32_t Vertices = 0x3000;
constexpr uint32_t ColorImage = 0x40000;
constexpr uint32_t DepthImage = 0x80000;
// Selector 1 in the RGB A field of the second cycle, which is the one that one-cycle mode reads.
// In two-cycle mode the same bit selects texel 1 instead.
constexpr uint32_t OneCycleTexel0 = 1u << 5;
// Both blender cycles: 0 x pixel + memory colour x 1 - A, with force blend.
constexpr uint32_t ForceBlendTwoCyclePatternA = (1u << 14) | (1u << 22) | (1u << 20);

// A 320x240 viewport, three vertices whose clip-space position is their position (a triangle
// across the middle of the screen under identity transforms), an identity and a perspective matrix.
void writeScene(Guest &guest, Renderer &renderer) {
    // Viewport scale and translation are in quarter pixels: 640 / 4 = 160 and 480 / 4 = 120. A
    // half size of 160x120 around the centre (160, 120) covers 320x240.
    guest.writeWord(Vp, 640u << 16 | 480u);
    guest.writeWord(Vp + 4, 0x1FFu << 16);
    guest.writeWord(Vp + 8, 640u << 16 | 480u);
    guest.writeWord(Vp + 12, 0x1FFu << 16);
    renderer.state.rsp->setViewport(Vp);
    const int16_t positions[3][2] = {{-1, -1}, {1, -1}, {0, 1}};
    for (uint32_t i = 0; i < 3; i++) {
        // A vertex takes 16 bytes, so the three lie back to back and one vertex load can fetch
        // them all.
        guest.writeVertex(Vertices + i * 16, positions[i][0], positions[i][1], 0, 0, 0, 0xFFFFFFFF);
    }
    guest.writeFixedMatrix(Matrix, IdentityMatrix);
    // The -1 in the last column takes w from -z, where the identity matrix keeps w at 1. That
    // difference is what the tests expect to split triangles into projection type 1 (perspective)
    // and type 2 (identity).
    const float perspective[4][4] = {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
    guest.writeFixedMatrix(Perspective, perspective);
}

// Puts the renderer in the state the tests start from: F3DEX2 bound, identity matrices loaded,
// both images set and the scissor open. Nothing is drawn in the set-up, so a test's first
// primitive opens pair 0. The tests then drive the RSP and RDP directly instead of through a
// display list.
class DrawCallFormationTest : public ::testing::Test {
protected:
    void SetUp() override {
        bindFamily(renderer, gbi, Tolvo::GBIFamily::F3DEX2);
        writeScene(guest, renderer);
        // 0x4 selects the projection matrix and 0x2 loads instead of multiplying. Later tests rely
        // on the load to replace the identity projection with the perspective one.
        rsp().matrix(Matrix, 0x4 | 0x2);
        rsp().matrix(Matrix, 0x2);
        rdp().setColorImage(0, 2, 320, ColorImage);
        rdp().setDepthImage(DepthImage);
        // The scissor is in quarter pixels: 1280 / 4 by 960 / 4 is the whole 320x240 image.
        rdp().setScissor(0, 0, 0, 1280, 960);
    }

    Tolvo::RSP &rsp() { return *renderer.state.rsp; }
    Tolvo::RDP &rdp() { return renderer.rdp(); }
    Tolvo::Workload &workload() { return renderer.workload(); }
    Tolvo::FramebufferPair &pair(uint32_t index = 0) { return workload().framebufferPairs[index]; }
    // Reloads the vertices before drawing, so that a matrix set since the last call applies to
    // them: the RSP transforms vertices when they are loaded, not when they are drawn.
    void triangle() {
        rsp().setVertex(Vertices, 3, 0);
        rsp().drawTri(0, 1, 2);
    }
    // Draws a triangle that is already in screen space, past the RSP and its matrices, which gives
    // it projection type 4. A vertex has four position floats, two texture coordinates and four
    // colour values. The tile and levels arguments go straight to the draw, so tile tests need no
    // texture command; levels is the number of levels less one.
    void rdpTriangle(uint8_t tile, uint8_t levels) {
        const float positions[12] = {10, 10, 0, 1, 20, 10, 0, 1, 10, 20, 0, 1};
        const float texcoords[6] = {};
        const float colors[12] = {};
        rdp().drawTriangles(1, positions, texcoords, colors, tile, levels);
    }

    Guest guest;
    // The renderer is built from the guest, so the guest must be declared first: members are
    // constructed in declaration order.
    Renderer renderer{guest};
    Tolvo::GBI gbi;
};

TEST_F(DrawCallFormationTest, ProjectionsFollowThePrimitiveKinds) {
    // 3 in the cycle-type bits is fill mode. The 0x30 set after the rectangle turns on depth
    // compare and depth update, which is why the pair must end up with depthRead set.
    rdp().setOtherMode(3u << 20, 0);
    rdp().fillRectangle(0, 0, 40, 40);
    rdp().setOtherMode(0, 0x30);
    triangle();
    rsp().matrix(Perspective, 0x4 | 0x2);
    triangle();
    rdpTriangle(0, 0);
    // The last primitive stays in the draw call being formed until something closes it. Without
    // this flush the fourth projection would lack its draw call.
    renderer.state.flush();

    ASSERT_EQ(workload().framebufferPairCount, 1u);
    const Tolvo::FramebufferPair &p = pair();
    // The types in drawing order: rectangle, identity triangle, perspective triangle, raw RDP
    // triangle. Each change of type opens a projection, while the draw call uid keeps counting
    // across them.
    const uint32_t types[] = {3, 2, 1, 4};
    ASSERT_EQ(p.projectionCount, 4u);
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(p.projections[i].type, types[i]) << i;
        ASSERT_EQ(p.projections[i].drawCallCount, 1u) << i;
        EXPECT_EQ(p.projections[i].drawCalls[0].uid, i);
    }
    EXPECT_TRUE(p.projections[1].is3D());
    EXPECT_FALSE(p.projections[3].is3D());
    EXPECT_EQ(p.colorAddress, ColorImage);
    EXPECT_EQ(p.depthAddress, DepthImage);
    EXPECT_EQ(p.fillRectsOnly, 0);
    EXPECT_EQ(p.depthRead, 1);
    EXPECT_EQ(workload().drawCallCount, 4u);
    EXPECT_EQ(workload().transformGroups.size(), 1u);
    // No transform group was named, so the frame holds a single group with the all-ones id.
    EXPECT_EQ(workload().transformGroups[0].id, 0xFFFFFFFFu);
}

TEST_F(DrawCallFormationTest, StateChangesBetweenPrimitivesMakeOneDrawCall) {
    // Before the frame's first triangle nothing is drawn, so the change makes no draw call.
    rdp().setPrimColor(0, 0, 0x80808080);
    rsp().setVertex(Vertices, 3, 0);
    rsp().drawTri(0, 1, 2);
    rsp().drawTri(0, 1, 2);
    // Two changes in a row with nothing drawn between them must close the first draw call once,
    // not twice. The two triangles on either side then merge, giving two draw calls of two
    // triangles.
    rdp().setPrimColor(0, 0, 0x10101010);
    rdp().setEnvColor(0x20202020);
    rsp().drawTri(0, 1, 2);
    rsp().drawTri(0, 1, 2);
    renderer.state.flush();
    const Tolvo::Projection &projection = pair().projections[0];
    ASSERT_EQ(projection.drawCallCount, 2u);
    const Tolvo::DrawCall &first = projection.drawCalls[0];
    const Tolvo::DrawCall &second = projection.drawCalls[1];
    EXPECT_EQ(first.triangleCount, 2u);
    EXPECT_FLOAT_EQ(first.primColor[0], 128 / 255.0f);
    // The mask has one bit per DrawAttribute value and is kept by the draw call that was closed,
    // not by the one that the changes begin.
    EXPECT_EQ(first.changedAttributes, (1u << uint32_t(DrawAttribute::PrimColor)) | (1u << uint32_t(DrawAttribute::EnvColor)))
        << "the changes that closed it";
    EXPECT_EQ(second.triangleCount, 2u);
    EXPECT_FLOAT_EQ(second.primColor[0], 16 / 255.0f);
    EXPECT_FLOAT_EQ(second.envColor[0], 32 / 255.0f);
    EXPECT_EQ(renderer.state.drawCall.triangleCount, 0u) << "the flush leaves the next draw call empty";
}

struct TileCase {
    const char *name;
    uint32_t otherModeH;
    uint32_t combineW0;
    uint8_t textureTile;
    uint8_t levels; // texture levels - 1
    std::vector<uint16_t> lines; // lines of the tiles taken, which name their descriptor
};

const TileCase tileCases[] = {
    {"no texel selected", 0, 0, 0, 0, {}},
    {"one cycle, texel 0", 0, OneCycleTexel0, 2, 0, {3}},
    {"two cycles, texel 0 only in cycle 2 counts as texel 1", 1u << 20, 1u << 5, 0, 0, {1, 2}},
    {"texture LOD, three levels wrap past descriptor 7", (1u << 20) | (1u << 16), 0, 6, 2, {7, 8, 1}},
};

class DrawCallTileTest : public DrawCallFormationTest, public ::testing::WithParamInterface<TileCase> {};

TEST_P(DrawCallTileTest, TilesComeFromTheDescriptorsTheCombinerSamples) {
    const TileCase &c = GetParam();
    for (uint8_t t = 0; t < 8; t++) {
        rdp().setTile(t, 0, 2, uint16_t(t + 1), 0, 0, 0, 0, 0, 0, 0, 0);
        rdp().setTileReplacementHash(t, 0x100 + t);
    }
    rdp().setOtherMode(c.otherModeH, 0);
    rdp().setCombine(c.combineW0);
    rdpTriangle(c.textureTile, c.levels);
    // There is no flush here: the tiles are already recorded while the draw call is still being
    // formed.
    const Tolvo::DrawCall &d = renderer.state.drawCall;
    ASSERT_EQ(d.rdpTileCount, c.lines.size());
    ASSERT_EQ(workload().drawCallTiles.size(), c.lines.size());
    ASSERT_EQ(workload().rdpTiles.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); i++) {
        const Tolvo::DrawCallTile &tile = workload().drawCallTiles[d.rdpTileIndex + i];
        EXPECT_EQ(tile.tile.line, c.lines[i]) << i;
        EXPECT_EQ(tile.valid, 1);
        EXPECT_EQ(tile.textureHash, 0x100u + c.lines[i] - 1) << i;
        EXPECT_EQ(workload().rdpTiles[d.rdpTileIndex + i].stride, c.lines[i] * 8u) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawCallTileTest, ::testing::ValuesIn(tileCases), caseName<TileCase>);

// Checks how a tile descriptor becomes a sampled size, a choice of native sampler and the values
// for the GPU. Sizes come from quarter-texel coordinates, inclusive at the end: 124 / 4 + 1 = 32.
TEST_F(DrawCallFormationTest, TileRecordsDescribeExtentAndSampler) {
    struct Case {
        const char *name;
        uint8_t cms, masks, shifts;
        uint16_t lrs;
        uint16_t sampleWidth;
        uint32_t nativeSampler;
        float gpuShift;
    };
    // T: wrap with mask 4 everywhere (mode 0), so the sampler is 1 + 3 x S mode.
    const Case cases[] = {
        {"clamp over the whole mask period samples natively", 2, 5, 0, 124, 32, 1 + 3 * 2, 1.0f},
        {"clamp one texel past the period", 2, 5, 0, 128, 32, 0, 1.0f},
        {"mirror wraps natively", 1, 3, 2, 400, 8, 1 + 3 * 1, 0.25f},
        {"no mask clamps to the coordinates", 0, 0, 12, 36, 10, 1 + 3 * 2, 16.0f},
        {"mirror with clamp counts as clamp", 3, 2, 0, 12, 4, 1 + 3 * 2, 1.0f},
    };
    rdp().setCombine(OneCycleTexel0);
    for (const Case &c : cases) {
        rdp().setTile(0, 0, 2, 4, 0, 0, 0, c.cms, 4, c.masks, 0, c.shifts);
        rdp().setTileSize(0, 0, 0, c.lrs, 60);
        // Rectangle corners are in quarter pixels and 1024 is a step of one texel per pixel, so
        // this draws 10x10 pixels at 1:1.
        rdp().drawTexRect(0, 0, 40, 40, 0, 0, 0, 1024, 1024, false);
        const Tolvo::DrawCall &d = renderer.state.drawCall;
        ASSERT_EQ(d.rdpTileCount, 1u) << c.name;
        // Records of earlier rows stay in the workload, so the row's own record is found through
        // the draw call's index, not at position 0.
        const Tolvo::DrawCallTile &tile = workload().drawCallTiles[d.rdpTileIndex];
        const Tolvo::RDPTile &gpu = workload().rdpTiles[d.rdpTileIndex];
        EXPECT_EQ(tile.sampleWidth, c.sampleWidth) << c.name;
        EXPECT_EQ(tile.sampleHeight, 16u) << c.name;
        EXPECT_EQ(gpu.nativeSampler, c.nativeSampler) << c.name;
        EXPECT_FLOAT_EQ(gpu.shifts, c.gpuShift) << c.name;
        EXPECT_EQ(gpu.masks, c.masks == 0 ? 0u : 1u << c.masks) << c.name;
        // A mask of 0 means no repeat period, so the clamp bit is added to the mode and the period
        // is passed on as 0.
        EXPECT_EQ(gpu.cms, c.cms | (c.masks == 0 ? 2u : 0u)) << c.name;
        EXPECT_EQ(tile.rowTexels, 16u) << c.name;
    }
}

TEST_F(DrawCallFormationTest, TileReadingFramebufferTextureMemoryNeedsTheFrameRenderedFirst) {
    // TMEM words 0-127 were filled from the colour image; the tile reads words 64 on.
    renderer.state.framebufferManager.insertTMEMRegion(ColorImage, 0, 128, 511, false, true);
    rdp().setCombine(OneCycleTexel0);
    // The tile is 16 rows of 4 words, so from word 200 it covers 200 to 263 and misses the
    // framebuffer copy. From word 64 it covers 64 to 127 and lies inside it. The first pair of
    // checks must come before the second draw, since syncRequired belongs to the whole pair.
    rdp().setTile(0, 0, 2, 4, 200, 0, 0, 0, 0, 0, 0, 0);
    rdp().setTileSize(0, 0, 0, 60, 60);
    rdp().drawTexRect(0, 0, 40, 40, 0, 0, 0, 1024, 1024, false);
    EXPECT_EQ(workload().drawCallTiles[0].readsFramebuffer, 0);
    EXPECT_EQ(pair().syncRequired, 0);
    rdp().setTile(0, 0, 2, 4, 64, 0, 0, 0, 0, 0, 0, 0);
    rdp().drawTexRect(0, 0, 40, 40, 0, 0, 0, 1024, 1024, false);
    EXPECT_EQ(workload().drawCallTiles[1].readsFramebuffer, 1);
    EXPECT_EQ(pair().syncRequired, 1);
}

TEST_F(DrawCallFormationTest, TilesOfTheNextFrameLieInItsOwnWorkload) {
    rdp().setCombine(OneCycleTexel0);
    rdp().setTile(0, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().setTile(1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().drawTexRect(0, 0, 40, 40, 1, 0, 0, 1024, 1024, false);
    rdp().drawTexRect(0, 0, 40, 40, 0, 0, 0, 1024, 1024, false);
    // Tile 1 was recorded first, so tile 0 has index 1 in this frame. If the unchanged draw state
    // carried that index into the next frame, it would point past the end of a tile list holding
    // one record.
    EXPECT_EQ(renderer.state.drawCall.rdpTileIndex, 1u);
    renderer.state.fullSync();
    // Nothing changed: the same draw state goes on into the next frame.
    rdp().setColorImage(0, 2, 320, ColorImage);
    rdp().drawTexRect(0, 0, 40, 40, 0, 0, 0, 1024, 1024, false);
    const Tolvo::DrawCall &d = renderer.state.drawCall;
    ASSERT_EQ(d.rdpTileCount, 1u);
    EXPECT_EQ(d.rdpTileIndex, 0u);
    EXPECT_EQ(workload().drawCallTiles.size(), 1u);
    EXPECT_EQ(workload().rdpTiles.size(), 1u);
}

TEST_F(DrawCallFormationTest, PairsKeepTheirFirstReason) {
    rdp().fillRectangle(0, 0, 40, 40);
    renderer.state.flush();
    // Only the first submission of a pair counts. The second call must change neither the reason
    // nor the number of submitted pairs.
    renderer.state.submitFramebufferPair(2);
    renderer.state.submitFramebufferPair(5);
    EXPECT_EQ(pair().flushReason, 2u);
    EXPECT_EQ(workload().submittedPairCount, 1u);
    rdp().fillRectangle(0, 0, 40, 40);
    EXPECT_EQ(workload().framebufferPairCount, 2u) << "the submitted pair makes the next primitive start a pair";

    struct Case {
        uint32_t reason;
        const char *text;
    };
    // Reasons 0 and 6 lie just outside the known range of 1 to 5 and share the fallback text.
    const Case texts[] = {{0, "No valid reason provided."},
                          {1, "The next framebuffer pair samples from this color image."},
                          {2, "The next framebuffer pair samples from this depth image."},
                          {3, "The color image was changed."},
                          {4, "The depth image was changed."},
                          {5, "All display lists were processed."},
                          {6, "No valid reason provided."}};
    for (const Case &c : texts) {
        EXPECT_STREQ(Tolvo::flushReasonText(c.reason), c.text);
    }
}

TEST_F(DrawCallFormationTest, ClosingAPairRecordsWhatChangedInItsImages) {
    // Pair 0 fills what pair 1 uses as its depth image; pair 1 draws with depth.
    rdp().setColorImage(0, 2, 320, DepthImage);
    rdp().setOtherMode(3u << 20, 0);
    rdp().fillRectangle(0, 0, 1279, 959);
    rdp().setColorImage(0, 2, 320, ColorImage);
    rdp().setOtherMode(0, 0x30);
    rdpTriangle(0, 0);
    renderer.state.fullSync();
    // fullSync began the slot again; the previous frame's records are in the managers.
    const Tolvo::Framebuffer *depth = renderer.state.framebufferManager.find(DepthImage);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->format, 5) << "drawn as a depth image last";
    EXPECT_FALSE(depth->overwritten) << "flags cleared by the pair that read them";

    // The same colour image at another width is a changed image: the pair needs a sync.
    rdp().setColorImage(0, 2, 160, ColorImage);
    rdp().setOtherMode(0, 0);
    rdp().fillRectangle(0, 0, 40, 40);
    // The flush puts the rectangle into the pair before the pair is closed; its colour image is
    // then compared with the 320-wide one of the previous frame.
    renderer.state.flush();
    renderer.state.submitFramebufferPair(3);
    EXPECT_EQ(pair().colorChanged, 1);
    EXPECT_EQ(pair().syncRequired, 1);
}

TEST_F(DrawCallFormationTest, DepthOnlyFillMarksTheEarlierPair) {
    rdp().setColorImage(0, 2, 320, DepthImage);
    rdp().setOtherMode(3u << 20, 0);
    rdp().fillRectangle(0, 0, 1279, 959);
    rdp().setColorImage(0, 2, 320, ColorImage);
    rdp().setOtherMode(0, 0x30);
    triangle();
    renderer.state.flush();
    // Pair 0 can be known as a depth clear only once pair 1 shows that it uses the same address
    // for depth, so the flag is checked after pair 1 is submitted.
    renderer.state.submitFramebufferPair(5);
    ASSERT_EQ(workload().framebufferPairCount, 2u);
    EXPECT_EQ(pair(0).fillRectsOnly, 1);
    EXPECT_EQ(pair(0).depthClearFlags, 1) << "it only cleared the next pair's depth image";
    EXPECT_EQ(pair(1).depthClearFlags, 0);
}

// A group is stored as a range of draw calls: begin closes the draw in progress, and end stores
// the range only if something was drawn. Here draw 0 comes before the group, draw 1 has the first
// colour, and draw 2 has the second colour and both later triangles. That gives index 1 and count
// 2.
TEST_F(DrawCallFormationTest, GroupsRecordOnlyWhatTheyDrew) {
    renderer.state.beginDrawCallGroup(0x1234);
    renderer.state.endDrawCallGroup();
    EXPECT_TRUE(workload().drawCallGroups.empty()) << "a group whose draws were all skipped";

    triangle();
    renderer.state.beginDrawCallGroup(0x5678);
    rdp().setPrimColor(0, 0, 0x11111111);
    triangle();
    rdp().setPrimColor(0, 0, 0x22222222);
    triangle();
    renderer.state.beginDrawCallGroup(0x5678); // same key: nothing closes
    triangle();
    renderer.state.endDrawCallGroup();
    ASSERT_EQ(workload().drawCallGroups.size(), 1u);
    const Tolvo::DrawCallGroup &group = workload().drawCallGroups[0];
    EXPECT_EQ(group.key, 0x5678u);
    EXPECT_EQ(group.pairIndex, 0u);
    EXPECT_EQ(group.projectionIndex, 0u);
    EXPECT_EQ(group.drawCallIndex, 1u) << "the draw before the group was closed by its begin";
    EXPECT_EQ(group.drawCallCount, 2u);
    // Key 0 means that no group is open.
    EXPECT_EQ(renderer.state.drawCallGroup.key, 0u);
}

TEST_F(DrawCallFormationTest, DrawCallsNameTheLoadsMadeSinceThePreviousOne) {
    rdp().setTextureImage(0, 2, 32, 0x10000);
    rdp().setCombine(OneCycleTexel0);
    rdp().setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    // Each load appends one operation: two before the first rectangle, none before the second and
    // one before the third. The draws should therefore own the ranges [0, 2), an empty one and [2,
    // 3).
    rdp().loadTile(7, 0, 0, 124, 12);
    rdp().loadTile(7, 0, 16, 124, 28);
    rdp().drawTexRect(0, 0, 40, 40, 0, 0, 0, 1024, 1024, false);
    rdp().drawTexRect(40, 0, 80, 40, 0, 0, 0, 1024, 1024, false);
    rdp().loadTile(7, 0, 0, 124, 12);
    rdp().drawTexRect(80, 0, 120, 40, 0, 0, 0, 1024, 1024, false);
    renderer.state.flush();
    ASSERT_EQ(workload().loadOperations.size(), 3u);
    const Tolvo::Projection &projection = pair().projections[0];
    // The second rectangle may join the first draw call or have its own, so the count isn't fixed.
    // The loop requires any draw call in the middle to own no loads.
    ASSERT_GE(projection.drawCallCount, 2u);
    const Tolvo::DrawCall &first = projection.drawCalls[0], &last = projection.drawCalls[projection.drawCallCount - 1];
    EXPECT_EQ(first.loadOperationIndex, 0u);
    EXPECT_EQ(first.loadOperationCount, 2u);
    for (uint32_t i = 1; i + 1 < projection.drawCallCount; i++) {
        EXPECT_EQ(projection.drawCalls[i].loadOperationCount, 0u) << i;
    }
    EXPECT_EQ(last.loadOperationIndex, 2u);
    EXPECT_EQ(last.loadOperationCount, 1u);
}

TEST_F(DrawCallFormationTest, VertexTestGroupsCountTheirIndices) {
    // The marker types as the extended vertex markers leave them in the draw call.
    triangle();
    // Type 1 opens a vertex test group and type 2 closes it. The type must be set before the flush
    // that closes its draw call, and each marker is flushed on its own so that the type doesn't
    // spread to the neighbouring triangles. Only the two triangles between the markers count, 2 *
    // 3 = 6 indices; the markers' own triangles and the one after the group don't.
    renderer.state.drawCall.extendedType = 1;
    renderer.state.flush();
    EXPECT_EQ(workload().extendedVertexCount, 0u) << "the marker's own triangle";
    renderer.state.drawCall.extendedType = 0;
    triangle();
    triangle();
    renderer.state.flush();
    renderer.state.drawCall.extendedType = 2;
    triangle();
    renderer.state.flush();
    renderer.state.drawCall.extendedType = 0;
    triangle();
    renderer.state.flush();
    EXPECT_EQ(workload().extendedVertexCount, 6u);
}

// F3DEX2 triangle fields hold slots times two.
constexpr uint32_t tri(uint32_t a, uint32_t b, uint32_t c) {
    // tri(0, 1, 2) gives 0x000204.
    return (a * 2) << 16 | (b * 2) << 8 | (c * 2);
}

// Runs a frame from display-list bytes to the shader cache. The first list draws and leaves the
// frame open so that its workload can be inspected; the second holds only the full sync, which
// submits the frame and queues its shader descriptions.
TEST(DrawCallFormationListTest, ADisplayListFrameReachesTheRasterShaders) {
    Guest guest;
    Renderer renderer{guest};
    ASSERT_NE(bindTestMicrocode(guest, renderer), nullptr);
    tolvo_test::RecordingShaderCache shaderCache;
    // Set up again with a recording cache, so that the descriptions the frame queues can be read
    // back.
    renderer.state.setup({.interpreter = &renderer.interpreter, .workloadQueue = &renderer.workloadQueue, .rasterShaderCache = &shaderCache.cache,
                          .textureCache = &renderer.textureCache, .userConfig = &renderer.userConfig});
    writeScene(guest, renderer);

    const uint32_t OneCycleShadeTimesTexel = 0xFC000000 | (1u << 5), TwoCycle = 0xEF000000 | (1u << 20);
    guest.write(0x10000, {
        {0xFF100000 | 319u, ColorImage}, {0xFE000000, DepthImage}, {0xED000000, (1280u << 12) | 960u},
        {0xEF000000 | (3u << 20), 0}, {0xF6000000 | (100u << 12) | 100u, 0},  // fill rectangle
        {OneCycleShadeTimesTexel, 0}, {0xEF000000, 0x30},                     // 1 cycle, depth
        {0xDA380007, Matrix}, {0xDA380003, Matrix},                           // identity projection and modelview
        {0x01000000 | (3u << 12) | (3u << 1), Vertices}, {0x05000000 | tri(0, 1, 2), 0},
        {0xDA380007, Perspective}, {0x05000000 | tri(0, 1, 2), 0},
        {TwoCycle, ForceBlendTwoCyclePatternA}, {0x05000000 | tri(0, 1, 2), 0},
        {0xDF000000, 0},
    });
    // The sync is in a list of its own because it begins the workload slot again, after which the
    // pairs checked below would be gone.
    guest.write(0x11000, {{0xE9000000, 0}, {0xDF000000, 0}});
    renderer.interpreter.processDisplayLists(0x10000, guest.at(0x10000));
    const Tolvo::Workload &w = renderer.workload();
    ASSERT_EQ(w.framebufferPairCount, 1u);
    const Tolvo::FramebufferPair &pair = w.framebufferPairs[0];
    ASSERT_EQ(pair.projectionCount, 3u);
    EXPECT_EQ(pair.projections[0].type, 3u);
    EXPECT_EQ(pair.projections[1].type, 2u);
    EXPECT_EQ(pair.projections[2].type, 1u);
    EXPECT_EQ(pair.projections[2].drawCallCount, 1u) << "the two-cycle draw is still being formed";
    EXPECT_EQ(pair.colorAddress, ColorImage);
    EXPECT_EQ(pair.depthAddress, DepthImage);
    EXPECT_EQ(pair.depthWrite, 1);

    // The list's full sync closes the frame; the slot is begun again right after.
    renderer.interpreter.processDisplayLists(0x11000, guest.at(0x11000));
    EXPECT_EQ(renderer.state.frameCounter, 1u);
    EXPECT_EQ(renderer.state.workloadCount, 1u);
    const std::vector<Tolvo::ShaderDescription> queued = shaderCache.queued();
    // The perspective draw only changed projection: its description is the identity draw's, queued once.
    ASSERT_EQ(queued.size(), 2u) << "the triangle draws' descriptions but not the fill's";
    const Tolvo::ShaderDescription &identity = queued[0];
    EXPECT_EQ(identity.colorCombinerL, OneCycleShadeTimesTexel);
    EXPECT_EQ(identity.otherModeL, 0x30u);
    EXPECT_EQ(identity.flags & 1u, 0u) << "3D";
    EXPECT_EQ(identity.flags & (1u << 17), 1u << 17) << "reads texel 0";
    EXPECT_EQ(identity.flags & (1u << 27), 1u << 27);
    EXPECT_EQ(queued[1].otherModeH, 1u << 20);
    EXPECT_EQ(queued[1].flags & (1u << 5), 1u << 5);
    EXPECT_TRUE(renderer.workload().framebufferPairCount <= 1u) << "the next frame is empty";
}

// Display-list commands of the test microcode.
namespace dl {
using Tolvo::GBICommand;
GBICommand colorImage(uint32_t address) { return {0xFF100000 | 319u, address}; }
// The mask keeps the opcode byte intact, so callers can pass whole mode words.
GBICommand otherMode(uint32_t high, uint32_t low) { return {0xEF000000 | (high & 0xFFFFFF), low}; }
GBICommand combine(uint32_t w0, uint32_t w1) { return {0xFC000000 | (w0 & 0xFFFFFF), w1}; }
// The lower right corner goes in the first word and the upper left in the second, the reverse of
// the argument order.
GBICommand fillRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) { return {0xF6000000 | lrx << 12 | lry, ulx << 12 | uly}; }
GBICommand textureImage(uint32_t address) { return {0xFD100000 | 31u, address}; }
GBICommand tile(uint32_t index, uint32_t line, uint32_t tmem) { return {0xF5100000 | line << 9 | tmem, index << 24}; }
GBICommand tileSize(uint32_t index, uint32_t lrs, uint32_t lrt) { return {0xF2000000, index << 24 | lrs << 12 | lrt}; }
GBICommand loadTile(uint32_t index, uint32_t lrs, uint32_t lrt) { return {0xF4000000, index << 24 | lrs << 12 | lrt}; }
// Bit 1 turns texturing on, and the second word sets both texture scales to their maximum. The
// level is the number of levels less one.
GBICommand texture(uint32_t tile, uint32_t level) { return {0xD7000000 | level << 11 | tile << 8 | 1u << 1, 0xFFFFFFFF}; }
GBICommand projection(uint32_t address) { return {0xDA380007, address}; }
GBICommand modelview(uint32_t address) { return {0xDA380003, address}; }
// The second field is the end slot times two: three vertices from slot 0 end at 3.
GBICommand vertices() { return {0x01000000 | (3u << 12) | (3u << 1), Vertices}; }
GBICommand triangle() { return {0x05000000 | tri(0, 1, 2), 0}; }
const GBICommand EnableExtended{0xE0545647, 0x10000064};
const GBICommand End{0xDF000000, 0};
} // namespace dl

struct ListCase {
    const char *name;
    std::vector<Tolvo::GBICommand> commands;
    std::vector<std::vector<uint32_t>> projectionTypes; // per pair
    uint32_t drawCalls;
    std::vector<uint16_t> lastDrawTileLines;
    // Compared with both the frame's total and the last draw call's own count, so a case must make
    // all its loads directly before its last draw.
    uint32_t loads;
    uint32_t groupId; // a transform group the frame must hold, or 0
};

const uint32_t FillCycle = 3u << 20, TwoCycleLOD = (1u << 20) | (1u << 16);

const ListCase listCases[] = {
    {"fill rectangles into two colour images",
     {dl::colorImage(ColorImage), dl::otherMode(FillCycle, 0), dl::fillRect(0, 0, 40, 40), dl::colorImage(DepthImage),
      dl::fillRect(0, 0, 40, 40), dl::End},
     {{3}, {3}}, 2, {}, 0, 0},
    {"textured rectangle after a tile load",
     {dl::colorImage(ColorImage), dl::textureImage(0x20000), dl::tile(7, 8, 0), dl::loadTile(7, 124, 60), dl::tile(0, 8, 0),
      dl::tileSize(0, 124, 60), dl::combine(OneCycleTexel0, 0), {0xE4000000 | (128u << 12) | 64u, 0}, {0xE1000000, 0},
      {0xF1000000, (1024u << 16) | 1024u}, dl::End},
     {{3}}, 1, {8}, 1, 0},
    {"identity then perspective triangles",
     {dl::colorImage(ColorImage), dl::projection(Matrix), dl::modelview(Matrix), dl::vertices(), dl::triangle(),
      dl::projection(Perspective), dl::triangle(), dl::End},
     {{2, 1}}, 2, {}, 0, 0},
    {"texture LOD with three levels wraps past tile 7",
     {dl::colorImage(ColorImage), dl::tile(6, 1, 0), dl::tile(7, 2, 0), dl::tile(0, 3, 0), dl::otherMode(TwoCycleLOD, 0),
      dl::texture(6, 2), dl::projection(Matrix), dl::modelview(Matrix), dl::vertices(), dl::triangle(), dl::End},
     {{2}}, 1, {1, 2, 3}, 0, 0},
    {"transform group of the modelview",
     {dl::colorImage(ColorImage), dl::EnableExtended, {0x6400000C, 0x51420100}, {0x02031550, 0}, dl::projection(Matrix),
      dl::modelview(Matrix), dl::vertices(), dl::triangle(), dl::End},
     {{2}}, 1, {}, 0, 0x51420100},
};

class DisplayListFrameTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(DisplayListFrameTest, ListsFormTheFramesWorkload) {
    const ListCase &c = GetParam();
    Guest guest;
    Renderer renderer{guest};
    ASSERT_NE(bindTestMicrocode(guest, renderer), nullptr);
    writeScene(guest, renderer);
    for (size_t i = 0; i < c.commands.size(); i++) {
        // A command is two 32-bit words, hence the step of 8 bytes.
        guest.write(0x10000 + uint32_t(i) * 8, {c.commands[i]});
    }
    renderer.interpreter.processDisplayLists(0x10000, guest.at(0x10000));
    // No case ends with a full sync, so the last draw call has to be flushed into its projection
    // before it can be looked up.
    renderer.state.flush();

    const Tolvo::Workload &w = renderer.workload();
    // The counts are asserted, not just expected, because the loops index the expected lists with
    // them.
    ASSERT_EQ(w.framebufferPairCount, c.projectionTypes.size());
    for (uint32_t p = 0; p < w.framebufferPairCount; p++) {
        const Tolvo::FramebufferPair &pair = w.framebufferPairs[p];
        ASSERT_EQ(pair.projectionCount, c.projectionTypes[p].size()) << p;
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            EXPECT_EQ(pair.projections[j].type, c.projectionTypes[p][j]) << p << " " << j;
        }
    }
    EXPECT_EQ(w.drawCallCount, c.drawCalls);
    const Tolvo::FramebufferPair &last = w.framebufferPairs[w.currentPairIndex()];
    const Tolvo::Projection &lastProjection = last.projections[last.projectionCount - 1];
    // The "- 1" on unsigned counts needs at least one draw call, so a case must draw something.
    const Tolvo::DrawCall &d = lastProjection.drawCalls[lastProjection.drawCallCount - 1];
    ASSERT_EQ(d.rdpTileCount, c.lastDrawTileLines.size());
    for (uint32_t i = 0; i < d.rdpTileCount; i++) {
        EXPECT_EQ(w.drawCallTiles[d.rdpTileIndex + i].tile.line, c.lastDrawTileLines[i]) << i;
    }
    EXPECT_EQ(w.loadOperations.size(), c.loads);
    EXPECT_EQ(d.loadOperationCount, c.loads);
    if (c.groupId != 0) {
        EXPECT_TRUE(std::any_of(w.transformGroups.begin(), w.transformGroups.end(),
                                [&](const Tolvo::MatrixGroup &g) { return g.id == c.groupId; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayListFrameTest, ::testing::ValuesIn(listCases), caseName<ListCase>);

} // namespace
