// The extended command set: the control command in the microcode's no-op and the sub-commands
// of the enabled opcode.

#include "interpreter_fixture.h"

#include "tolvo/gbi_extended.h"

using namespace tolvo_test;
using Tolvo::GBICommand;

namespace {

constexpr uint32_t List = 0x10000;
constexpr uint32_t Target = 0x11000;
constexpr uint32_t Data = 0x20000;
// The first word is the no-op 0xE0 with the magic that a control command needs. In the second, the
// top four bits choose the control, here 1 for enable, and the low byte is the opcode taken over,
// 0x64.
constexpr GBICommand Enable{0xE0545647, 0x10000064};

class ExtendedGBITest : public ::testing::Test {
protected:
    void SetUp() override { bindTestMicrocode(guest, renderer); }
    // Writes the list over the previous one and walks it from the start. A list has to end in
    // 0xDF, or the walk would go on into whatever an earlier run left behind.
    void run(std::initializer_list<GBICommand> commands) {
        guest.write(List, commands);
        renderer.interpreter.processDisplayLists(List, guest.at(List));
    }
    Tolvo::RSP &rsp() { return *renderer.state.rsp; }

    Guest guest;
    Renderer renderer{guest};
};

TEST_F(ExtendedGBITest, ControlCommands) {
    // With segment 5 at Data, address 0x05000008 resolves to Data + 8. The check of address 8
    // below shows that the segment was not dropped.
    rsp().setSegment(5, Data);
    guest.write(Target, {command(0xE0545647, 0x00000000 | 0x05000010), command(0xDF000000, 0)});
    run({
        command(0xE0545647, 0x05000008),          // acknowledge at segment 5 + 8
        command(0xE0545646, 0x10000064),          // wrong magic: a plain no-op
        command(0xE0545647, 0x30000000 | Target), // call; the target acknowledges and returns
        command(0xE0545647, 0x10000000),          // enable with opcode 0 leaves the set off
        command(0xE0545647, 0x50000000),          // unknown control code
        command(0xDF000000, 0),
    });
    EXPECT_EQ(guest.readWord(Data + 8), 1u);
    EXPECT_EQ(guest.readWord(8), 0u);
    EXPECT_EQ(guest.readWord(Data + 0x10), 1u);
    EXPECT_EQ(renderer.interpreter.extendedOpcode, 0);
}

TEST_F(ExtendedGBITest, EnabledOpcodeRunsSubCommandsUntilDisabled) {
    int microcodeCalls = 0;
    // Handlers are plain function pointers, so the lambda cannot capture the counter. It reaches
    // it through a static pointer, set anew on each run.
    static int *calls;
    calls = &microcodeCalls;
    renderer.interpreter.currentGBI->handlers[0x64] = [](Tolvo::State *, GBICommand **) { (*calls)++; };
    run({
        Enable,
        command(0x64000015, 0), // push viewport
        command(0x64000099, 0), // beyond the table: ignored, one command long
        command(0x64000029, 0), // push geometry mode
        command(0xE0545647, 0x20000000),
        command(0x64000015, 0),
        command(0xDF000000, 0),
    });
    // Each stack starts with one entry, so one push gives 2. Had the viewport push after the
    // disable still been extended, this would be 3.
    EXPECT_EQ(rsp().viewportCount, 2);
    EXPECT_EQ(rsp().geometryModeCount, 2);
    EXPECT_EQ(microcodeCalls, 1);
    // The handler is taken out because `calls` points at a local that is gone once the test
    // returns.
    renderer.interpreter.currentGBI->handlers[0x64] = nullptr;
}

TEST_F(ExtendedGBITest, FullSyncReturnsTheExtendedSettingsToTheirDefaults) {
    // The settings are packed: the scale has ten fraction bits, so 2048 is 2.0; the point is two
    // signed halves with two fraction bits, so 0x0008 is 2 and 0xFFFC is -1. The viewport
    // alignment takes two commands, with the horizontal offset in the upper half of the second.
    run({
        Enable,
        command(0x64000009, 30),        // frame rate
        command(0x64000012, 1),         // render-to-RAM override
        command(0x6400002B, 2048),      // scale 2.0
        command(0x64000032, 0x0008FFFC), // point (2, -1)
        command(0x6400002C, 1),         // extended addressing
        command(0x64000011, 1),         // force branch
        command(0x64000007, 0x200), command(0x00080000, 0), // viewport alignment
        command(0xDF000000, 0),
    });
    Tolvo::State &s = renderer.state;
    EXPECT_EQ(s.extendedFramerate, 30);
    EXPECT_EQ(s.renderToRAMOverride, 1);
    EXPECT_FLOAT_EQ(s.extendedScale, 2.0f);
    EXPECT_FLOAT_EQ(s.texcoordWrapPeriod[0], 2.0f);
    EXPECT_FLOAT_EQ(s.texcoordWrapPeriod[1], -1.0f);
    EXPECT_EQ(s.extendedAddressing, 1);
    EXPECT_TRUE(rsp().forceBranch);
    EXPECT_EQ(rsp().viewportAlignOrigin, 0x200);
    EXPECT_EQ(rsp().viewportAlignOffsetX, 8);
    // The sync sits in a list of its own, so the settings have outlived the list that made them.
    // It also clears the opcode, which then needs a new enable.
    run({command(0xE9000000, 0), command(0xDF000000, 0)});
    EXPECT_EQ(s.extendedFramerate, 0xFFFF);
    EXPECT_EQ(s.renderToRAMOverride, 0xFF);
    EXPECT_FLOAT_EQ(s.extendedScale, 1.0f);
    EXPECT_FLOAT_EQ(s.texcoordWrapPeriod[0], 8092.0f);
    EXPECT_EQ(s.extendedAddressing, 0);
    EXPECT_FALSE(rsp().forceBranch);
    EXPECT_EQ(rsp().viewportAlignOrigin, 2048);
    EXPECT_EQ(renderer.interpreter.extendedOpcode, 0);
}

// The params are those of the bound family, whose push bit differs: 0x4 in F3D and 0x1 in F3DEX2.
// In both, a clear bit pushes, taking the stack from one entry to two, and a set bit loads in
// place.
TEST_F(ExtendedGBITest, FloatMatrixUsesTheBoundFamilysPushBit) {
    const float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 0, 0, 1}};
    guest.writeFloatMatrix(Data, m);
    const struct {
        Tolvo::GBIFamily family;
        uint32_t params;
        int modelviews;
    } cases[] = {
        {Tolvo::GBIFamily::F3D, 0x2, 2},    // load, push bit clear: XOR 0x4 pushes
        {Tolvo::GBIFamily::F3D, 0x6, 1},
        {Tolvo::GBIFamily::F3DEX2, 0x2, 2}, // XOR 0x1
        {Tolvo::GBIFamily::F3DEX2, 0x3, 1},
    };
    for (const auto &c : cases) {
        Guest g;
        Renderer r(g);
        Tolvo::GBI gbi;
        bindFamily(r, gbi, c.family);
        g.writeFloatMatrix(Data, m);
        g.write(List, {command(0x64000030, c.params), command(0, Data)});
        GBICommand *cursor = g.at(List);
        Tolvo::dispatchExtendedGBI(&r.state, &cursor);
        EXPECT_EQ(cursor, g.at(List + 8));
        EXPECT_EQ(r.state.rsp->modelviewCount, c.modelviews) << c.params;
        EXPECT_FLOAT_EQ(r.state.rsp->modelview[c.modelviews - 1].m[3][0], 3.0f);
    }
}

// The world transform becomes model times `first`, so the view-projection has to take `first` back
// out for their product to stay the same. Bit 0x1 in the matrix params keeps both loads from
// pushing.
TEST_F(ExtendedGBITest, ExtendedMatricesMoveTheSplitNotTheProduct) {
    const float projection[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
    const float model[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
    const float first[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}};
    guest.writeFloatMatrix(Data, projection);
    guest.writeFloatMatrix(Data + 0x40, model);
    guest.writeFloatMatrix(Data + 0x80, first);
    guest.writeFloatMatrix(Data + 0xC0, IdentityMatrix);
    guest.writeVertex(Data + 0x100, 1, 1, 1, 0, 0, 0);
    run({
        Enable,
        command(0x64000030, 0x4 | 0x2 | 0x1), command(0, Data),
        command(0x64000030, 0x2 | 0x1), command(0, Data + 0x40),
        command(0x6400002E, Data + 0x80), // first extended matrix
        command(0x6400002D, Data + 0xC0), // second
        command(0x01001002, Data + 0x100),
        command(0xDF000000, 0),
    });
    const Tolvo::Workload &w = renderer.workload();
    ASSERT_EQ(w.worldTransforms.size(), 2u);
    ASSERT_EQ(w.viewProjTransforms.size(), 2u);
    // Vectors are rows, so the model's translation (1, 2, 3) goes through `first`: x is 0 - 2 + 5
    // = 3.
    EXPECT_FLOAT_EQ(w.worldTransforms[1].m[3][0], 1 * 0 + 2 * -1 + 5.0f);
    const Tolvo::float4x4 product = w.worldTransforms[1] * w.viewProjTransforms[1];
    const Tolvo::float4x4 expected = renderer.state.rsp->modelview[0] * renderer.state.rsp->combined[0];
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_NEAR(product.m[i][j], expected.m[i][j], 1e-4f);
        }
    }
}

// Recorded groups are found again by the address of their matrix, Data for the first and Data +
// 0x40 for the second. The same edit goes to both, and only the first, recorded as editable, takes
// it.
TEST_F(ExtendedGBITest, MatrixGroupEditsOnlyEditableRecordedGroups) {
    guest.writeFixedMatrix(Data, IdentityMatrix);
    guest.writeVertex(Data + 0x100, 1, 1, 1, 0, 0, 0);
    run({
        Enable,
        command(0x6400000C, 0xAAAA0001), command(0x00080000 | 0x8, 0), // editable, scale 1
        command(0xDA380003, Data), command(0x01001002, Data + 0x100),
        command(0x6400000C, 0xAAAA0002), command(0x00000001 | 0x8, 0), // pushed, not editable
        command(0xDA380003, Data + 0x40), command(0x01001002, Data + 0x100),
        command(0x64000013, Data), command(0x00000180, 0),             // edit groups of Data: scale 3
        command(0x64000013, Data + 0x40), command(0x00000180, 0),
        command(0x6400000D, 5),                                        // pop beyond the first
        command(0xDF000000, 0),
    });
    const Tolvo::Workload &w = renderer.workload();
    ASSERT_EQ(w.transformGroups.size(), 3u);
    EXPECT_EQ(w.transformGroups[1].id, 0xAAAA0001u);
    // Scale starts at bit 7 of the settings word: 0x180 >> 7 is 3. The 0x8 in the recorded groups
    // is position 1, which the second group still shows.
    EXPECT_EQ(w.transformGroups[1].scale, 3);
    // The edit replaces all thirteen settings, the editable one included.
    EXPECT_EQ(w.transformGroups[1].editable, 0);
    EXPECT_EQ(w.transformGroups[2].id, 0xAAAA0002u);
    EXPECT_EQ(w.transformGroups[2].scale, 0);
    EXPECT_EQ(w.transformGroups[2].position, 1);
    // Two groups are on the stack when five are popped; the last one stays.
    EXPECT_EQ(renderer.state.rsp->worldGroupCount, 1);
}

TEST_F(ExtendedGBITest, AlignedTextureRectangleFlipsWithBitSevenOfTheLeftOrigin) {
    renderer.rdp().setColorImage(0, 2, 320, 0x100000);
    const struct {
        // The origin is shifted by 3 into the packed word, so 16 becomes 0x80 and sets bit 7 of
        // that word, which is the flip. The other value, 2048, becomes 0x4000 and leaves the bit
        // clear.
        uint32_t leftOrigin;
        bool flip;
    } cases[] = {{2048, false}, {16, true}};
    for (const auto &c : cases) {
        // Coordinates pile up in the workload across runs, so they are cleared to let the check
        // see one rectangle: six corners of s and t, 12 floats.
        renderer.workload().rectTexcoords.clear();
        run({
            Enable,
            command(0x64000002, c.leftOrigin << 3 | 2048u << 15), command(0x00000000, 0x00400080),
            command(0x00000000, 0x04000400),
            command(0xDF000000, 0),
        });
        const std::vector<float> &tc = renderer.workload().rectTexcoords;
        ASSERT_EQ(tc.size(), 12u);
        // The upper-right corner keeps the upper-left t unless flipped, then it keeps its s.
        EXPECT_EQ(tc[2] == tc[0], c.flip) << c.leftOrigin;
        EXPECT_EQ(tc[3] == tc[1], !c.flip) << c.leftOrigin;
        EXPECT_EQ(renderer.state.drawCall.rectLeftOrigin, c.leftOrigin);
    }
}

TEST_F(ExtendedGBITest, AlignedScissorClampsToItsBounds) {
    renderer.rdp().setColorImage(0, 2, 320, 0x100000);
    // The alignment command, three entries long, comes first because it acts on the plain scissor
    // command after it. The bottom edge of 0x100 passes unchanged.
    run({
        Enable,
        command(0x64000008, 0x00400000), command(0xFFF00000, 0x00000000), command(0x00000000, 0x01000200),
        command(0xED000000, 0x00500100),
        command(0xDF000000, 0),
    });
    // Left edge at -16 is clamped to 0, right edge at 0x500 plus the whole width to 0x100.
    EXPECT_EQ(renderer.rdp().scissors[0], Tolvo::FixedRect(0, 0, 0x100, 0x100));
}

TEST_F(ExtendedGBITest, VertexDepthTestFormsDrawCallsOfItsOwn) {
    guest.writeFixedMatrix(Data, IdentityMatrix);
    for (uint32_t i = 0; i < 3; i++) {
        guest.writeVertex(Data + 0x100 + i * 16, int16_t(i), 0, 0, 0, 0, 0);
    }
    // Starting and ending the depth test each put out a one-point triangle of the tested vertex,
    // 1, 1, 1, as draw calls of types 1 and 2. With an ordinary triangle after each, that makes
    // four. The end command passes 0, yet its triangle still uses vertex 1, the one given at the
    // start.
    run({
        Enable,
        command(0xDA380007, Data), command(0xDA380003, Data),
        command(0x01003006, Data + 0x100),
        command(0x6400000A, 1),
        command(0x05000204, 0),
        command(0x6400000B, 0),
        command(0x05000204, 0),
        command(0xDF000000, 0),
    });
    renderer.state.flush();
    const Tolvo::Projection &projection = renderer.workload().currentPair().projections[0];
    ASSERT_EQ(projection.drawCallCount, 4u);
    EXPECT_EQ(projection.drawCalls[0].extendedType, 1);
    EXPECT_EQ(projection.drawCalls[0].extendedValue, 1u);
    EXPECT_EQ(projection.drawCalls[1].extendedType, 0);
    EXPECT_EQ(projection.drawCalls[2].extendedType, 2);
    EXPECT_EQ(renderer.workload().srcFaceIndices, (std::vector<uint32_t>{1, 1, 1, 0, 1, 2, 1, 1, 1, 0, 1, 2}));
}

TEST_F(ExtendedGBITest, VertexSourceArrayReplacesPositions) {
    guest.writeFixedMatrix(Data, IdentityMatrix);
    for (uint32_t i = 0; i < 4; i++) {
        guest.writeVertex(Data + 0x100 + i * 16, 1, 1, 1, 0, 0, 0);
    }
    const float positions[12] = {0, 0, 0, 1, 1, 1, 2.5f, 3.5f, 4.5f, 6, 7, 8};
    for (uint32_t i = 0; i < 12; i++) {
        uint32_t bits;
        std::memcpy(&bits, &positions[i], 4);
        guest.writeWord(Data + 0x200 + i * 4, bits);
    }
    // Vertices are 16 bytes apart and positions 12, so the load address gives the index: (0x120 -
    // 0x100) / 16 is 2, and position 2 begins at float 6, or 2.5. The vertices' own 1, 1, 1 would
    // turn up if the array were ignored.
    run({
        Enable,
        command(0xDA380003, Data),
        command(0x64000031, 1), command(Data + 0x200, Data + 0x100), // array 0 parallel to the vertices
        command(0x01002006, Data + 0x120),                          // vertices 2 and 3 at slots 1 and 2
        command(0xDF000000, 0),
    });
    const Tolvo::Workload &w = renderer.workload();
    EXPECT_EQ(w.srcPos, (std::vector<float>{2.5f, 3.5f, 4.5f, 6, 7, 8}));
    EXPECT_FLOAT_EQ(w.transformedPositions[0][0], 0.0f); // the all-zero projection
}

} // namespace
