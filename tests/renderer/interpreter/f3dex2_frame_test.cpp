// A whole F3DEX2 frame as the game's patched code writes it, checked through the workload it
// produces.

#include "interpreter_fixture.h"

#include "tolvo/gbi_extended.h"

using namespace tolvo_test;
using Tolvo::GBICommand;

namespace {

constexpr uint32_t Data = 0x200000;        // segment 1
constexpr uint32_t Viewport = Data + 0x000;
constexpr uint32_t ModelTranslate = Data + 0x040;
constexpr uint32_t ModelScale = Data + 0x080;
constexpr uint32_t Light0 = Data + 0x100;
constexpr uint32_t Light1 = Data + 0x110;
constexpr uint32_t LookAtX = Data + 0x120;
constexpr uint32_t LookAtY = Data + 0x130;
constexpr uint32_t Vertices = Data + 0x200;
constexpr uint32_t ExtendedVertices = Data + 0x300;
constexpr uint32_t IndexedVertices = Data + 0x380;
constexpr uint32_t ColorTable = Data + 0x3C0;
constexpr uint32_t Perspective = 0x210000;  // float matrices, physical
constexpr uint32_t CameraTranslate = 0x210040;
constexpr uint32_t ProjectionBlock = 0x220000;
constexpr uint32_t ObjectBlock = 0x220100;
constexpr uint32_t FrameList = 0x230000;
constexpr uint32_t AfterSyncList = 0x231000;
constexpr uint32_t ColorImage = 0x300000;
constexpr uint32_t TextB = 0x110000;
constexpr uint32_t DataB = 0x112000;

constexpr uint32_t seg(uint32_t physical) {
    return 0x01000000 | (physical - Data);
}

// F3DEX2 triangle fields hold slots times two.
constexpr uint32_t tri(uint32_t a, uint32_t b, uint32_t c) {
    return (a * 2) << 16 | (b * 2) << 8 | (c * 2);
}

constexpr float PerspectiveM[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
constexpr float CameraM[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -3, 1}};
constexpr float ModelTranslateM[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -5, 1}};
constexpr float ModelScaleM[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};

void expectMatrix(const Tolvo::float4x4 &actual, const float (&expected)[4][4], const char *what) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_NEAR(actual.m[i][j], expected[i][j], 1e-4f) << what << " [" << i << "][" << j << "]";
        }
    }
}

class F3DEX2FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        bindTestMicrocode(guest, renderer);
        fillRandom(guest.rdram, TextB, TextSize, 21);
        fillRandom(guest.rdram, DataB, DataSize, 22);
        static const bool registered = (registerMicrocode(guest.rdram, TextB, DataB, &testF3DVariantB), true);
        (void)registered;

        // vscale and vtrans: a 320x240 screen.
        guest.writeWord(Viewport, 640u << 16 | 480u);
        guest.writeWord(Viewport + 4, 0x1FFu << 16);
        guest.writeWord(Viewport + 8, 640u << 16 | 480u);
        guest.writeWord(Viewport + 12, 0x1FFu << 16);
        guest.writeFixedMatrix(ModelTranslate, ModelTranslateM);
        guest.writeFixedMatrix(ModelScale, ModelScaleM);
        guest.writeFloatMatrix(Perspective, PerspectiveM);
        guest.writeFloatMatrix(CameraTranslate, CameraM);
        // Lights: colour, copy of the colour, direction (signed bytes).
        guest.writeWord(Light0, 0xFF800000);
        guest.writeWord(Light0 + 4, 0xFF800000);
        guest.writeWord(Light0 + 8, 0x007F0000);
        guest.writeWord(Light1, 0x20202000);
        guest.writeWord(Light1 + 4, 0x20202000);
        guest.writeWord(LookAtX + 8, 0x7F000000);
        guest.writeWord(LookAtY + 8, 0x00007F00);
        const int16_t positions[4][3] = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
        for (uint32_t i = 0; i < 4; i++) {
            guest.writeVertex(Vertices + i * 16, positions[i][0], positions[i][1], positions[i][2], int16_t(i * 32), 0, 0x007F00FF);
        }
        // Extended vertices: a Vtx, then the previous position.
        for (uint32_t i = 0; i < 2; i++) {
            guest.writeVertex(ExtendedVertices + i * 24, int16_t(20 + i), 5, -1, 0, 0, 0x00007FFF);
            guest.writeWord(ExtendedVertices + i * 24 + 16, uint32_t(uint16_t(18 + i)) << 16 | 4u);
            guest.writeWord(ExtendedVertices + i * 24 + 20, uint32_t(uint16_t(-1)) << 16);
        }
        // Colour-indexed vertices: x, y, z, a byte, the colour's offset in the table, s, t.
        guest.writeWord(ColorTable, 0x11223344);
        guest.writeWord(ColorTable + 4, 0x55667788);
        for (uint32_t i = 0; i < 3; i++) {
            const uint32_t v = IndexedVertices + i * 12;
            guest.writeHalf(v, uint16_t(30 + i));
            guest.writeHalf(v + 2, 7);
            guest.writeHalf(v + 4, uint16_t(-2));
            guest.writeByte(v + 7, uint8_t((i & 1) * 4));
        }

        // The projection block and the object-matrix block, as the frame's tagging writes them.
        guest.write(ProjectionBlock, {command(0x6400000C, 0x51420401), command(0x02030AAA, 0), command(0x64000030, 6),
                                      command(0, Perspective), command(0x64000030, 4), command(0, CameraTranslate),
                                      command(0xDF000000, 0)});
        guest.write(ObjectBlock, {command(0x6400000C, 0x51420100), command(0x02031550, 0), command(0xDA380003, seg(ModelTranslate)),
                                  command(0xDF000000, 0)});

        guest.write(FrameList, {
            // Frame start: the control no-op enabling opcode 0x64.
            command(0xE0545647, 0x10000064),
            command(0xDB060004, Data),                               // segment 1
            command(0xFF10013F, ColorImage),                         // colour image, 320 wide
            command(0xDC080008, seg(Viewport)),                      // viewport
            command(0x64000005, 0x01000000), command(0x00300020, 0xFFD003A0), // scissor aligned to the edges
            command(0x64000006, 0x00400400), command(0xFB000000, 0xFB000000), // rectangle alignment
            command(0x64000017, 0), command(0x64000019, 0), command(0x6400001B, 0),
            command(0x6400001C, 0), command(0x6400001A, 0), command(0x64000018, 0),
            command(0xDE000000, ProjectionBlock),                    // tagged projection
            command(0xDE000000, ObjectBlock),                        // tagged object matrix
            command(0xDA380000, seg(ModelScale)),                    // multiply and push
            command(0xD9000000, 0x00070400),                         // lighting, texture gen, fog, back culling
            command(0xDB020000, 24),                                 // one directional light
            command(0xDC08060A, seg(Light0)), command(0xDC08090A, seg(Light1)),
            command(0xDC08000A, seg(LookAtX)), command(0xDC08030A, seg(LookAtY)),
            command(0xDB080000, 0x01F4FE0C),                         // fog 500, -500
            command(0xD7000002, 0x80008000),                         // texture on
            command(0x01004008, seg(Vertices)),                      // 4 vertices ending at slot 4
            command(0x06000000 | tri(0, 1, 2), tri(0, 2, 3)),
            command(0x64000014, 0x00000204), command(0, seg(ExtendedVertices)), // 2 extended vertices at slot 4
            command(0x05000000 | tri(4, 5, 0), 0),
            // The third vertex format belongs to another microcode, bound inside the list.
            command(0xE1000000, DataB), command(0xDD000000, TextB),
            command(0x07000000, seg(ColorTable)),
            command(0x04260000, seg(IndexedVertices)),               // 3 vertices at slot 6
            command(0xBF000000, 60u << 16 | 70u << 8 | 80u),
            command(0xB8000000, 0),
        });
        guest.write(AfterSyncList, {
            command(0xE9000000, 0),                                  // full sync
            command(0x64000015, 0),                                  // no longer extended
            command(0xBF000000, 30u << 16 | 40u << 8 | 50u),         // slots loaded before the sync
            command(0xB8000000, 0),
        });
    }

    Guest guest;
    Renderer renderer{guest};
};

TEST_F(F3DEX2FrameTest, FrameFillsTheWorkloadLists) {
    renderer.interpreter.processDisplayLists(FrameList, guest.at(FrameList));
    const Tolvo::Workload &w = renderer.workload();
    const Tolvo::RSP &rsp = *renderer.state.rsp;

    // Transforms: entry 0 of each list is the default.
    ASSERT_EQ(w.worldTransforms.size(), 2u);
    const float world[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, -5, 1}};
    expectMatrix(w.worldTransforms[1], world, "world");
    ASSERT_EQ(w.viewProjTransforms.size(), 2u);
    ASSERT_EQ(w.viewTransforms.size(), 2u);
    ASSERT_EQ(w.projTransforms.size(), 2u);
    const float combined[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -1}, {0, 0, 1, 3}};
    expectMatrix(w.viewProjTransforms[1], combined, "view-projection");
    expectMatrix(w.viewTransforms[1], CameraM, "view");
    expectMatrix(w.projTransforms[1], PerspectiveM, "projection");
    ASSERT_EQ(w.rspViewports.size(), 2u);
    EXPECT_FLOAT_EQ(w.rspViewports[1].scale[0], 160.0f);
    EXPECT_FLOAT_EQ(w.rspViewports[1].scale[1], 120.0f);
    EXPECT_FLOAT_EQ(w.rspViewports[1].translate[0], 160.0f);
    EXPECT_FLOAT_EQ(w.rspViewports[1].translate[2], 511.0f / 1024.0f);
    EXPECT_EQ(w.viewportClipRatios, (std::vector<int16_t>{1, 1, -1, -1, 2, 2, -2, -2}));
    EXPECT_EQ(w.worldTransformPhysicalAddresses, (std::vector<uint32_t>{0, ModelScale}));
    EXPECT_EQ(w.worldTransformSegmentedAddresses, (std::vector<uint32_t>{0, seg(ModelScale)}));

    // Matrix groups: the object group reaches the list with the first vertices, the camera
    // group with the projection they start.
    ASSERT_EQ(w.transformGroups.size(), 3u);
    EXPECT_EQ(w.transformGroups[1].id, 0x51420100u);
    EXPECT_EQ(w.transformGroups[1].position, 2);
    EXPECT_EQ(w.transformGroups[1].order, 1);
    EXPECT_EQ(w.transformGroups[1].flag, 0);
    EXPECT_EQ(w.transformGroups[2].id, 0x51420401u);
    EXPECT_EQ(w.transformGroups[2].position, 1);
    EXPECT_EQ(w.transformGroups[2].lookAt, 2);
    EXPECT_EQ(w.worldTransformGroups, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(w.viewProjTransformGroups, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(w.worldTransformIndices.count(ModelScale), 1u);
    EXPECT_EQ(w.viewProjTransformIndices.count(CameraTranslate), 1u);

    // Vertices: 4 plain, 2 extended, 3 colour-indexed.
    ASSERT_EQ(w.vertexCount(), 9u);
    EXPECT_EQ(std::vector<float>(w.srcPos.begin(), w.srcPos.begin() + 6), (std::vector<float>{-10, -10, 0, 10, -10, 0}));
    EXPECT_EQ(std::vector<float>(w.srcPos.begin() + 12, w.srcPos.begin() + 18), (std::vector<float>{20, 5, -1, 21, 5, -1}));
    EXPECT_EQ(std::vector<float>(w.srcVel.begin() + 12, w.srcVel.begin() + 18), (std::vector<float>{2, 1, 0, 2, 1, 0}));
    EXPECT_EQ(std::vector<float>(w.srcPos.begin() + 18, w.srcPos.end()), (std::vector<float>{30, 7, -2, 31, 7, -2, 32, 7, -2}));
    EXPECT_EQ(std::vector<uint8_t>(w.srcCol.begin() + 24, w.srcCol.end()),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(w.srcVel.size(), 27u);
    EXPECT_EQ(w.srcTc.size(), 18u);
    EXPECT_EQ(w.transformedPositions.size(), 9u);
    // Every vertex uses the one world, projection, fog, light and look-at record.
    EXPECT_EQ(w.srcWorldIndices, std::vector<uint16_t>(9, 1));
    EXPECT_EQ(w.srcViewProjIndices, std::vector<uint16_t>(9, 1));
    EXPECT_EQ(w.srcFogIndices, std::vector<uint16_t>(9, 1));
    EXPECT_EQ(w.srcLightIndices, std::vector<uint16_t>(9, 0));
    EXPECT_EQ(w.srcLightCounts, std::vector<uint8_t>(9, 2));
    EXPECT_EQ(w.srcLookAtIndices, std::vector<uint16_t>(9, 1));

    // Records, once each.
    ASSERT_EQ(w.rspLights.size(), 2u);
    EXPECT_FLOAT_EQ(w.rspLights[0].col[0], 1.0f);
    EXPECT_FLOAT_EQ(w.rspLights[0].col[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(w.rspLights[0].posDir[1], 127.0f);
    EXPECT_FLOAT_EQ(w.rspLights[1].col[2], 32.0f / 255.0f);
    ASSERT_EQ(w.rspFogs.size(), 1u);
    EXPECT_FLOAT_EQ(w.rspFogs[0].mul, 500.0f);
    EXPECT_FLOAT_EQ(w.rspFogs[0].offset, -500.0f);
    ASSERT_EQ(w.rspLookAts.size(), 1u);
    EXPECT_FLOAT_EQ(w.rspLookAts[0].x[0], 1.0f);
    EXPECT_FLOAT_EQ(w.rspLookAts[0].y[2], 1.0f);
    // Texture generation: the scales go to the GPU as they are.
    EXPECT_FLOAT_EQ(w.srcTc[0], float(0x8000));

    EXPECT_EQ(w.srcFaceIndices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 0, 6, 7, 8}));
    const Tolvo::FramebufferPair &pair = w.framebufferPairs[0];
    ASSERT_EQ(pair.projectionCount, 1u);
    EXPECT_EQ(pair.projections[0].type, 1u);
    EXPECT_EQ(pair.projections[0].transformIndex, 1u);
    // The microcode switch closed the first three triangles' draw call.
    ASSERT_EQ(pair.projections[0].drawCallCount, 1u);
    EXPECT_EQ(pair.projections[0].drawCalls[0].triangleCount, 3u);
    EXPECT_EQ(renderer.state.drawCall.triangleCount, 1u);

    // The extended commands reached their targets.
    EXPECT_EQ(renderer.interpreter.extendedOpcode, 0x64);
    EXPECT_EQ(renderer.rdp().scissors[0], Tolvo::FixedRect(0x30, 0x20, -48 + 1024 * 320 / 256, 0x3A0));
    EXPECT_EQ(renderer.rdp().scissorRightOrigins[0], 0x400);
    EXPECT_EQ(renderer.rdp().rectAlignment.leftOrigin, 0x400);
    EXPECT_EQ(renderer.rdp().rectAlignment.rightOrigin, 0x400);
    EXPECT_EQ(renderer.rdp().rectAlignment.ulxOffset, int16_t(0xFB00));
    EXPECT_EQ(rsp.modelviewCount, 2);
    EXPECT_EQ(rsp.projectionGroups[0].id, 0x51420401u);
}

TEST_F(F3DEX2FrameTest, FullSyncEndsTheExtendedSetAndStartsAWorkloadOfItsOwn) {
    renderer.interpreter.processDisplayLists(FrameList, guest.at(FrameList));
    renderer.interpreter.processDisplayLists(AfterSyncList, guest.at(AfterSyncList));
    const Tolvo::Workload &w = renderer.workload();

    EXPECT_EQ(renderer.interpreter.extendedOpcode, 0);
    // 0x64 went to the microcode's table, which has nothing there.
    EXPECT_EQ(renderer.state.rsp->viewportCount, 1);
    EXPECT_EQ(renderer.rdp().rectAlignment.leftOrigin, 2048);
    EXPECT_EQ(renderer.state.rsp->worldGroupCount, 1);

    // The triangle's slots were loaded in the previous workload: their records are appended
    // again, with the transforms and light, fog and look-at records they need.
    ASSERT_EQ(w.vertexCount(), 3u);
    EXPECT_EQ(w.srcFaceIndices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(std::vector<float>(w.srcPos.begin(), w.srcPos.begin() + 3), (std::vector<float>{-10, 10, 0}));
    EXPECT_EQ(w.worldTransforms.size(), 2u);
    EXPECT_EQ(w.viewProjTransforms.size(), 2u);
    EXPECT_EQ(w.rspLights.size(), 2u);
    EXPECT_EQ(w.rspFogs.size(), 1u);
    EXPECT_EQ(w.rspLookAts.size(), 1u);
    EXPECT_EQ(w.srcWorldIndices, std::vector<uint16_t>(3, 1));
    EXPECT_EQ(w.srcLightIndices, std::vector<uint16_t>(3, 0));
    EXPECT_EQ(w.srcFogIndices, std::vector<uint16_t>(3, 1));
}

} // namespace
