// The scaled background command: strips that tile the visible area, loads that fit texture
// memory, and the one-rectangle fast path.

#include "interpreter_fixture.h"
#include "tolvo/tmem_hash.h"

#include <algorithm>

using namespace tolvo_test;
using Tolvo::GBICommand;

namespace {

constexpr uint32_t Record = 0x2000;
constexpr uint32_t Image = 0x100000;
constexpr uint32_t At = 0x1000;

// Units follow the record: frame and image sizes are in quarter pixels (320 << 2 is 1280), image
// offsets in 1/32 pixels, and scales have ten fraction bits, so 1024 is one image pixel per screen
// pixel. The defaults give an unflipped 320 by 240 image that fills the screen.
struct Background {
    uint16_t imageX = 0, imageW = 320 << 2;
    int16_t frameX = 0;
    uint16_t frameW = 320 << 2;
    uint16_t imageY = 0, imageH = 240 << 2;
    int16_t frameY = 0;
    uint16_t frameH = 240 << 2;
    uint8_t fmt = 0, siz = 2;
    uint16_t flip = 0;
    uint16_t scaleW = 1024, scaleH = 1024;
    int32_t yOrig = 0;
};

// Writes the record field by field at its byte offsets, so the host's byte order and struct
// padding play no part. Casting the signed positions keeps their bits, which carries a negative
// frame position across.
void writeBackground(Guest &guest, const Background &bg) {
    const uint16_t halves[] = {bg.imageX, bg.imageW, uint16_t(bg.frameX), bg.frameW, bg.imageY, bg.imageH, uint16_t(bg.frameY), bg.frameH};
    for (uint32_t i = 0; i < 8; i++) {
        guest.writeHalf(Record + i * 2, halves[i]);
    }
    guest.writeWord(Record + 16, Image);
    guest.writeHalf(Record + 20, 0);
    guest.writeByte(Record + 22, bg.fmt);
    guest.writeByte(Record + 23, bg.siz);
    guest.writeHalf(Record + 24, 0);
    guest.writeHalf(Record + 26, bg.flip);
    guest.writeHalf(Record + 28, bg.scaleW);
    guest.writeHalf(Record + 30, bg.scaleH);
    guest.writeWord(Record + 32, uint32_t(bg.yOrig));
}

struct Result {
    std::vector<Tolvo::FixedRect> rects;
    std::vector<Tolvo::LoadOperation> loads;
    size_t groups = 0;
};

// One draw on fresh memory and a fresh renderer. The renderer is built from `guest`, and members
// are constructed in the order they are declared, so `guest` has to stay first.
struct BackgroundRun {
    Guest guest{8u << 20};
    Renderer renderer{guest};
    Tolvo::GBI gbi;

    BackgroundRun() {
        renderer.enhancementConfig.rect.fixLRWithScissor = false;
        bindFamily(renderer, gbi, Tolvo::GBIFamily::S2DEX2);
    }

    // The scissor, render mode and filter are set before the dispatch because the command is cut
    // and sampled by the state it finds; the flush comes before the draw calls are read.
    Result draw(const Background &bg, Tolvo::FixedRect scissor = Tolvo::FixedRect(0, 0, 1280, 960), uint32_t renderMode = 0,
                uint32_t opcode = 0x09) {
        renderer.rdp().setScissor(0, scissor.ulx, scissor.uly, scissor.lrx, scissor.lry);
        renderer.state.rsp->setObjRenderMode(renderMode);
        // A bilinear render mode meets a bilinear texture filter.
        renderer.rdp().setOtherMode(renderMode & 8 ? 0x2000 : 0, 0);
        writeBackground(guest, bg);
        guest.write(At, {command(opcode << 24, Record)});
        dispatch(guest, renderer, At);
        renderer.state.flush();
        Result result;
        const Tolvo::FramebufferPair &pair = renderer.workload().currentPair();
        for (uint32_t p = 0; p < pair.projectionCount; p++) {
            for (uint32_t d = 0; d < pair.projections[p].drawCallCount; d++) {
                result.rects.push_back(pair.projections[p].drawCalls[d].rect);
            }
        }
        result.loads = renderer.workload().loadOperations;
        result.groups = renderer.workload().drawCallGroups.size();
        return result;
    }
};

struct Case {
    const char *name;
    Background bg;
    uint32_t renderMode;
    Tolvo::FixedRect scissor;
    bool fitsTextureMemory = true;
};

// Applies one edit to the defaults, so a table row names just the fields it changes. A lambda
// converts to this function pointer as long as it captures nothing.
Background with(void (*change)(Background &)) {
    Background bg;
    change(bg);
    return bg;
}

const Case cases[] = {
    {"Unscaled full screen", Background(), 0, Tolvo::FixedRect(0, 0, 1280, 960)},
    {"Scaled down and clipped", with([](Background &b) { b.scaleW = b.scaleH = 2048; }), 0, Tolvo::FixedRect(40, 60, 1000, 900)},
    {"Scaled up bilinear", with([](Background &b) { b.scaleW = b.scaleH = 700; }), 8, Tolvo::FixedRect(0, 0, 1280, 960)},
    {"Wrapping vertically from an offset", with([](Background &b) {
         // Starting at row 90 of 100, the image runs out after ten rows and wraps. At scale 512 an
         // image row covers two screen rows, so the wrap falls 20 rows down the screen.
         b.imageH = 100 << 2;
         b.imageY = 90 << 5;
         b.scaleH = 512;
     }),
     0, Tolvo::FixedRect(0, 0, 1280, 960)},
    {"Wrapping horizontally", with([](Background &b) { b.imageX = 300 << 5; }), 0, Tolvo::FixedRect(0, 0, 1280, 960)},
    {"Flipped and clipped on the right", with([](Background &b) { b.flip = 1; }), 0, Tolvo::FixedRect(0, 0, 1000, 960)},
    {"Colour indexed", with([](Background &b) {
         b.fmt = 2;
         b.siz = 1;
     }),
     0, Tolvo::FixedRect(0, 0, 1280, 960)},
    {"Thirty-two bit", with([](Background &b) { b.siz = 3; }), 0, Tolvo::FixedRect(0, 0, 1280, 960)},
    // Two bilinear rows of this line exceed texture memory, which leaves no row a strip: it
    // still draws, one row a strip, without dividing by zero.
    {"Line wider than texture memory", with([](Background &b) {
         b.imageW = 4092;
         b.frameW = 1280;
         b.scaleW = 4096;
     }),
     8, Tolvo::FixedRect(0, 0, 1280, 960), false},
};

class BackgroundTilingTest : public ::testing::TestWithParam<Case> {};

TEST_P(BackgroundTilingTest, StripsTileTheVisibleAreaAndLoadsFitTextureMemory) {
    const Case &c = GetParam();
    BackgroundRun run;
    run.renderer.enhancementConfig.framebufferFastPath = 0;
    const Result result = run.draw(c.bg, c.scissor, c.renderMode);
    ASSERT_FALSE(result.rects.empty());
    // Visible rows in whole pixels, as the strips count them.
    const int32_t frameBottom = c.bg.frameY + std::min<int32_t>(c.bg.frameH, ((c.bg.imageH << 10) / c.bg.scaleH - 1) & ~3);
    const int32_t top = std::max<int32_t>(c.bg.frameY, c.scissor.uly);
    const int32_t bottom = std::min<int32_t>(frameBottom, c.scissor.lry);
    // In the clipped case top is 60 and bottom 476, giving 104 rows; the first strip starts at 60
    // and the last must end at (15 + 104) * 4, again 476.
    const int32_t rows = (bottom - top) >> 2;
    EXPECT_EQ(result.rects.front().uly, (top >> 2) * 4) << c.name;
    for (size_t i = 1; i < result.rects.size(); i++) {
        // A strip's lower edge is exclusive, so equality here means neither a gap nor an overlap.
        EXPECT_EQ(result.rects[i].uly, result.rects[i - 1].lry) << c.name << " strip " << i;
        EXPECT_EQ(result.rects[i].ulx, result.rects[0].ulx);
        EXPECT_EQ(result.rects[i].lrx, result.rects[0].lrx);
    }
    EXPECT_EQ(result.rects.back().lry, ((top >> 2) + rows) * 4) << c.name;
    for (const Tolvo::LoadOperation &load : c.fitsTextureMemory ? result.loads : std::vector<Tolvo::LoadOperation>()) {
        // Load edges are inclusive and in quarter texels: 0 to 28 is eight rows. Both `tmem` and
        // `line` count 64-bit words, of which texture memory has 512.
        const uint32_t loadedRows = (load.lrt - load.ult) / 4 + 1;
        EXPECT_LE(load.tile.tmem + loadedRows * load.tile.line, 512u) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, BackgroundTilingTest, ::testing::ValuesIn(cases), caseName<Case>);

TEST(BackgroundTest, FullyOutsideTheScissorDrawsAndLoadsNothing) {
    BackgroundRun run;
    Background bg;
    bg.frameX = 2000;
    const Result result = run.draw(bg);
    EXPECT_TRUE(result.rects.empty());
    EXPECT_TRUE(result.loads.empty());
}

TEST(BackgroundTest, ScaleZeroBehavesAsOne) {
    Background zero, one;
    // A zero scale cannot be divided by, so it is taken as 1. Two runs are used because a second
    // draw on one renderer could add to the first one's results.
    zero.scaleW = zero.scaleH = 0;
    one.scaleW = one.scaleH = 1;
    zero.frameH = one.frameH = 16;
    BackgroundRun a, b;
    a.renderer.enhancementConfig.framebufferFastPath = b.renderer.enhancementConfig.framebufferFastPath = 0;
    const Result ra = a.draw(zero), rb = b.draw(one);
    EXPECT_EQ(ra.rects, rb.rects);
    EXPECT_EQ(ra.loads.size(), rb.loads.size());
}

TEST(BackgroundTest, FlippedBackgroundStartsAtMinusSpanAndTakesTheRightClip) {
    BackgroundRun run;
    run.renderer.enhancementConfig.framebufferFastPath = 0;
    Background bg;
    bg.flip = 1;
    bg.frameH = 16;
    run.draw(bg, Tolvo::FixedRect(0, 0, 1000, 960));
    const Tolvo::DrawCall &strip = run.renderer.workload().currentPair().projections[0].drawCalls[0];
    // The frame keeps 1276 of its 1280 (the image's last row of quarter pixels), moved 4 to the
    // right when flipped; the scissor clips 280 on the right, which is the image offset.
    const int32_t span = (996 * 1024) >> 7;
    const int32_t imgX = (280 * 1024) >> 7;
    EXPECT_EQ(strip.rect.lrx, 1000);
    const float s0 = run.renderer.workload().rectTexcoords[0];
    // The coordinate carries just the part of the offset below four pixels: 2240 & 127 is 64, or 2
    // pixels, so s starts at -(249 + 2) = -251.
    EXPECT_FLOAT_EQ(s0, float(-(span + (imgX & 127))) / 32.0f);
}

TEST(BackgroundTest, ReplacedImageIsOneRectangleInOneGroup) {
    BackgroundRun run;
    Background bg;
    // Learn the hash the fast path computes, then enter it as replaced.
    const Result first = run.draw(bg);
    ASSERT_GT(first.rects.size(), 1u);
    ASSERT_EQ(first.groups, 1u);
    // The group's key is the hash of the image. A second run over memory with the same contents
    // gets the same hash, so the value learned here can be entered there.
    const uint64_t hash = run.renderer.workload().drawCallGroups[0].key;
    BackgroundRun second;
    // One loaded pack of the current hash version lists the texture.
    second.renderer.textureCache.textureMap.replacementMap.resolvedPaths.push_back(
        {{hash, Tolvo::ReplacementResolvedPath{.hash = hash, .relativePath = "bg.dds"}}});
    second.renderer.textureCache.textureMap.replacementMap.packHashVersions.push_back(Tolvo::TMEMHashVersion);
    const Result replaced = second.draw(bg);
    ASSERT_EQ(replaced.rects.size(), 1u);
    EXPECT_EQ(replaced.rects[0], Tolvo::FixedRect(0, 0, 1276, 956));
    EXPECT_EQ(replaced.groups, 1u);
    EXPECT_EQ(second.renderer.rdp().tileReplacementHashes[0], 0u);
}

TEST(BackgroundTest, FramebufferImageIsOneRectangleInOneGroup) {
    BackgroundRun run;
    // The colour image has the background's own address, format and width, so the background reads
    // what the fill has drawn. The full sync ends that work before the background is dispatched.
    run.renderer.rdp().setColorImage(0, 2, 320, Image);
    run.renderer.rdp().fillRectangle(0, 0, 1276, 956);
    run.renderer.state.fullSync();
    const Result fromFramebuffer = run.draw(Background());
    ASSERT_EQ(fromFramebuffer.rects.size(), 1u);
    EXPECT_EQ(fromFramebuffer.rects[0], Tolvo::FixedRect(0, 0, 1276, 956));
    EXPECT_EQ(fromFramebuffer.groups, 1u);

    BackgroundRun off;
    off.renderer.emulatorConfig.framebuffer.copyWithGPU = false;
    off.renderer.rdp().setColorImage(0, 2, 320, Image);
    off.renderer.rdp().fillRectangle(0, 0, 1276, 956);
    off.renderer.state.fullSync();
    EXPECT_GT(off.draw(Background()).rects.size(), 1u) << "without tile copies the image is drawn in strips";
}

TEST(BackgroundTest, CopiedBackgroundDrawsWholeBandsOnly) {
    // The copied form keeps the texture-memory height where the scaled form has its scale.
    const struct {
        // A height of eight rows fits two whole bands into the 20-row image, and the four rows
        // left over are not drawn. The colour-indexed case gets half the band height, four rows,
        // and so covers all 20.
        uint8_t fmt, siz;
        uint32_t bands, bandRows;
    } cases[] = {{0, 2, 2, 8}, {2, 1, 5, 4}};
    for (const auto &c : cases) {
        BackgroundRun run;
        run.renderer.enhancementConfig.framebufferFastPath = 0;
        Background bg;
        bg.imageW = bg.frameW = 64 << 2;
        bg.imageH = bg.frameH = 20 << 2;
        bg.frameX = 40;
        bg.frameY = 8;
        bg.fmt = c.fmt;
        bg.siz = c.siz;
        bg.scaleH = 8 << 2; // tmemH
        const Result result = run.draw(bg, Tolvo::FixedRect(0, 0, 1280, 960), 0, 0x0A);
        ASSERT_EQ(result.rects.size(), c.bands) << int(c.fmt);
        ASSERT_EQ(result.loads.size(), c.bands);
        for (uint32_t i = 0; i < c.bands; i++) {
            const int32_t l = int32_t(i * c.bandRows * 4);
            // Here the lower-right edges are inclusive, hence the - 4. The second band of the
            // first case has l = 32 and runs from (40, 40) to (292, 68), and its load covers 32 to
            // 60.
            EXPECT_EQ(result.rects[i], Tolvo::FixedRect(40, 8 + l, 40 + 256 - 4, 8 + l + int32_t(c.bandRows) * 4 - 4));
            EXPECT_EQ(result.loads[i].ult, l);
            EXPECT_EQ(result.loads[i].lrt, l + int32_t(c.bandRows) * 4 - 4);
        }
    }
}

} // namespace
