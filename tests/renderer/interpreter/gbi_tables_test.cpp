// The handler tables of every microcode family: command words in, the operation on the RSP,
// RDP or frame state out.

#include "interpreter_fixture.h"

#include <functional>

using namespace tolvo_test;
using Tolvo::GBICommand;
using Tolvo::GBIFamily;

namespace {

constexpr uint32_t At = 0x1000;
constexpr uint32_t Matrix = 0x2000;
constexpr uint32_t Light = 0x2100;
constexpr uint32_t Viewport = 0x2200;
constexpr uint32_t ObjectRecord = 0x2300;
constexpr uint32_t Vertices = 0x3000;
// Slots filled before the command under test. A later load therefore starts at workload vertex 32,
// which tells new vertices from old ones.
constexpr uint32_t Preloaded = 32;

// What one case needs, built afresh each time. Guest comes first because the renderer is made from
// it. gbi receives the bound family's handlers, so a check can also call one directly through its
// table.
struct Fixture {
    Guest guest;
    Renderer renderer{guest};
    Tolvo::GBI gbi;

    Tolvo::RSP &rsp() { return *renderer.state.rsp; }
    Tolvo::RDP &rdp() { return renderer.rdp(); }
    Tolvo::Workload &workload() { return renderer.workload(); }
    std::vector<uint32_t> faces() const { return const_cast<Fixture *>(this)->renderer.workload().srcFaceIndices; }
};

// The commands are written one after another at At, but only the first is dispatched. The rest are
// arguments it may take, or commands that a check runs itself. cursor is where the handler left
// off: on the last command it used, or one before a jump target, since the list walk steps forward
// by one afterwards.
struct Case {
    const char *name;
    GBIFamily family;
    std::vector<GBICommand> commands;
    std::function<void(Fixture &, GBICommand *cursor)> check;
};

class GBITableTest : public ::testing::TestWithParam<Case> {};

// Fills guest memory with recognisable records, dispatches one command and leaves the verdict to
// the case's check. The vertices are loaded before the dispatch, so triangle commands find filled
// slots and their slot numbers equal the workload indices.
TEST_P(GBITableTest, CommandReachesItsOperation) {
    const Case &c = GetParam();
    Fixture f;
    bindFamily(f.renderer, f.gbi, c.family);
    // An identity but for the 7, so a 7 in row 3, column 0 of a result shows that this matrix
    // arrived.
    const float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7, 0, 0, 1}};
    f.guest.writeFixedMatrix(Matrix, m);
    // Colour, its copy, then a direction whose second byte 0x81 is -127. The same record serves as
    // a light and as a look-at axis, where that component comes out as -1.
    f.guest.writeWord(Light, 0x10203000);
    f.guest.writeWord(Light + 4, 0x10203000);
    f.guest.writeWord(Light + 8, 0x00810000);
    // Scale and then translation, in quarter pixels: 640 / 4 = 160 and 480 / 4 = 120 are the
    // values the viewport cases expect.
    f.guest.writeWord(Viewport, 640u << 16 | 480u);
    f.guest.writeWord(Viewport + 8, 640u << 16 | 480u);
    // x is the record number, so the x of a slot names the record it was loaded from.
    for (uint32_t i = 0; i < 64; i++) {
        f.guest.writeVertex(Vertices + i * 16, int16_t(i), 0, 0, 0, 0, 0xFFFFFFFF);
    }
    // Slot n holds workload vertex n.
    f.rsp().setVertex(Vertices, Preloaded, 0);
    for (size_t i = 0; i < c.commands.size(); i++) {
        *f.guest.at(At + uint32_t(i) * 8) = c.commands[i];
    }
    GBICommand *cursor = dispatch(f.guest, f.renderer, At);
    c.check(f, cursor);
}

std::vector<uint32_t> tris(std::initializer_list<uint32_t> slots) {
    return std::vector<uint32_t>(slots);
}

// uObjTxtr record of a tile load: type, image, tmem, tsize, tline, sid, flag, mask.
void writeObjectTexture(Guest &guest, uint32_t sid, uint32_t flag) {
    guest.writeWord(ObjectRecord, 0x00FC1034);
    guest.writeWord(ObjectRecord + 4, 0x00400000);
    guest.writeHalf(ObjectRecord + 8, 0);
    guest.writeHalf(ObjectRecord + 10, 31);
    guest.writeHalf(ObjectRecord + 12, 0x0800);
    // sid is a byte offset into the status words, so 4 means word 1.
    guest.writeHalf(ObjectRecord + 14, uint16_t(sid));
    guest.writeWord(ObjectRecord + 16, flag);
    guest.writeWord(ObjectRecord + 20, 0xFFFFFFFF);
}

// F3D triangle bytes are slots times ten: 0x0A141E is slots 1, 2 and 3. A quadrangle 1, 2, 3, 4
// becomes triangles 1, 2, 3 and 1, 3, 4. Move word keeps its index in the low byte and the offset
// above it, so 0xBC000C06 is segment 0x0C / 4 = 3. The light count 0x60 stands for 0x60 / 32 - 1 =
// 2 lights. Other mode high replaces 2 bits from bit 20, which turns 0x00080CFF into 0x00380CFF.
const Case f3dCases[] = {
    {"F3D matrix loads the projection", GBIFamily::F3D, {command(0x01030040, Matrix)},
     [](Fixture &f, GBICommand *) {
         EXPECT_FLOAT_EQ(f.rsp().combined[0].m[3][0], 7.0f);
         EXPECT_TRUE(f.rsp().projectionChanged);
     }},
    {"F3D matrix pushes the modelview", GBIFamily::F3D, {command(0x01040040, Matrix)},
     [](Fixture &f, GBICommand *) {
         // Parameter byte 0x04 pushes, so the stack goes from one entry to two and the new top
         // remembers the address it came from.
         EXPECT_EQ(f.rsp().modelviewCount, 2);
         EXPECT_EQ(f.rsp().modelviewPhysical[1], Matrix);
     }},
    {"F3D move memory of a matrix skips three commands", GBIFamily::F3D,
     {command(0x039E0040, Matrix), command(0xBF000000, 0x000A14), command(0, 0), command(0, 0)},
     [](Fixture &f, GBICommand *cursor) {
         // One dispatch takes in the whole matrix, and the three commands after it are passed
         // over, so the triangle command among them must not run. The cursor stops on the third, 3
         // * 8 = 24 bytes on, and the walk then steps past it.
         EXPECT_EQ(cursor, f.guest.at(At + 24));
         EXPECT_TRUE(f.rsp().mvpForced);
         EXPECT_FLOAT_EQ(f.rsp().modelViewProjection.m[3][0], 7.0f);
     }},
    {"F3D move memory 0x96 does nothing", GBIFamily::F3D, {command(0x03960010, Light)},
     [](Fixture &f, GBICommand *cursor) {
         EXPECT_EQ(cursor, f.guest.at(At));
         // The record at Light has nonzero words, so a light written by mistake would show here.
         for (const auto &light : f.rsp().lights) {
             EXPECT_EQ(light.words[0], 0u);
         }
     }},
    {"F3D move memory 0x88 is light 1", GBIFamily::F3D, {command(0x03880010, Light)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().lights[1].words[2], 0x00810000u); }},
    {"F3D move memory 0x80 is the viewport", GBIFamily::F3D, {command(0x03800010, Viewport)},
     [](Fixture &f, GBICommand *) { EXPECT_FLOAT_EQ(f.rsp().viewports[0].scale[0], 160.0f); }},
    {"F3D vertex count and first slot", GBIFamily::F3D, {command(0x04320040, Vertices + 16 * 40)},
     [](Fixture &f, GBICommand *) {
         // Parameter byte 0x32 holds the count less one in its high nibble and the first slot in
         // its low one: four vertices into slots 2 to 5.
         EXPECT_EQ(f.workload().vertexCount(), Preloaded + 4);
         EXPECT_EQ(f.rsp().vertexIndex[2], Preloaded);
         EXPECT_EQ(f.rsp().vertexIndex[5], Preloaded + 3);
         EXPECT_EQ(f.rsp().vertexSlots[2].x(), 40);
     }},
    {"F3D triangle slots are stored times ten", GBIFamily::F3D, {command(0xBF000000, 0x000A141E)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.faces(), tris({1, 2, 3})); }},
    {"F3D quadrangle draws two triangles", GBIFamily::F3D, {command(0xB5000000, 0x0A141E28)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.faces(), tris({1, 2, 3, 1, 3, 4})); }},
    {"F3D pop matrix of the projection pops nothing", GBIFamily::F3D, {command(0xBD000000, 1)},
     [](Fixture &f, GBICommand *) { EXPECT_FALSE(f.rsp().mvpChanged); }},
    {"F3D move word light count", GBIFamily::F3D, {command(0xBC000002, 0x80000060)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().lightCount, 2u); }},
    {"F3D move word segment", GBIFamily::F3D, {command(0xBC000C06, 0x00123456)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().segments[3], 0x00123456u); }},
    {"F3D move word clip ratio", GBIFamily::F3D, {command(0xBC001404, 0x0000FFFD)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().clipRatios[2], -3); }},
    {"F3D move word fog", GBIFamily::F3D, {command(0xBC000008, 0x0100FF00)},
     [](Fixture &f, GBICommand *) {
         // The data word is two signed halves: 0x0100 is 256 and 0xFF00 is -256.
         EXPECT_FLOAT_EQ(f.rsp().fog.mul, 256.0f);
         EXPECT_FLOAT_EQ(f.rsp().fog.offset, -256.0f);
     }},
    {"F3D move word light colour", GBIFamily::F3D, {command(0xBC00400A, 0xAABBCC00)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().lights[2].words[1], 0xAABBCC00u); }},
    {"F3D move word colours a vertex", GBIFamily::F3D, {command(0xBC00B00C, 0x11223344)},
     [](Fixture &f, GBICommand *) {
         // offset 176: slot 4 (40 bytes each), field 0x10 (colour).
         EXPECT_EQ(f.workload().srcCol[4 * 4], 0x11);
         EXPECT_EQ(f.workload().srcCol[4 * 4 + 3], 0x44);
     }},
    {"F3D texture", GBIFamily::F3D, {command(0xBB002901, 0x80004000)},
     [](Fixture &f, GBICommand *) {
         // In 0x2901 the low byte turns texturing on, the next three bits are the tile, 1, and the
         // three above them the top level, 5, which makes six levels.
         EXPECT_EQ(f.rsp().textureTile, 1);
         EXPECT_EQ(f.rsp().textureLevels, 6);
         EXPECT_EQ(f.rsp().textureOn, 1);
         EXPECT_EQ(f.rsp().textureScaleT, 0x4000);
     }},
    {"F3D other mode high", GBIFamily::F3D, {command(0xBA001402, 0x00300000)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rdp().otherModeHigh, 0x00380CFFu); }},
    {"F3D geometry mode set and clear", GBIFamily::F3D, {command(0xB7000000, 0x00020004)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().currentGeometryMode(), 0x00820004u); }},
    {"F3D initialisation sets fog and look-at", GBIFamily::F3D, {command(0xC0000000, 0)},
     [](Fixture &f, GBICommand *) {
         EXPECT_FLOAT_EQ(f.rsp().fog.mul, 256.0f);
         EXPECT_FLOAT_EQ(f.rsp().lookAt.x[1], 1.0f);
         EXPECT_FLOAT_EQ(f.rsp().lookAt.y[0], 1.0f);
     }},
};

// Variant A packs up to four triangles in nibbles: triangle i takes two slots from byte i of the
// second word and the third from nibble i of the first. Drawing stops after the highest nonzero
// byte of the second word, so 0x00000021 gives one triangle, while 0x21000043 gives four,
// including the middle two whose bytes are zero. With 0x0654 the first is 3, 4, 4 and the last 1,
// 2, 0. Variant C stores slots times five: 0x05, 0x0A and 0x0F are 1, 2 and 3.
const Case f3dVariantCases[] = {
    {"Variant A four triangles of one byte draw one", GBIFamily::F3DVariantA, {command(0xB1000003, 0x00000021)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.faces(), tris({1, 2, 3})); }},
    {"Variant A four triangles up to the highest byte", GBIFamily::F3DVariantA, {command(0xB1000654, 0x21000043)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.faces(), tris({3, 4, 4, 0, 0, 5, 0, 0, 6, 1, 2, 0})); }},
    {"Variant A move word at 0xBD", GBIFamily::F3DVariantA, {command(0xBD000C06, 0x00777777)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().segments[3], 0x00777777u); }},
    {"Variant B colour base", GBIFamily::F3DVariantB, {command(0x07000000, 0x00004000)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().colorBase, 0x4000u); }},
    {"Variant B four triangles", GBIFamily::F3DVariantB, {command(0xB1000003, 0x00000021)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.faces(), tris({1, 2, 3})); }},
    {"Variant C vertex first slot over five", GBIFamily::F3DVariantC, {command(0x040A0400, Vertices + 16 * 40)},
     [](Fixture &f, GBICommand *) {
         // 0x0A / 5 is slot 2, and the count starts at bit 9: 0x0400 >> 9 = 2.
         EXPECT_EQ(f.workload().vertexCount(), Preloaded + 2);
         EXPECT_EQ(f.rsp().vertexIndex[2], Preloaded);
         EXPECT_EQ(f.rsp().vertexSlots[3].x(), 41);
     }},
    {"Variant C two triangles over five", GBIFamily::F3DVariantC, {command(0xB1050A0F, 0x0014191E)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.faces(), tris({1, 2, 3, 4, 5, 6})); }},
    {"Variant C triangle over five", GBIFamily::F3DVariantC, {command(0xBF000000, 0x00050A0F)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.faces(), tris({1, 2, 3})); }},
    {"Variant C half words moved down", GBIFamily::F3DVariantC, {command(0xB3000000, 0x12345678)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.renderer.state.rdpHalf1, 0x12345678u); }},
};

// Slots are doubled in these commands, so 0x02, 0x04 and 0x06 are slots 1, 2 and 3.
const Case f3dexCases[] = {
    {"F3DEX vertex count and first slot", GBIFamily::F3DEX, {command(0x04040C00, Vertices + 16 * 40)},
     [](Fixture &f, GBICommand *) {
         // The count starts at bit 10 here, 0x0C00 >> 10 = 3, and the first slot is 0x04 / 2 = 2.
         EXPECT_EQ(f.workload().vertexCount(), Preloaded + 3);
         EXPECT_EQ(f.rsp().vertexIndex[2], Preloaded);
     }},
    {"F3DEX two triangles", GBIFamily::F3DEX, {command(0xB1020406, 0x00080A0C)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.faces(), tris({1, 2, 3, 4, 5, 6})); }},
    {"F3DEX triangle", GBIFamily::F3DEX, {command(0xBF000000, 0x00020406)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.faces(), tris({1, 2, 3})); }},
    {"F3DEX quadrangle", GBIFamily::F3DEX, {command(0xB5000000, 0x02040608)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.faces(), tris({1, 2, 3, 1, 3, 4})); }},
    {"F3DEX modify vertex colour", GBIFamily::F3DEX, {command(0xB2100006, 0x01020304)},
     [](Fixture &f, GBICommand *) {
         // 0x10 selects the colour field and 6 / 2 = 3 the slot; the data word is split into
         // bytes, the top one first.
         EXPECT_EQ(f.workload().srcCol[3 * 4], 0x01);
         EXPECT_EQ(f.workload().srcCol[3 * 4 + 3], 0x04);
     }},
    {"F3DEX culling is a no-op", GBIFamily::F3DEX, {command(0xBE000000, 0)},
     [](Fixture &f, GBICommand *cursor) { EXPECT_EQ(cursor, f.guest.at(At)); }},
};

// Move word has its index at bit 16 and the offset in the low half, so 0xDB060010 is segment 0x10
// / 4 = 4. Light records are 24 bytes apart with the two look-at axes in front: in 0xDC08060A the
// offset 6 * 8 = 48 is light 0, and 3 * 8 = 24 is look-at Y. Other mode fields give their position
// from the top: 0xE2001E01 has the shift 32 - 0x1E - 2 = 0. For 0xE3002800 it is 32 - 0x28 - 1 =
// -9, and bit 0 is then the one replaced.
const Case f3dex2Cases[] = {
    {"F3DEX2 thirty-two vertices ending at slot 32 start at slot 0", GBIFamily::F3DEX2, {command(0x01020040, Vertices + 16 * 32)},
     [](Fixture &f, GBICommand *) {
         // The command gives the end slot, doubled, and not the start: 0x40 / 2 - 32 = 0. The
         // refused case after this one has a count of 4 and an end of 3, which would start at slot
         // -1.
         EXPECT_EQ(f.workload().vertexCount(), Preloaded * 2);
         EXPECT_EQ(f.rsp().vertexIndex[0], Preloaded);
         EXPECT_EQ(f.rsp().vertexSlots[31].x(), 63);
     }},
    {"F3DEX2 vertices ending before their count are refused", GBIFamily::F3DEX2, {command(0x01004006, Vertices)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.workload().vertexCount(), Preloaded); }},
    {"F3DEX2 triangle", GBIFamily::F3DEX2, {command(0x05020406, 0)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.faces(), tris({1, 2, 3})); }},
    {"F3DEX2 two triangles", GBIFamily::F3DEX2, {command(0x06020406, 0x00080A0C)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.faces(), tris({1, 2, 3, 4, 5, 6})); }},
    {"F3DEX2 quadrangle as two triangles", GBIFamily::F3DEX2, {command(0x07020406, 0x00020608)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.faces(), tris({1, 2, 3, 1, 3, 4})); }},
    {"F3DEX2 matrix with the push bit clear pushes", GBIFamily::F3DEX2, {command(0xDA380000, Matrix)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().modelviewCount, 2); }},
    {"F3DEX2 matrix with the push bit set does not push", GBIFamily::F3DEX2, {command(0xDA380003, Matrix)},
     [](Fixture &f, GBICommand *) {
         // The push bit is inverted in this family: bit 0 set means no push. Bit 1 loads, so the
         // top matrix is replaced in place.
         EXPECT_EQ(f.rsp().modelviewCount, 1);
         EXPECT_FLOAT_EQ(f.rsp().modelview[0].m[3][0], 7.0f);
     }},
    {"F3DEX2 other mode high with a negative shift replaces bit 0", GBIFamily::F3DEX2, {command(0xE3002800, 0x00000000)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().otherModes[0].high, 0x00080CFEu); }},
    {"F3DEX2 other mode low field", GBIFamily::F3DEX2, {command(0xE2001E01, 0x00000003)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rdp().otherModeLow, 0x00000001u | 0x2u); }},
    {"F3DEX2 pop matrix counts in matrices", GBIFamily::F3DEX2, {command(0xD8380002, 64)},
     [](Fixture &f, GBICommand *) { EXPECT_FALSE(f.rsp().mvpChanged); }},
    {"F3DEX2 geometry mode keeps and sets", GBIFamily::F3DEX2, {command(0xD9FDFFFF, 0x00000400)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().currentGeometryMode(), 0x00800400u); }},
    {"F3DEX2 texture on in bits 1-7", GBIFamily::F3DEX2, {command(0xD7000002, 0xFFFF0001)},
     [](Fixture &f, GBICommand *) {
         // The on field starts at bit 1, so 0x02 reads as 1.
         EXPECT_EQ(f.rsp().textureOn, 1);
         EXPECT_EQ(f.rsp().textureScaleS, 0xFFFF);
     }},
    {"F3DEX2 move word into the modelview integer halves", GBIFamily::F3DEX2, {command(0xDB00FF80, 0x00030004)},
     [](Fixture &f, GBICommand *) {
         EXPECT_FLOAT_EQ(f.rsp().modelview[0].m[0][0], 3.0f);
         EXPECT_FLOAT_EQ(f.rsp().modelview[0].m[0][1], 4.0f);
     }},
    {"F3DEX2 move word light count", GBIFamily::F3DEX2, {command(0xDB020000, 48)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().lightCount, 2u); }},
    {"F3DEX2 move word segment", GBIFamily::F3DEX2, {command(0xDB060010, 0x00400000)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().segments[4], 0x00400000u); }},
    {"F3DEX2 move word light colour", GBIFamily::F3DEX2, {command(0xDB0A0030, 0xAABBCC00)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().lights[2].words[0], 0xAABBCC00u); }},
    {"F3DEX2 move word force matrix", GBIFamily::F3DEX2, {command(0xDB0C0000, 0)},
     [](Fixture &f, GBICommand *) { EXPECT_TRUE(f.rsp().mvpChanged); }},
    {"F3DEX2 move memory light 0", GBIFamily::F3DEX2, {command(0xDC08060A, Light)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().lights[0].words[0], 0x10203000u); }},
    {"F3DEX2 move memory look-at Y", GBIFamily::F3DEX2, {command(0xDC08030A, Light)},
     [](Fixture &f, GBICommand *) { EXPECT_FLOAT_EQ(f.rsp().lookAt.y[1], -1.0f); }},
    {"F3DEX2 move memory viewport", GBIFamily::F3DEX2, {command(0xDC080008, Viewport)},
     [](Fixture &f, GBICommand *) { EXPECT_FLOAT_EQ(f.rsp().viewports[0].translate[1], 120.0f); }},
    {"F3DEX2 move memory matrix", GBIFamily::F3DEX2, {command(0xDC08000E, Matrix)},
     [](Fixture &f, GBICommand *) { EXPECT_TRUE(f.rsp().mvpForced); }},
    {"F3DEX2 initialisation sets the clip ratios", GBIFamily::F3DEX2, {command(0xE7000000, 0)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().clipRatios[3], -2); }},
    {"F3DZEX2 branch on w", GBIFamily::F3DZEX2, {command(0xE1000000, 0x1800), command(0x04000002, 0)},
     [](Fixture &f, GBICommand *) {
         // The branch target is taken from rdpHalf1 and not from the branch command, so it has to
         // be in place before the handler runs.
         f.renderer.state.rdpHalf1 = At + 0x800;
         GBICommand *cursor = f.guest.at(At + 8);
         f.gbi.handlers[0x04](&f.renderer.state, &cursor);
         // The clip w of a vertex under an all-zero matrix is 0, below 1: no branch.
         EXPECT_EQ(cursor, f.guest.at(At + 8));
         f.rsp().setForceBranch(true);
         f.gbi.handlers[0x04](&f.renderer.state, &cursor);
         // One command before the target, because the walk adds one.
         EXPECT_EQ(cursor, f.guest.at(At + 0x800) - 1);
     }},
    {"L3DEX2 line slot is a no-op of its own", GBIFamily::L3DEX2, {command(0x08000000, 0)},
     [](Fixture &f, GBICommand *cursor) {
         EXPECT_NE(f.gbi.handlers[0x08], nullptr);
         EXPECT_EQ(cursor, f.guest.at(At));
         EXPECT_TRUE(f.faces().empty());
     }},
};

// The half-word commands are 0xB4 and 0xB3 in S2DEX but 0xE1 and 0xF1 in S2DEX2. A texture
// rectangle looks for them right behind itself and draws nothing when they are not there.
const Case s2dexCases[] = {
    {"S2DEX object render mode", GBIFamily::S2DEX, {command(0xB1000000, 8)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().objRenderMode, 8u); }},
    {"S2DEX texture rectangle needs its half word", GBIFamily::S2DEX, {command(0xE4080080, 0), command(0xE7000000, 0)},
     [](Fixture &f, GBICommand *cursor) {
         EXPECT_EQ(cursor, f.guest.at(At));
         EXPECT_EQ(f.renderer.state.drawCall.triangleCount, 0u);
     }},
    {"S2DEX texture rectangle with its half word", GBIFamily::S2DEX,
     {command(0xE4080080, 0), command(0xB4000000, 0), command(0xB3000000, 0x04000400)},
     [](Fixture &f, GBICommand *cursor) {
         // The rectangle used up both commands behind it: At + 16 is the second of them.
         EXPECT_EQ(cursor, f.guest.at(At + 16));
         EXPECT_EQ(f.renderer.state.drawCall.triangleCount, 2u);
     }},
    {"S2DEX move word ignores fog", GBIFamily::S2DEX, {command(0xBC000008, 0x7FFF7FFF)},
     [](Fixture &f, GBICommand *) { EXPECT_FLOAT_EQ(f.rsp().fog.mul, 0.0f); }},
    {"S2DEX2 object render mode", GBIFamily::S2DEX2, {command(0x0B000000, 8)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().objRenderMode, 8u); }},
    {"S2DEX2 texture rectangle with its half word", GBIFamily::S2DEX2,
     {command(0xE4080080, 0), command(0xE1000000, 0), command(0xF1000000, 0x04000400)},
     [](Fixture &f, GBICommand *cursor) { EXPECT_EQ(cursor, f.guest.at(At + 16)); }},
    {"S2DEX2 move word segment", GBIFamily::S2DEX2, {command(0xDB060008, 0x00111111)},
     [](Fixture &f, GBICommand *) { EXPECT_EQ(f.rsp().segments[2], 0x00111111u); }},
    {"S2DEX2 other mode", GBIFamily::S2DEX2, {command(0xEF000001, 0x00000020)},
     [](Fixture &f, GBICommand *) {
         EXPECT_EQ(f.rdp().otherModeHigh, 1u);
         EXPECT_EQ(f.rsp().otherModes[0].low, 0x20u);
     }},
};

INSTANTIATE_TEST_SUITE_P(F3D, GBITableTest, ::testing::ValuesIn(f3dCases), caseName<Case>);
INSTANTIATE_TEST_SUITE_P(F3DVariants, GBITableTest, ::testing::ValuesIn(f3dVariantCases), caseName<Case>);
INSTANTIATE_TEST_SUITE_P(F3DEX, GBITableTest, ::testing::ValuesIn(f3dexCases), caseName<Case>);
INSTANTIATE_TEST_SUITE_P(F3DEX2Family, GBITableTest, ::testing::ValuesIn(f3dex2Cases), caseName<Case>);
INSTANTIATE_TEST_SUITE_P(S2DEX, GBITableTest, ::testing::ValuesIn(s2dexCases), caseName<Case>);

TEST(GBITableTest, ObjectTextureLoadSkipsALoadedTextureAndBoundsItsStatusIndex) {
    Fixture f;
    bindFamily(f.renderer, f.gbi, GBIFamily::S2DEX2);
    writeObjectTexture(f.guest, 4, 5);
    f.guest.write(At, {command(0x05000017, ObjectRecord)});
    dispatch(f.guest, f.renderer, At);
    EXPECT_EQ(f.rsp().objTextureStatus[1], 5u);
    EXPECT_EQ(f.rdp().textureImage.address, 0x00400000u);
    EXPECT_EQ(f.rdp().textureImage.width, 32);
    // 32 texels of 2 bytes are 64 bytes, or 8 words of 64 bits; the 7 rounds a part word up.
    EXPECT_EQ(f.rdp().tiles[7].line, (32u * 2 + 7) / 8);
    ASSERT_EQ(f.workload().loadOperations.size(), 1u);
    EXPECT_EQ(f.workload().loadOperations[0].type, Tolvo::LoadOperation::Type::Tile);
    // sid 4 finds word 1 already equal to the flag and loads nothing. 16 would be word 4 and
    // 0xFFFC lies far beyond, so both are refused.
    for (uint32_t sid : {4u, 16u, 0xFFFCu}) {
        writeObjectTexture(f.guest, sid, 5);
        dispatch(f.guest, f.renderer, At);
    }
    // The second record found its texture loaded; the last two name no status word.
    EXPECT_EQ(f.workload().loadOperations.size(), 1u);
    EXPECT_EQ(f.rsp().objTextureStatus[1], 5u);
    // Words 0 and 3 stay zero, so a refused index is not wrapped or clamped onto them.
    EXPECT_EQ(f.rsp().objTextureStatus[0], 0u);
    EXPECT_EQ(f.rsp().objTextureStatus[3], 0u);
}

TEST(GBITableTest, EveryFamilyEndsAndCallsDisplayLists) {
    const struct {
        GBIFamily family;
        uint8_t call, end;
    } families[] = {
        {GBIFamily::F3D, 0x06, 0xB8},    {GBIFamily::F3DVariantA, 0x06, 0xB8}, {GBIFamily::F3DVariantB, 0x06, 0xB8},
        {GBIFamily::F3DVariantC, 0x06, 0xB8}, {GBIFamily::F3DEX, 0x06, 0xB8}, {GBIFamily::F3DEX2, 0xDE, 0xDF},
        {GBIFamily::F3DZEX2, 0xDE, 0xDF}, {GBIFamily::L3DEX2, 0xDE, 0xDF},    {GBIFamily::S2DEX, 0x06, 0xB8},
        {GBIFamily::S2DEX2, 0xDE, 0xDF},
    };
    for (const auto &family : families) {
        Fixture f;
        bindFamily(f.renderer, f.gbi, family.family);
        // A call, whose target branches to a list that ends: the walk resumes after the call.
        f.guest.write(At, {command(uint32_t(family.call) << 24, 0x1100), command(uint32_t(family.end) << 24, 0)});
        // The 1 in the parameter byte makes this a branch: it jumps but saves no return address.
        f.guest.write(0x1100, {command(uint32_t(family.call) << 24 | 0x010000, 0x1200)});
        f.guest.write(0x1200, {command(uint32_t(family.end) << 24, 0)});
        GBICommand *cursor = dispatch(f.guest, f.renderer, At);
        EXPECT_EQ(cursor, f.guest.at(0x1100) - 1) << uint32_t(family.family);
        // Handlers are called one at a time from here on, and setting the cursor by hand takes the
        // place of the walk's step.
        cursor = f.guest.at(0x1100);
        f.gbi.handlers[family.call](&f.renderer.state, &cursor);
        EXPECT_EQ(cursor, f.guest.at(0x1200) - 1);
        cursor = f.guest.at(0x1200);
        f.gbi.handlers[family.end](&f.renderer.state, &cursor);
        // Back on the first call and not at 0x1100, because the branch saved nothing. The walk's
        // step then moves on to At + 8.
        EXPECT_EQ(cursor, f.guest.at(At)) << uint32_t(family.family);
        cursor = f.guest.at(At + 8);
        f.gbi.handlers[family.end](&f.renderer.state, &cursor);
        // With no return address left, the end command yields null, which marks the end of the
        // outermost list.
        EXPECT_EQ(cursor, nullptr);
    }
}

} // namespace
