// The geometry microcode model on its own: stacks, transforms, vertex records and triangles.

#include "interpreter_fixture.h"

using namespace tolvo_test;
using Tolvo::GBIFamily;

namespace {

// Guest addresses spaced so the records do not overlap. A matrix takes 64 bytes, so even a second
// one at MatrixA + 0x40 ends before the viewport at 0x2100.
constexpr uint32_t MatrixA = 0x2000;
constexpr uint32_t Vp = 0x2100;
constexpr uint32_t Vertices = 0x3000;
constexpr uint32_t Table = 0x4000;

// Gives each test an F3DEX2 microcode, a 320 x 240 viewport and eight vertices in guest memory.
// The renderer keeps using the gbi member after binding, so a test can still switch on features
// such as pointLighting there.
class RSPTest : public ::testing::Test {
protected:
    void SetUp() override {
        bindFamily(renderer, gbi, GBIFamily::F3DEX2);
        // Scale and translation are both given in quarter pixels: 640 / 4 = 160 and 480 / 4 = 120.
        // Centre 160, 120 with the same half extents covers 0..320 by 0..240.
        guest.writeWord(Vp, 640u << 16 | 480u);
        guest.writeWord(Vp + 4, 0x1FFu << 16);
        guest.writeWord(Vp + 8, 640u << 16 | 480u);
        guest.writeWord(Vp + 12, 0x1FFu << 16);
        rsp().setViewport(Vp);
        for (uint32_t i = 0; i < 8; i++) {
            // Vertex i sits at (10i, i, -1) with s = 64i and t = 32, and its colour differs only
            // in the alpha byte, 0x40 + i. Many expected values below are worked out from these
            // numbers.
            guest.writeVertex(Vertices + i * 16, int16_t(i * 10), int16_t(i), -1, int16_t(i * 64), 32, 0x10203040u + i);
        }
    }

    Tolvo::RSP &rsp() { return *renderer.state.rsp; }
    Tolvo::Workload &workload() { return renderer.workload(); }
    // An identity projection and modelview, so clip space is the vertex position with w 1.
    void identityTransforms() {
        guest.writeFixedMatrix(MatrixA, IdentityMatrix);
        // Flag 0x4 selects the projection instead of the modelview, 0x2 loads instead of
        // multiplying, and 0x1 pushes first.
        rsp().matrix(MatrixA, 0x4 | 0x2);
        rsp().matrix(MatrixA, 0x2);
    }

    Guest guest;
    Renderer renderer{guest};
    Tolvo::GBI gbi;
};

TEST_F(RSPTest, ModelviewStackStaysWithinItsThirtyTwoEntries) {
    // Moves x by 1, so the translation in an entry counts how many times the matrix was applied to
    // it.
    const float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}};
    guest.writeFixedMatrix(MatrixA, m);
    rsp().matrix(MatrixA, 0x2);
    for (int i = 0; i < 33; i++) {
        rsp().matrix(MatrixA, 0x1); // push and multiply
    }
    EXPECT_EQ(rsp().modelviewCount, 32);
    // The last two pushes were dropped and worked on the top: 34 translations stacked up in it.
    EXPECT_FLOAT_EQ(rsp().modelview[31].m[3][0], 34.0f);
    // Entry k was made by one load and k pushes, so entry 30 holds 31. The top reached 32 the same
    // way and then took two more multiplies.
    EXPECT_FLOAT_EQ(rsp().modelview[30].m[3][0], 31.0f);
    rsp().popMatrix(1);
    EXPECT_EQ(rsp().modelviewCount, 31);
    // The flag is cleared by hand so that the next pop is what sets it. A pop count beyond the
    // stack stops at the last entry, which always stays.
    rsp().mvpChanged = false;
    rsp().popMatrix(100);
    EXPECT_EQ(rsp().modelviewCount, 1);
    EXPECT_TRUE(rsp().mvpChanged);
    rsp().mvpChanged = false;
    rsp().popMatrix(1);
    // Nothing could be popped, so the combined matrix need not be rebuilt.
    EXPECT_FALSE(rsp().mvpChanged);
}

TEST_F(RSPTest, ProjectionLoadSplitsOnlyWhenTheLastElementIsNeitherZeroNorOne) {
    const struct {
        float m33;
        bool split;
    } cases[] = {{0.0f, false}, {1.0f, false}, {0.5f, true}};
    for (const auto &c : cases) {
        // A last element of 0 is usual for a perspective projection and 1 for an orthographic one.
        // Any other value, here 0.5, is taken as a sign that a view transform was multiplied in,
        // and the matrix is split.
        const float m[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, -0.5f}, {0, 0, 1, c.m33}};
        guest.writeFixedMatrix(MatrixA, m);
        rsp().matrix(MatrixA, 0x4 | 0x2);
        EXPECT_EQ(Tolvo::Math::isIdentity(rsp().view[0]), !c.split) << c.m33;
        // The combined matrix holds what was loaded, whether or not it was split.
        EXPECT_FLOAT_EQ(rsp().combined[0].m[3][3], c.m33);
        // The two parts always give back the loaded matrix.
        const Tolvo::float4x4 product = rsp().view[0] * rsp().projection[0];
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) {
                // Splitting goes through float arithmetic, so the product is compared with a
                // tolerance.
                EXPECT_NEAR(product.m[i][j], rsp().combined[0].m[i][j], 1e-4f) << c.m33;
            }
        }
    }
}

TEST_F(RSPTest, ProjectionMultiplyGoesToTheViewOnlyForAffineMatrices) {
    const float perspective[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
    const float translate[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 4, 1}};
    // All three matrices use the same guest address. That works because matrix() reads the guest
    // data during the call, so later writes do not disturb what was loaded.
    guest.writeFixedMatrix(MatrixA, perspective);
    rsp().matrix(MatrixA, 0x4 | 0x2);
    guest.writeFixedMatrix(MatrixA, IdentityMatrix);
    rsp().matrix(MatrixA, 0x4);
    EXPECT_TRUE(Tolvo::Math::isIdentity(rsp().view[0]));
    guest.writeFixedMatrix(MatrixA, translate);
    rsp().matrix(MatrixA, 0x4);
    // The translation has the last column 0, 0, 0, 1, so it is affine and lands in the view. The
    // projection keeps its own -2 in the same position.
    EXPECT_FLOAT_EQ(rsp().view[0].m[3][2], 4.0f);
    EXPECT_FLOAT_EQ(rsp().projection[0].m[3][2], -2.0f);
    EXPECT_EQ(rsp().projectionType(), 1u);
}

TEST_F(RSPTest, SegmentedAddressesAndExtendedAddressing) {
    // Segment 2 adds its base to the offset: 0x100000 + 0x123, with the low bits dropped to reach
    // 0x100120.
    rsp().setSegment(2, 0x00100000);
    const struct {
        uint32_t address;
        uint8_t extended;
        uint32_t expected;
    } cases[] = {
        {0x02000123, 0, 0x00100120},
        {0x82000120, 0, 0x00100120}, // bit 31 is a segment bit without extended addressing
        {0x80123457, 1, 0x00123457}, // with it the low 31 bits stay as they are
        {0x02000123, 1, 0x00100120},
    };
    for (const auto &c : cases) {
        renderer.state.setExtendedAddressing(c.extended);
        EXPECT_EQ(rsp().fromSegmented(c.address), c.expected) << std::hex << c.address;
    }
}

TEST_F(RSPTest, ViewportOriginMovesTheTranslationByTheColourImageWidth) {
    // The origin is scaled by this image's width, so the image has to be set first.
    renderer.rdp().setColorImage(0, 2, 320, 0x100000);
    const struct {
        uint16_t origin;
        int16_t offset;
        // The base translation is 160 pixels. Origin 512 adds 512 / 1024 x 320 = 160, origin 1024
        // adds 320, and the offset -8 is in quarter pixels, so -2. Origin 2048 is the value for no
        // alignment and adds nothing.
        float translateX;
    } cases[] = {{2048, 0, 160.0f}, {0, 0, 160.0f}, {512, 0, 160.0f + 160.0f}, {1024, -8, 160.0f + 320.0f - 2.0f}};
    for (const auto &c : cases) {
        // The translation is computed from the guest viewport again on each call, so the shifts of
        // earlier cases do not add up.
        rsp().setViewportWithAlign(Vp, c.origin, c.offset, 0);
        EXPECT_FLOAT_EQ(rsp().viewports[0].translate[0], c.translateX) << c.origin;
        EXPECT_EQ(rsp().viewportOrigins[0], c.origin);
    }
}

TEST_F(RSPTest, InsertMatrixWritesInsideTheMatrixAreaOnly) {
    const float m[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    guest.writeFixedMatrix(MatrixA, m);
    rsp().matrix(MatrixA, 0x2);
    // A matrix stores sixteen integer halves first and the sixteen fraction halves 0x20 bytes
    // later. The word writes 0x20 = 32 and 0x21 = 33 to two neighbouring columns.
    rsp().insertMatrix(0xFF80, 0x00200021); // modelview row 0, columns 0 and 1, integer halves
    EXPECT_FLOAT_EQ(rsp().modelview[0].m[0][0], 32.0f);
    EXPECT_FLOAT_EQ(rsp().modelview[0].m[0][1], 33.0f);
    // 0xFFA0 is 0xFF80 + 0x20. The fraction 0x8000 / 65536 adds 0.5 to the 32 already there, so
    // the integer half must survive this write.
    rsp().insertMatrix(0xFFA0, 0x80000000); // fraction halves of the same elements
    EXPECT_FLOAT_EQ(rsp().modelview[0].m[0][0], 32.5f);
    // A word at column 3 has no column 4: the element after the row is left alone.
    rsp().insertMatrix(0xFF86, 0x00630064);
    EXPECT_FLOAT_EQ(rsp().modelview[0].m[0][3], 99.0f);
    EXPECT_FLOAT_EQ(rsp().modelview[0].m[1][0], 5.0f);
    // Offset 0x40 is just past the 64 bytes of the combined matrix and belongs to no matrix, so
    // the write must not switch to a forced one.
    rsp().insertMatrix(0x0040, 0x00630063);
    EXPECT_FALSE(rsp().mvpForced);
    // Offsets from 0 address the combined matrix itself. Writing it sets mvpForced, which marks
    // that the matrix was given directly.
    rsp().insertMatrix(0x0000, 0x00010001);
    EXPECT_TRUE(rsp().mvpForced);
    EXPECT_FLOAT_EQ(rsp().modelViewProjection.m[0][1], 1.0f);
}

TEST_F(RSPTest, VertexSlotRangeMustFitTheSlots) {
    // There are 256 slots. 253 + 4 = 257 does not fit and the whole load is refused, not cut
    // short; 253 + 3 fills the last slot exactly.
    rsp().setVertex(Vertices, 4, 253);
    EXPECT_EQ(workload().vertexCount(), 0u);
    rsp().setVertex(Vertices, 3, 253);
    EXPECT_EQ(workload().vertexCount(), 3u);
    EXPECT_EQ(rsp().vertexIndex[255], 2u);
    // A load reaching past guest memory loads nothing.
    rsp().setVertex(guest.size - 16, 2, 0);
    EXPECT_EQ(workload().vertexCount(), 3u);
}

TEST_F(RSPTest, RecordsAreAppendedOnlyWhenTheirStateChanged) {
    identityTransforms();
    rsp().setGeometryMode(0x00020000 | 0x00010000); // lighting and fog
    rsp().setLightCount(0);
    rsp().setVertex(Vertices, 2, 0);
    // Nothing changed since the first load, so these vertices point at the same light, fog and
    // transform records.
    rsp().setVertex(Vertices, 2, 2);
    EXPECT_EQ(workload().rspLights.size(), 1u); // the ambient light alone
    EXPECT_EQ(workload().rspFogs.size(), 1u);
    // One entry is there before the first load, so the loads add only one between them.
    EXPECT_EQ(workload().worldTransforms.size(), 2u);
    EXPECT_EQ(workload().srcLightCounts, std::vector<uint8_t>(4, 1));
    // Fog indices count from 1, because 0 means the vertex has no fog.
    EXPECT_EQ(workload().srcFogIndices, std::vector<uint16_t>(4, 1));
    // The fog values change but fog is then switched off, so the new record is never needed and
    // the list stays at one.
    rsp().setFog(1, 2);
    rsp().clearGeometryMode(0x00010000);
    rsp().setVertex(Vertices, 1, 4);
    EXPECT_EQ(workload().srcFogIndices.back(), 0);
    EXPECT_EQ(workload().rspFogs.size(), 1u);
}

// Slots loaded before a full sync are appended to the new workload with the geometry of
// their load, not with the matrices, lights and fog current at the triangle.
TEST_F(RSPTest, VerticesReappendedAfterAFullSyncKeepTheirLoad) {
    identityTransforms();
    rsp().setGeometryMode(0x00020000 | 0x00010000); // lighting and fog
    // With a light count of 0 the ambient light is in slot 0, so this sets the ambient colour.
    rsp().setLightColor(0, 0x40404000);
    rsp().setLightCount(0);
    rsp().setFog(256, 10);
    rsp().setVertex(Vertices, 3, 0);
    // Slot 3: an extended vertex whose previous position lies 4, -2, 6 away.
    constexpr uint32_t Extended = 0x3800;
    guest.writeVertex(Extended, 30, 3, -1, 0, 0, 0x11223344);
    // The previous position (26, 5, -7) follows the normal 16 bytes. Each coordinate passes
    // through uint16_t first, because a negative value widened directly would fill the upper half
    // with ones. The velocity is current minus previous: 30 - 26 = 4, 3 - 5 = -2, -1 + 7 = 6.
    guest.writeWord(Extended + 16, uint32_t(uint16_t(26)) << 16 | uint16_t(5));
    guest.writeWord(Extended + 20, uint32_t(uint16_t(-7)) << 16);
    rsp().setVertexExtended(Extended, 1, 3);
    // The sync starts a new workload, so the vertex indices held by the slots no longer refer to
    // anything in it. The state is then changed on purpose, so that wrongly using current values
    // would show.
    renderer.state.fullSync();

    const float moved[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {100, 0, 0, 1}};
    guest.writeFixedMatrix(MatrixA + 0x40, moved);
    rsp().matrix(MatrixA + 0x40, 0x2);
    rsp().setLightColor(0, 0xFFFFFF00);
    rsp().setFog(-5, 77);
    rsp().drawTri(0, 1, 2);
    rsp().drawTri(3, 0, 1);

    const Tolvo::Workload &w = workload();
    // Each slot is appended once, at its first use. The second triangle adds slot 3 and reuses 0
    // and 1.
    ASSERT_EQ(w.vertexCount(), 4u);
    ASSERT_EQ(w.srcFaceIndices, (std::vector<uint32_t>{0, 1, 2, 3, 0, 1}));
    const uint32_t positions[4] = {0, 10, 20, 30};
    for (uint32_t v = 0; v < 4; v++) {
        SCOPED_TRACE(v);
        ASSERT_LT(w.srcWorldIndices[v], w.worldTransforms.size());
        EXPECT_EQ(w.worldTransforms[w.srcWorldIndices[v]], Tolvo::float4x4::identity());
        EXPECT_FLOAT_EQ(w.srcPos[v * 3], float(positions[v]));
        // Equal to the source position because the old transform was the identity. The current one
        // would have added 100.
        EXPECT_FLOAT_EQ(w.transformedPositions[v][0], float(positions[v]));
        ASSERT_EQ(w.srcLightCounts[v], 1);
        EXPECT_FLOAT_EQ(w.rspLights[w.srcLightIndices[v]].col[0], 64.0f / 255.0f);
        ASSERT_GT(w.srcFogIndices[v], 0);
        // The index counts from 1, so one is taken off to reach the record.
        EXPECT_FLOAT_EQ(w.rspFogs[w.srcFogIndices[v] - 1].mul, 256.0f);
    }
    // Three floats per vertex, so slot 3 starts at 9. The plain loads before it carry no previous
    // position and have zero velocity.
    EXPECT_EQ(std::vector<float>(w.srcVel.begin() + 9, w.srcVel.end()), (std::vector<float>{4, -2, 6}));
    EXPECT_EQ(std::vector<float>(w.srcVel.begin(), w.srcVel.begin() + 9), std::vector<float>(9, 0.0f));
    EXPECT_EQ(w.srcCol[12], 0x11);
    // Loads under the same records share them, and the fog set after the sync is not appended.
    EXPECT_EQ(w.srcWorldIndices[0], w.srcWorldIndices[3]);
    EXPECT_EQ(w.rspFogs.size(), 1u);
}

TEST_F(RSPTest, LightCountAndIndicesFromGameDataStayInsideTheLightArray) {
    rsp().setGeometryMode(0x00020000);
    for (uint32_t i = 0; i < Tolvo::RSP::LightSlots; i++) {
        // Every colour byte of light i is i + 1, so light 7 can be recognised by 8 / 255 at the
        // end.
        rsp().setLightColor(i, 0x01010100u * (i + 1));
    }
    // Move-word offsets reach far beyond the eight lights.
    rsp().setLightColor(2000, 0xFFFFFFFF);
    rsp().setLight(9, Vertices);
    // The count is capped so that the lights and the ambient one together make eight.
    rsp().setLightCount(255);
    rsp().setVertex(Vertices, 1, 0);
    ASSERT_EQ(workload().rspLights.size(), 8u);
    EXPECT_EQ(workload().srcLightCounts[0], 8);
    // Still its own colour, so the white written through index 2000 was dropped and not wrapped or
    // clamped onto the last light.
    EXPECT_FLOAT_EQ(workload().rspLights[7].col[0], 8.0f / 255.0f);
}

TEST_F(RSPTest, PointLightsNeedTheModeTheMicrocodeAndAConstantFactor) {
    gbi.pointLighting = 1;
    // col with kc, colc with kl, position as signed 16-bit with kq.
    const uint32_t light[4] = {0xFF000002, 0x00FF0003, 0x0010FFF0, 0x00200400};
    for (uint32_t i = 0; i < 4; i++) {
        guest.writeWord(0x2200 + i * 4, light[i]);
    }
    rsp().setLight(0, 0x2200);
    rsp().setLightCount(1);
    rsp().setGeometryMode(0x00020000 | 0x00400000);
    rsp().setVertex(Vertices, 1, 0);
    // One light plus the ambient gives two records per load. The values are read here, before the
    // next load appends more.
    const Tolvo::RSPLight &point = workload().rspLights[0];
    EXPECT_FLOAT_EQ(point.posDir[0], 16.0f);
    EXPECT_FLOAT_EQ(point.posDir[1], -16.0f);
    EXPECT_FLOAT_EQ(point.posDir[2], 32.0f);
    EXPECT_EQ(point.kc, 2u);
    EXPECT_EQ(point.kl, 3u);
    EXPECT_EQ(point.kq, 4u);
    // Without positional lighting the same record is a direction of signed bytes.
    rsp().clearGeometryMode(0x00400000);
    rsp().setLightCount(1);
    rsp().setVertex(Vertices, 1, 0);
    // The second load starts at record 2, after the first pair. Read as signed bytes, 0x0010FFF0
    // begins 0, 16, -1.
    const Tolvo::RSPLight &directional = workload().rspLights[2];
    EXPECT_FLOAT_EQ(directional.posDir[0], 0.0f);
    EXPECT_FLOAT_EQ(directional.posDir[1], 16.0f);
    EXPECT_FLOAT_EQ(directional.posDir[2], -1.0f);
    EXPECT_EQ(directional.kc, 0u);
}

TEST_F(RSPTest, LookAtIndexMarksLinearTextureGeneration) {
    rsp().setGeometryMode(0x00020000 | 0x00040000);
    rsp().setVertex(Vertices, 1, 0);
    // This adds the linear bit to the modes already set; texture generation stays on.
    rsp().setGeometryMode(0x00080000);
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    rsp().setLookAtVectors(x, y);
    rsp().setVertex(Vertices, 1, 1);
    // The record index sits above two flag bits: bit 0 for texture generation, bit 1 for the
    // linear kind. The second vertex has record 1 and both flags, so 4 + 3 = 7.
    EXPECT_EQ(workload().srcLookAtIndices, (std::vector<uint16_t>{0 << 2 | 1, 1 << 2 | 3}));
    EXPECT_EQ(workload().rspLookAts.size(), 2u);
}

TEST_F(RSPTest, TrianglesWidenTheTexelBoundsOfTheirTiles) {
    identityTransforms();
    renderer.rdp().setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    renderer.rdp().setCombine(uint64_t(1) << 5); // one cycle reading texel 0
    rsp().setTexture(0, 0, 1, 0xFFFF, 0xFFFF);
    // s = i * 64 and t = 32 in 10.5, scaled by about one: texels 2i and 1.
    rsp().setVertex(Vertices, 4, 0);
    rsp().drawTri(1, 2, 3);
    const Tolvo::DrawCall &d = renderer.state.drawCall;
    ASSERT_EQ(d.rdpTileCount, 1u);
    const Tolvo::DrawCallTile &tile = workload().drawCallTiles[d.rdpTileIndex];
    // The scale 0xFFFF / 65536 is slightly under one, so s runs from just below 2 to just below 6.
    // Rounding outwards gives 1 and 6, and t just below 1 gives 0 and 1.
    EXPECT_EQ(tile.minS, 1);
    EXPECT_EQ(tile.maxS, 6);
    EXPECT_EQ(tile.minT, 0);
    EXPECT_EQ(tile.maxT, 1);
    EXPECT_EQ(d.minWorldTransform, 1);
}

TEST_F(RSPTest, ModifyingAVertexUsedByATriangleCopiesIt) {
    identityTransforms();
    rsp().setVertex(Vertices, 3, 0);
    // No triangle uses the vertex yet, so its colour is changed in place and the count stays at 3.
    rsp().modifyVertex(1, 0x10, 0xAABBCCDD);
    EXPECT_EQ(workload().vertexCount(), 3u);
    EXPECT_EQ(workload().srcCol[4], 0xAA);
    rsp().drawTri(0, 1, 2);
    // The emitted triangle refers to vertex 1 by index, so changing it in place would alter what
    // was already drawn. The slot moves to a copy instead.
    rsp().modifyVertex(1, 0x14, 0x00400020);
    ASSERT_EQ(workload().vertexCount(), 4u);
    EXPECT_EQ(rsp().vertexIndex[1], 3u);
    // Texture coordinates have 5 fraction bits: 0x40 / 32 = 2 and 0x20 / 32 = 1. The rest of the
    // copy keeps its old values, such as the colour set earlier.
    EXPECT_FLOAT_EQ(workload().srcTc[6], 2.0f);
    EXPECT_FLOAT_EQ(workload().srcTc[7], 1.0f);
    EXPECT_EQ(workload().srcCol[12], 0xAA);
    rsp().drawTri(0, 1, 2);
    EXPECT_EQ(workload().srcFaceIndices, (std::vector<uint32_t>{0, 1, 2, 0, 3, 2}));
    // Slot 2 is in use too, so it becomes vertex 4. The screen position is in quarter pixels: 0x28
    // / 4 = 10.
    rsp().modifyVertex(2, 0x18, 0x00280050);
    ASSERT_EQ(workload().srcModifyPos.size(), 1u);
    EXPECT_EQ(workload().srcModifyPos[0].index, 4u * 2);
    EXPECT_FLOAT_EQ(workload().screenPositions[4][0], 10.0f);
}

TEST_F(RSPTest, CullingModesDecideOrderAndDropping) {
    identityTransforms();
    rsp().setVertex(Vertices, 3, 0);
    rsp().setGeometryMode(0x600); // both
    rsp().drawTri(0, 1, 2);
    EXPECT_TRUE(workload().srcFaceIndices.empty());
    EXPECT_EQ(renderer.state.drawCall.triangleCount, 0u);
    rsp().clearGeometryMode(0x400); // front only: the winding is turned
    rsp().drawTri(0, 1, 2);
    rsp().drawTri(1, 1, 1); // a degenerate triangle is emitted like any other
    // With front culling the indices are written in reverse, 2, 1, 0. The triangle dropped earlier
    // left no trace in the indices or the count.
    EXPECT_EQ(workload().srcFaceIndices, (std::vector<uint32_t>{2, 1, 0, 1, 1, 1}));
    EXPECT_EQ(renderer.state.drawCall.triangleCount, 2u);
}

TEST_F(RSPTest, TriangleBehindTheCameraMergesTheScissorInsideTheClipRatios) {
    // Clip w is the vertex's -z: vertex 0 lies behind the camera.
    const float camera[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -1}, {0, 0, 0, 0}};
    guest.writeFixedMatrix(MatrixA, camera);
    rsp().matrix(MatrixA, 0x4 | 0x2);
    guest.writeFixedMatrix(MatrixA, IdentityMatrix);
    rsp().matrix(MatrixA, 0x2);
    // z = 5 gives w = -5, while the other two vertices have z = -1 and w = 1. The triangle crosses
    // the camera plane, so projected corners cannot bound it.
    guest.writeVertex(Vertices, 0, 0, 5, 0, 0, 0);
    rsp().setVertex(Vertices, 3, 0);
    renderer.rdp().setScissor(0, 0, 0, 4000, 4000);
    rsp().setClipRatioAll(1);
    rsp().drawTri(0, 1, 2);
    const Tolvo::FramebufferPair &pair = workload().currentPair();
    // The clip-ratio rectangle of ratio 1 is the viewport: 0..320 x 0..240 pixels.
    EXPECT_EQ(pair.drawColorArea, Tolvo::FixedRect(0, 0, 1280, 960));
    EXPECT_EQ(pair.drawArea, Tolvo::FixedRect(0, 0, 4000, 4000));
    EXPECT_TRUE(pair.drawDepthArea.isNull());
}

TEST_F(RSPTest, OtherModeFieldsAndModeStacks) {
    // Length 2 at shift 20 covers 0x00300000 only. The other bits, 0x00080CFF, are left from the
    // reset.
    rsp().setOtherModeH(2, 20, 0x00300000);
    EXPECT_EQ(renderer.rdp().otherModeHigh, 0x00380CFFu);
    // Game lengths and shifts beyond the word replace what lies inside it only.
    rsp().setOtherModeL(200, 0, 0x5);
    EXPECT_EQ(renderer.rdp().otherModeLow, 0x5u);
    // A field at shift 40 lies outside the word, so no bits are cleared and the data is merged in:
    // 0x5 | 0x10 = 0x15.
    rsp().setOtherModeL(4, 40, 0x10);
    EXPECT_EQ(renderer.rdp().otherModeLow, 0x15u);
    rsp().pushOtherMode();
    rsp().setOtherMode(1, 2);
    rsp().popOtherMode();
    EXPECT_EQ(renderer.rdp().otherModeHigh, 0x00380CFFu);
    for (int i = 0; i < 20; i++) {
        rsp().pushGeometryMode();
    }
    // One entry exists at the start, so 15 of the 20 pushes succeed and the rest are dropped.
    EXPECT_EQ(rsp().geometryModeCount, 16);
    rsp().popGeometryMode();
    EXPECT_EQ(rsp().geometryModeCount, 15);
}

TEST_F(RSPTest, TrianglesWithoutStateChangesShareADrawCall) {
    identityTransforms();
    rsp().setVertex(Vertices, 4, 0);
    rsp().drawTri(0, 1, 2);
    rsp().drawTri(0, 2, 3);
    EXPECT_EQ(renderer.state.drawCall.triangleCount, 2u);
    // A changed mode ends the shared draw call. The next triangle starts one with count 1, and the
    // earlier two move to the projection as a single closed call.
    rsp().setGeometryMode(0x1);
    rsp().drawTri(0, 1, 3);
    EXPECT_EQ(renderer.state.drawCall.triangleCount, 1u);
    ASSERT_EQ(workload().currentPair().projectionCount, 1u);
    EXPECT_EQ(workload().currentPair().projections[0].drawCallCount, 1u);
}

TEST_F(RSPTest, VertexAlphaComesFromTheTableWhenTheMicrocodeHasTheFeature) {
    gbi.vertexAlphaFeature = 1;
    identityTransforms();
    // Direction (0, 0, 1) of a point-light-shaped record; normals (0, 0, 127) and (0, 0, -128).
    guest.writeWord(0x2200 + 8, 0);
    guest.writeWord(0x2200 + 12, 1u << 16);
    rsp().setVertexAlphaDirection(0x2200);
    rsp().setVertexAlphaTable(Table);
    for (uint32_t i = 0; i < 256; i++) {
        // Each table entry equals its own index, so the alpha read back shows which entry was
        // used.
        guest.writeByte(Table + i, uint8_t(i));
    }
    guest.writeVertex(Vertices, 0, 0, 0, 0, 0, 0x00007F11);
    guest.writeVertex(Vertices + 16, 0, 0, 0, 0, 0, 0x00008011);
    rsp().setGeometryMode(0x00020000 | 0x00040000);
    rsp().setTexture(0, 0, 1, 0x8000, 0x8000);
    rsp().setVertex(Vertices, 2, 0);
    // The index is 128 plus the normal along the direction: 128 + 127 = 255 and 128 - 128 = 0.
    EXPECT_EQ(workload().srcCol[3], 128 + 127);
    EXPECT_EQ(workload().srcCol[7], 0);
    // Texture generation is on in the geometry mode, yet with the alpha table in use no look-at
    // record is made and the vertex index stays 0.
    EXPECT_TRUE(workload().rspLookAts.empty());
    EXPECT_EQ(workload().srcLookAtIndices[0], 0);
}

TEST_F(RSPTest, BranchOnDepthComparesWithTheVertexScreenDepth) {
    identityTransforms();
    guest.writeVertex(Vertices, 0, 0, 0, 0, 0, 0);
    rsp().setVertex(Vertices, 1, 0);
    // Screen z = 0 x scale + translate = 511 / 1024, so the test is depth / 65536 > 511.
    const struct {
        uint32_t depth;
        bool taken;
    } cases[] = {{511u << 16, false}, {(511u << 16) + 1, true}};
    for (const auto &c : cases) {
        Tolvo::GBICommand *cursor = guest.at(0x1000);
        rsp().branchZ(0x5000, 0, c.depth, &cursor);
        // A taken branch leaves the cursor one command before the target, so a step to the next
        // command lands on it. When it is not taken the cursor does not move.
        EXPECT_EQ(cursor, c.taken ? guest.at(0x5000) - 1 : guest.at(0x1000)) << c.depth;
    }
}

} // namespace
