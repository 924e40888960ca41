/*
 * Runs the compiled RSP compute programs on a GPU device and compares what they write with values
 * worked out by hand. Each test fills buffers from small literal arrays, binds them through the
 * program's descriptor set, dispatches with a constant block, then reads the results back. The
 * device, the shader library and the buffer, dispatch and read helpers come from the ProgramTest
 * fixture. The process program needs so many inputs that its tests share one helper, while the
 * others bind theirs inline. The structs mirror the memory the shaders read, so field order and
 * padding matter.
 */
#include "program_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace program_test;
using namespace Tolvo;

using Matrix = std::array<float, 16>;

// Matrices here take row vectors, so elements 12 to 14 hold the translation and element 15 scales
// w for a point.
Matrix identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// The pads fill each group of three floats up to 16 bytes. A screen position is the divided
// position times scale plus translate, with y negated first.
struct Viewport {
    float scale[3], scalePad, translate[3], translatePad;
};
struct Fog {
    float mul, offset;
};
// Each three-float vector is followed by one integer coefficient, which fills the 16-byte row. In
// these tests kc = 0 marks a directional light and a nonzero kc a point light.
struct Light {
    float posDir[3];
    uint32_t kc;
    float col[3];
    uint32_t kl;
    float colc[3];
    uint32_t kq;
};
struct LookAt {
    float x[3], xPad, y[3], yPad;
};
// These arrays are copied to the GPU as raw bytes, so a size change would shift every element
// after the first.
static_assert(sizeof(Viewport) == 32 && sizeof(Fog) == 8 && sizeof(Light) == 48 && sizeof(LookAt) == 32);

// The block is handed to dispatch as raw bytes, so the fields must keep this order.
struct RSPProcessCB {
    uint32_t vertexStart, vertexCount;
    float prevFrameWeight, curFrameWeight;
};

// One vertex's inputs to the RSP process program.
struct Vertex {
    // Position is the one field without a default, so a test names just the inputs it cares about.
    // Colour channels run from 0 to 255, and the default normal is +z at 127.
    float pos[3];
    float vel[3] = {0, 0, 0};
    float tc[2] = {0, 0};
    uint32_t col[4] = {0, 0, 0, 255};
    int32_t norm[4] = {0, 0, 127, 0};
    uint32_t viewProj = 0, world = 0, fog = 0, light = 0, lightCount = 0, lookAt = 0;
};

class RSPPrograms : public ProgramTest {
protected:
    // The program writes floats: four per vertex for position (x, y, z, w) and colour, two for
    // texture coordinates.
    struct Output {
        std::vector<std::array<float, 4>> pos, col;
        std::vector<std::array<float, 2>> tc;
    };

    // Flattens the vertices into one buffer per attribute, binds them with the given matrices and
    // lights, runs the program once and reads its three outputs. The indices in each vertex must
    // stay inside the vectors passed here; world, fog and look-at have a single entry, so those
    // indices must be 0.
    Output process(const std::vector<Vertex> &vertices, const std::vector<Matrix> &viewProj,
                   const std::vector<Light> &lights, float curFrameWeight = 1.0f) {
        // The formatted views expose single 32-bit values, so vectors are stored as loose scalars:
        // the position of vertex i sits at elements 3i to 3i + 2, its colour at 4i to 4i + 3.
        std::vector<float> pos, vel, tc, tcVel;
        std::vector<uint32_t> col, viewProjIndices, worldIndices, fogIndices, lightIndices, lightCounts, lookAtIndices;
        std::vector<int32_t> norm;
        for (const Vertex &v : vertices) {
            pos.insert(pos.end(), v.pos, v.pos + 3);
            vel.insert(vel.end(), v.vel, v.vel + 3);
            tc.insert(tc.end(), v.tc, v.tc + 2);
            tcVel.insert(tcVel.end(), {0, 0});
            col.insert(col.end(), v.col, v.col + 4);
            norm.insert(norm.end(), v.norm, v.norm + 4);
            viewProjIndices.push_back(v.viewProj);
            worldIndices.push_back(v.world);
            fogIndices.push_back(v.fog);
            lightIndices.push_back(v.light);
            lightCounts.push_back(v.lightCount);
            lookAtIndices.push_back(v.lookAt);
        }
        // The descriptor set is given raw pointers, so these vectors keep the buffers and views
        // alive through the dispatch.
        std::vector<std::unique_ptr<RenderBuffer>> buffers;
        std::vector<std::unique_ptr<RenderBufferFormattedView>> views;
        RSPProcessDescriptorSet set(device.get());
        // Binds a formatted buffer, which needs a view giving the element type. The format must
        // agree with the vector's element type, since the bytes are not converted.
        const auto typed = [&](uint32_t index, const auto &values, RenderFormat format) {
            buffers.push_back(buffer(values, RenderBufferFlag::FORMATTED));
            views.push_back(buffers.back()->createBufferFormattedView(format));
            set.descriptorSet->setBuffer(index, buffers.back().get(), 0, nullptr, views.back().get());
        };
        // Binds a structured buffer, which needs no view because its element layout comes from the
        // struct.
        const auto structured = [&](uint32_t index, const auto &values) {
            buffers.push_back(buffer(values, RenderBufferFlag::STORAGE));
            set.descriptorSet->setBuffer(index, buffers.back().get());
        };
        typed(set.srcPos, pos, RenderFormat::R32_FLOAT);
        typed(set.srcVel, vel, RenderFormat::R32_FLOAT);
        typed(set.srcTc, tc, RenderFormat::R32_FLOAT);
        typed(set.srcTcVel, tcVel, RenderFormat::R32_FLOAT);
        typed(set.srcCol, col, RenderFormat::R32_UINT);
        typed(set.srcNorm, norm, RenderFormat::R32_SINT);
        typed(set.srcViewProjIndices, viewProjIndices, RenderFormat::R32_UINT);
        typed(set.srcWorldIndices, worldIndices, RenderFormat::R32_UINT);
        typed(set.srcFogIndices, fogIndices, RenderFormat::R32_UINT);
        typed(set.srcLightIndices, lightIndices, RenderFormat::R32_UINT);
        typed(set.srcLightCounts, lightCounts, RenderFormat::R32_UINT);
        typed(set.srcLookAtIndices, lookAtIndices, RenderFormat::R32_UINT);
        // There is one identical viewport per view-projection matrix. With scale 2 and translate
        // (100, 50), a divided position of (0, 0) lands on screen at (100, 50), and z passes
        // through unchanged.
        std::vector<Viewport> viewports(viewProj.size(), Viewport{{2, 2, 1}, 0, {100, 50, 0}, 0});
        structured(set.rspViewportVector, viewports);
        structured(set.rspFogVector, std::vector<Fog>{{0, 0}});
        // A test without lights still binds one zeroed light, so the buffer is never empty; its
        // vertices keep a light count of 0.
        structured(set.rspLightVector, lights.empty() ? std::vector<Light>(1) : lights);
        structured(set.rspLookAtVector, std::vector<LookAt>(1));
        structured(set.viewProjTransforms, viewProj);
        structured(set.worldTransforms, std::vector<Matrix>{identity()});
        const size_t n = vertices.size();
        // Outputs start without data, so their size is given in bytes: 16 per vertex for four
        // floats, 8 for two.
        auto dstPos = buffer(std::vector<float>(), RenderBufferFlag::STORAGE, n * 16);
        auto dstTc = buffer(std::vector<float>(), RenderBufferFlag::STORAGE, n * 8);
        auto dstCol = buffer(std::vector<float>(), RenderBufferFlag::STORAGE, n * 16);
        set.descriptorSet->setBuffer(set.dstPos, dstPos.get());
        set.descriptorSet->setBuffer(set.dstTc, dstTc.get());
        set.descriptorSet->setBuffer(set.dstCol, dstCol.get());
        const RSPProcessCB constants = {0, uint32_t(n), 0.0f, curFrameWeight};
        dispatch(library->rspProcess, {&set}, &constants, 1);
        Output output;
        output.pos = read<std::array<float, 4>>(*dstPos, n);
        output.tc = read<std::array<float, 2>>(*dstTc, n);
        output.col = read<std::array<float, 4>>(*dstCol, n);
        views.clear();
        return output;
    }
};

// Vertex 0 goes through a matrix that yields w = 0, vertex 1 through one that yields w = 2.
TEST_F(RSPPrograms, ProcessTransformsToTheScreenAndGuardsAZeroW) {
    Matrix flat = identity();
    flat[15] = 0;  // w comes out 0
    Matrix scaled = identity();
    scaled[15] = 2;
    const std::vector<Vertex> vertices = {
        {.pos = {1, 2, 3}, .viewProj = 1},
        {.pos = {4, 6, 8}, .vel = {2, 2, 2}, .viewProj = 2},
    };
    const Output out = process(vertices, {identity(), flat, scaled}, {}, 0.5f);
    // w = 0 divides by 0.000001 and keeps that w; y points down.
    EXPECT_FLOAT_EQ(out.pos[0][3], 0.000001f);
    // The result is near 2,000,100, where neighbouring floats are 0.125 apart, hence the wide
    // tolerance.
    EXPECT_NEAR(out.pos[0][0], 1.0f / 0.000001f * 2 + 100, 1.0f);
    EXPECT_NEAR(out.pos[0][1], -2.0f / 0.000001f * 2 + 50, 1.0f);
    // The velocity moves the position back by (1 - weight): (3, 5, 7), then w = 2.
    EXPECT_FLOAT_EQ(out.pos[1][0], 3.0f / 2 * 2 + 100);
    // Traced for vertex 1: x is 3 / 2 * 2 + 100 = 103 and y is -5 / 2 * 2 + 50 = 45. The viewport
    // leaves z at 7 / 2 = 3.5.
    EXPECT_FLOAT_EQ(out.pos[1][1], -5.0f / 2 * 2 + 50);
    EXPECT_FLOAT_EQ(out.pos[1][2], 7.0f / 2);
    EXPECT_FLOAT_EQ(out.pos[1][3], 2.0f);
}

// A vertex names its first light and a count that includes the ambient one, so each pair below is
// one directional or point light followed by its ambient light.
TEST_F(RSPPrograms, ProcessLightsWithTheLastLightAsAmbient) {
    const float ambient[3] = {0.1f, 0.2f, 0.3f};
    // The colc and kq fields stay zero, so kc, kl and the distance alone shape the attenuation.
    const auto light = [](std::array<float, 3> posDir, uint32_t kc, std::array<float, 3> col, uint32_t kl = 0) {
        return Light{{posDir[0], posDir[1], posDir[2]}, kc, {col[0], col[1], col[2]}, kl, {0, 0, 0}, 0};
    };
    const std::vector<Light> lights = {
        // 0-1: a directional light along the normal, then the ambient light (pointing the same way).
        light({0, 0, 1}, 0, {0.5f, 0, 0}),
        light({0, 0, 1}, 0, {ambient[0], ambient[1], ambient[2]}),
        // 2-3: a point light 4 above the vertex: its distance weighs z twice, sqrt(32); attenuation
        // 1 / (0.5 + 1/16 + r) stays below 1.
        light({0, 0, 4}, 1, {0, 0.5f, 0}, 32768),
        light({0, 0, 0}, 0, {ambient[0], ambient[1], ambient[2]}),
        // 4-5: a point light whose attenuation 1 / (0.5 + 1/16) = 1.777... wraps to 0.777...
        light({0, 0, 4}, 1, {0, 0, 0.5f}),
        light({0, 0, 0}, 0, {ambient[0], ambient[1], ambient[2]}),
    };
    const std::vector<Vertex> vertices = {
        {.pos = {0, 0, 0}, .col = {51, 102, 153, 204}},
        {.pos = {0, 0, 0}, .light = 0, .lightCount = 2},
        {.pos = {0, 0, 0}, .light = 2, .lightCount = 2},
        {.pos = {0, 0, 0}, .light = 4, .lightCount = 2},
    };
    // Vertex 0 has a light count of 0, so its colour is just divided by 255: 51, 102, 153 and 204
    // become 0.2, 0.4, 0.6 and 0.8.
    const Output out = process(vertices, {identity()}, lights);
    // Without lights: the vertex colour; alpha from it as there is no fog.
    EXPECT_NEAR(out.col[0][0], 0.2f, 1e-6f);
    EXPECT_NEAR(out.col[0][1], 0.4f, 1e-6f);
    EXPECT_NEAR(out.col[0][2], 0.6f, 1e-6f);
    EXPECT_NEAR(out.col[0][3], 0.8f, 1e-6f);
    // The ambient light adds its colour once, undirected.
    EXPECT_NEAR(out.col[1][0], 0.6f, 1e-6f);
    // Because the ambient entry points along the normal, treating it as a directional light as
    // well would give 0.4 here and 0.7 in red.
    EXPECT_NEAR(out.col[1][1], 0.2f, 1e-6f);
    EXPECT_NEAR(out.col[1][2], 0.3f, 1e-6f);
    const float r = std::sqrt(32.0f);
    // With r about 5.657 the attenuation is 1 / 6.219, or 0.161, so green is 0.2 + 0.5 * 0.161 =
    // 0.280.
    EXPECT_NEAR(out.col[2][1], 0.2f + 0.5f / (0.5f + 1.0f / 16 + r), 1e-5f);
    EXPECT_NEAR(out.col[2][0], 0.1f, 1e-6f);
    // The modulus is a hair above 1, so 1.7778 leaves about 0.7778 and blue comes to 0.3 + 0.389 =
    // 0.689. Clamping to 1 instead would give 0.8.
    const float wrapped = std::fmod(1.0f / (0.5f + 1.0f / 16), 1.0000009536743164f);
    EXPECT_NEAR(out.col[3][2], 0.3f + 0.5f * wrapped, 1e-5f);
    EXPECT_LT(wrapped, 1.0f);
}

struct RSPWorldCB {
    uint32_t vertexStart, vertexCount;
    float prevFrameWeight, curFrameWeight;
};

// Vertex 0 has a zero normal and no velocity, vertex 1 a normal to be scaled to unit length and a
// velocity of (1, 1, 1).
TEST_F(RSPPrograms, WorldWritesAUnitWForAZeroNormal) {
    RSPWorldDescriptorSet set(device.get());
    const std::vector<float> pos = {1, 2, 3, 4, 5, 6}, vel = {0, 0, 0, 1, 1, 1};
    // Four integers per vertex. The length 90 shows that the program normalises rather than
    // dividing by 127.
    const std::vector<int32_t> norm = {0, 0, 0, 0, 0, 0, 90, 0};
    // Both vertices use matrix 0.
    const std::vector<uint32_t> indices = {0, 0};
    Matrix moved = identity();
    moved[12] = 10;  // translation in row 3
    auto posBuffer = buffer(pos, RenderBufferFlag::FORMATTED);
    auto velBuffer = buffer(vel, RenderBufferFlag::FORMATTED);
    auto normBuffer = buffer(norm, RenderBufferFlag::FORMATTED);
    auto indexBuffer = buffer(indices, RenderBufferFlag::FORMATTED);
    const auto posView = posBuffer->createBufferFormattedView(RenderFormat::R32_FLOAT);
    const auto velView = velBuffer->createBufferFormattedView(RenderFormat::R32_FLOAT);
    const auto normView = normBuffer->createBufferFormattedView(RenderFormat::R32_SINT);
    const auto indexView = indexBuffer->createBufferFormattedView(RenderFormat::R32_UINT);
    set.descriptorSet->setBuffer(set.srcPos, posBuffer.get(), 0, nullptr, posView.get());
    set.descriptorSet->setBuffer(set.srcVel, velBuffer.get(), 0, nullptr, velView.get());
    set.descriptorSet->setBuffer(set.srcNorm, normBuffer.get(), 0, nullptr, normView.get());
    set.descriptorSet->setBuffer(set.srcIndices, indexBuffer.get(), 0, nullptr, indexView.get());
    // Only the current world matrix moves x by 10. The previous one is the identity, so the
    // translation must show up in the velocity, and the identity inverse transpose leaves normal
    // directions alone.
    auto world = buffer(std::vector<Matrix>{moved}, RenderBufferFlag::STORAGE);
    auto inverseTranspose = buffer(std::vector<Matrix>{identity()}, RenderBufferFlag::STORAGE);
    auto previous = buffer(std::vector<Matrix>{identity()}, RenderBufferFlag::STORAGE);
    set.descriptorSet->setBuffer(set.worldMats, world.get());
    set.descriptorSet->setBuffer(set.invTWorldMats, inverseTranspose.get());
    set.descriptorSet->setBuffer(set.prevWorldMats, previous.get());
    auto dstPos = buffer(std::vector<float>(), RenderBufferFlag::STORAGE, 32);
    auto dstNorm = buffer(std::vector<float>(), RenderBufferFlag::STORAGE, 32);
    auto dstVel = buffer(std::vector<float>(), RenderBufferFlag::STORAGE, 32);
    set.descriptorSet->setBuffer(set.dstPos, dstPos.get());
    set.descriptorSet->setBuffer(set.dstNorm, dstNorm.get());
    set.descriptorSet->setBuffer(set.dstVel, dstVel.get());
    const RSPWorldCB constants = {0, 2, 0.0f, 1.0f};
    dispatch(library->rspWorld, {&set}, &constants, 1);
    const auto positions = read<std::array<float, 4>>(*dstPos, 2);
    const auto normals = read<std::array<float, 4>>(*dstNorm, 2);
    // Velocity is the current position minus the previous one. For vertex 1 that is (14, 5, 6) -
    // (3, 4, 5) = (11, 1, 1), with w = 0.
    const auto velocities = read<std::array<float, 4>>(*dstVel, 2);
    // Dividing by a zero length would give NaN, which equals nothing and would fail this
    // comparison.
    EXPECT_EQ(normals[0], (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(normals[1], (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(positions[0], (std::array<float, 4>{11, 2, 3, 1}));
    // Previous frame at weight 0: the position moved back by the whole velocity, untranslated.
    EXPECT_EQ(velocities[1], (std::array<float, 4>{11, 1, 1, 0}));
}

// Each modification is a pair of words: the vertex index shifted left by one with a flag in bit 0,
// then the value. A set flag replaces z, a clear one replaces x and y.
TEST_F(RSPPrograms, ModifyChangesDepthOrScreenXAndY) {
    auto screen = buffer(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}, RenderBufferFlag::STORAGE);
    // Vertex 0 gets z 0.5; vertex 1 gets x -8 / 4 and y 16 / 4 from the signed halves.
    const std::vector<uint32_t> modifications = {(0 << 1) | 1, 0x8000, (1 << 1), 0xFFF80010u};
    // In the pairs above, 0x8000 is 32768 / 65536 = 0.5. In 0xFFF80010 the high half is -8 and the
    // low half 16, so x becomes -2 and y 4.
    auto words = buffer(modifications, RenderBufferFlag::FORMATTED);
    const auto wordsView = words->createBufferFormattedView(RenderFormat::R32_UINT);
    RSPModifyDescriptorSet set(device.get());
    set.descriptorSet->setBuffer(set.srcModifyPos, words.get(), 0, nullptr, wordsView.get());
    set.descriptorSet->setBuffer(set.screenPos, screen.get());
    // Counts pairs, not words: four words make two modifications.
    const uint32_t modifyCount = 2;
    dispatch(library->rspModify, {&set}, &modifyCount, 1);
    // The components that no modification names keep their starting values.
    EXPECT_EQ(read<float>(*screen, 8), (std::vector<float>{1, 2, 0.5f, 4, -2, 4, 7, 8}));
}

struct RSPSmoothNormalCB {
    uint32_t indexStart, indexCount;
};

// Each corner within reach and of the same colour adds its face's normal, and the sum is
// normalised. The corner itself counts, and so do separate vertices at the same position.
TEST_F(RSPPrograms, SmoothNormalsSumFacesOfNearbySameColouredVertices) {
    // Face 0 lies in z = 0 (normal +z), face 1 in x = 0 (normal +x); they meet at the origin.
    const std::vector<float> positions = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
    const std::vector<uint32_t> faces = {0, 1, 2, 3, 4, 5};
    // At the origin three corners give +z and three give +x, so (3, 0, 3) normalises to (h, 0, h).
    // At (1, 0, 0) the sum is (1, 0, 2), whose length is the square root of 5, giving (a, 0, b).
    const float h = std::sqrt(0.5f), a = 1 / std::sqrt(5.0f), b = 2 / std::sqrt(5.0f);
    struct Case {
        const char *name;
        std::vector<uint32_t> colors;
        std::array<float, 3> origin, xCorner;  // normals of vertex 0 and vertex 1
    };
    const Case cases[] = {
        // The origin sees all six corners within distance 1; (1, 0, 0) sees two of face 0, one of face 1.
        {"one colour", {7, 7, 7, 7, 7, 7}, {h, 0, h}, {a, 0, b}},
        {"two colours", {7, 7, 7, 9, 9, 9}, {0, 0, 1}, {0, 0, 1}},
    };
    // With two colours the +x face drops out for vertices 0 and 1, which leaves plain +z.
    for (const Case &c : cases) {
        auto positionBuffer = buffer(positions, RenderBufferFlag::STORAGE);
        auto colorBuffer = buffer(c.colors, RenderBufferFlag::STORAGE);
        auto faceBuffer = buffer(faces, RenderBufferFlag::STORAGE);
        auto normals = buffer(std::vector<float>(), RenderBufferFlag::STORAGE, 6 * 16);
        RSPSmoothNormalDescriptorSet set(device.get());
        set.descriptorSet->setBuffer(set.srcWorldPos, positionBuffer.get());
        set.descriptorSet->setBuffer(set.srcCol, colorBuffer.get());
        set.descriptorSet->setBuffer(set.srcFaceIndices, faceBuffer.get());
        set.descriptorSet->setBuffer(set.dstWorldNorm, normals.get());
        // The count is in indices, so 6 covers both triangles.
        const RSPSmoothNormalCB constants = {0, 6};
        dispatch(library->rspSmoothNormal, {&set}, &constants, 1);
        const auto result = read<std::array<float, 4>>(*normals, 6);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(result[0][i], c.origin[i], 1e-6f) << c.name;
            EXPECT_NEAR(result[1][i], c.xCorner[i], 1e-6f) << c.name;
        }
        EXPECT_EQ(result[0][3], 1.0f);
    }
}

// The source and destination starts are separate offsets into the two index buffers, and
// indexCount applies to both.
struct RSPVertexTestZCB {
    float resolutionScale[2];
    uint32_t vertexIndex, srcIndexStart, dstIndexStart, indexCount;
};

// The program compares one vertex's depth with the background, then writes the whole index range
// either unchanged or collapsed.
TEST_F(RSPPrograms, VertexTestZCollapsesTheRangeBehindTheBackground) {
    // Background depth 0.5 everywhere; vertex 1 lies behind it (z 0.7), vertex 2 in front (z 0.3).
    const std::vector<float> depth(16, 0.5f);
    auto background = texture(4, 4, RenderFormat::R32_FLOAT, depth.data());
    // Four floats per vertex. The x and y of vertices 1 and 2, (1, 1) and (2, 2), fall inside the
    // 4 by 4 depth texture.
    const std::vector<float> screen = {0, 0, 0, 1, 1, 1, 0.7f, 1, 2, 2, 0.3f, 1};
    const std::vector<uint32_t> faces = {7, 8, 9, 10, 11, 12};
    struct Case {
        uint32_t vertex;
        std::vector<uint32_t> expected;
    };
    // Behind the background, all four indices become the same value, so the triangles have no area
    // and draw nothing. In front, source entries 1 to 4 (8, 9, 10, 11) are copied.
    const Case cases[] = {
        {1, {0xEE, 1, 1, 1, 1, 0xEE}},
        {2, {0xEE, 8, 9, 10, 11, 0xEE}},
    };
    for (const Case &c : cases) {
        auto screenBuffer = buffer(screen, RenderBufferFlag::STORAGE);
        auto faceBuffer = buffer(faces, RenderBufferFlag::STORAGE);
        // The 0xEE filler in slots 0 and 5 must survive, which shows that writes stay within the
        // range.
        auto output = buffer(std::vector<uint32_t>(6, 0xEE), RenderBufferFlag::STORAGE);
        RSPVertexTestZDescriptorSet set(device.get());
        set.descriptorSet->setBuffer(set.screenPos, screenBuffer.get());
        set.descriptorSet->setBuffer(set.srcFaceIndices, faceBuffer.get());
        set.descriptorSet->setBuffer(set.dstFaceIndices, output.get());
        RasterParamsDescriptorSet params(device.get());
        // The background depth belongs to a second descriptor set, passed to dispatch after the
        // program's own.
        params.descriptorSet->setTexture(params.gBackgroundDepth, background.get(), RenderTextureLayout::SHADER_READ);
        // Resolution scale 1, the tested vertex, source and destination both starting at 1, and
        // four indices.
        const RSPVertexTestZCB constants = {{1, 1}, c.vertex, 1, 1, 4};
        dispatch(library->rspVertexTestZ, {&set, &params}, &constants, 1);
        EXPECT_EQ(read<uint32_t>(*output, 6), c.expected) << "vertex " << c.vertex;
    }
}

} // namespace
