// Recording framebuffer pairs into render commands on the recording device, with a raster shader
// cache built from the embedded templates.

#include "framebuffer_renderer_fixture.h"

#include "tolvo/color_conversion.h"
#include "tolvo/raster_programs.h"
#include "tolvo/raster_shader_cache.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace tolvo_test {
namespace {

using Tolvo::DrawCall;
using Tolvo::FixedRect;
using Tolvo::FramebufferRenderer;
using Tolvo::RenderCommand;
using Tolvo::RenderCommandType;

// Game pixels to 10.2 fixed point.
FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

// The cycle type sits in bits 20 and 21 of the high mode word. Draws that leave both bits at 0 are
// ordinary drawn rectangles or triangles.
constexpr uint32_t FillCycle = 3u << 20;
constexpr uint32_t CopyCycle = 2u << 20;

// Tests add a projection, then draws, adjust the result of input and compare the commands that
// record returns. Nothing is drawn: the recording device keeps what it is given, so buffers and
// descriptor writes can be inspected.
class PairRecordingTest : public FramebufferRendererTest {
protected:
    void SetUp() override {
        // The capability is set before the renderer and the shader cache are made from this
        // device.
        device.capabilities.specializedShaders = true;
        makeRenderer(false);
        shaderCache.setup(&device, drenn::RenderShaderFormat::SPIRV, library, {.sampleCount = 1});
        uber = shaderCache.getUberShader();
        // Tests compare pipeline pointers with those of the uber shader, so its pipelines must be
        // finished before the first recording.
        uber->waitForPipelines();
        // Also starts a new frame for the pair records: the next recording takes record 0 again.
        // Tests that record in a loop call it once per case.
        renderer->prepareDummyTargets(&worker, 0, 1.0f, false, {.sampleCount = 1});
        workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        pair().drawArea = pixels(0, 0, 320, 240);
        // The RSP viewport covering the whole 320x240 screen.
        workload.rspViewports.push_back({{160, 120, 1}, 0, {160, 120, 0}, 0});
        // Viewports, origins and clip ratios are parallel lists, with four ratios per viewport, so
        // they grow together. The new entry has index 1, the default transform of projection. An
        // origin of 0x800 means none.
        workload.viewportOrigins.push_back(0x800);
        workload.viewportClipRatios.insert(workload.viewportClipRatios.end(), {1, 1, -1, -1});
    }

    Tolvo::FramebufferPair &pair() { return workload.framebufferPairs[0]; }

    // A projection of the type with its transform, the last in the pair.
    uint32_t projection(uint32_t type, uint32_t transformIndex = 1) { return pair().addProjection(transformIndex, type); }

    // Appends to the pair's last projection, so one must have been added before. The mode words go
    // into both the draw and its shader description, which have to agree. The rectangle starts
    // equal to the scissor. Tests change further fields through the returned reference and finish
    // with it before adding the next draw.
    DrawCall &addDraw(FixedRect scissor = pixels(0, 0, 320, 240), uint32_t otherModeH = 0, uint32_t otherModeL = 0) {
        DrawCall d;
        d.uid = pair().drawCallCount;
        d.triangleCount = 1;
        d.scissor = scissor;
        d.rect = scissor;
        d.otherModeH = otherModeH;
        d.otherModeL = otherModeL;
        d.shaderDesc.otherModeH = otherModeH;
        d.shaderDesc.otherModeL = otherModeL;
        pair().addDrawCall(d);
        // The counts, not the container sizes, tell what is in use. Tests rely on this when they
        // set both counts to 0 to start the pair over.
        Tolvo::Projection &last = pair().projections[pair().projectionCount - 1];
        return last.drawCalls[last.drawCallCount - 1];
    }

    // A widened target: 2 target pixels per game pixel across, 1.5 down.
    Tolvo::FramebufferPairInput input() {
        // The numbers fit together: 320 * 2 = 640 and 240 * 1.5 = 360. The aspects give a squeeze
        // of (4/3) / (16/9) = 0.75, and a test that wants none makes the two aspects equal.
        Tolvo::FramebufferPairInput in;
        in.worker = &worker;
        in.renderFramebuffer = &entry;
        in.workload = &workload;
        in.framebufferWidth = 320;
        in.targetWidth = 640;
        in.targetHeight = 360;
        in.shaderCache = &shaderCache;
        in.resolutionScale[0] = 2.0f;
        in.resolutionScale[1] = 1.5f;
        in.gameAspect = 4.0f / 3.0f;
        in.outputAspect = 16.0f / 9.0f;
        return in;
    }

    std::vector<RenderCommand> record(const Tolvo::FramebufferPairInput &in) {
        // The renderer's command list keeps growing across recordings, so the size beforehand
        // marks where this pair begins. Returning a copy keeps earlier results valid when the list
        // grows again.
        const size_t first = renderer->commands.size();
        renderer->recordFramebufferPair(in);
        return std::vector<RenderCommand>(renderer->commands.begin() + first, renderer->commands.end());
    }

    Tolvo::RasterShaderCache shaderCache{1, 1, Tolvo::embeddedRasterPrograms()};
    // Belongs to the shader cache; the fixture just keeps the pointer for comparisons.
    Tolvo::UberShader *uber = nullptr;
};

// An edge is scaled about an anchor, x' = (x - anchor) * weight + anchor, then by the resolution.
// Without an origin the anchor is the centre, 160 of 320. With one it moves from the centre
// towards the origin by the extension, and the scaled edge is aligned and shifted left by the
// offset.
TEST(ScaleRectangle, EdgesAnchorsAndOrigins) {
    struct Case {
        const char *name;
        FixedRect rect;
        float scale[2];
        // The weight is the horizontal squeeze, 1 for none. The extension runs from 0, anchored at
        // the centre, to 1, anchored at the origin.
        float weight, extension;
        int32_t offset;
        // Origins run from 0 at the left edge to 1024 at the right edge, and 0x800 stands for no
        // origin. An edge without one ignores the offset, which is why the "unit" case stays put
        // despite an offset of 5.
        uint16_t leftOrigin, rightOrigin;
        drenn::RenderRect expected;
    };
    const Case cases[] = {
        {"null", FixedRect(), {2, 2}, 1, 0, 0, 0x800, 0x800, {0, 0, 0, 0}},
        {"unit", pixels(10, 20, 100, 200), {1, 1}, 1, 0, 5, 0x800, 0x800, {10, 20, 100, 200}},
        // Partly covered pixels count: the quarter pixel at 40.25 reaches pixel 41.
        {"ceiling", FixedRect(161, 1, 401, 799), {1, 1}, 1, 0, 0, 0x800, 0x800, {41, 1, 101, 200}},
        {"scaled", pixels(10, 20, 100, 200), {2, 1.5f}, 1, 0, 0, 0x800, 0x800, {20, 30, 200, 300}},
        // Squeezed towards the centre (160): floor on the left, ceiling on the right.
        {"squeezed", pixels(10, 0, 100, 10), {1, 1}, 0.75f, 0, 0, 0x800, 0x800, {47, 0, 115, 10}},
        // Anchored at the left edge, fully extended, then moved left by the offset.
        {"left origin", pixels(10, 0, 100, 10), {1, 1}, 0.75f, 1, 2, 0, 0x800, {5, 0, 115, 10}},
        // Half extended: the anchor lies halfway between the origin and the centre.
        {"half extended", pixels(10, 0, 100, 10), {1, 1}, 0.5f, 0.5f, 0, 0, 0x800, {45, 0, 130, 10}},
        // A right origin of 1024 anchors at the right edge.
        {"right origin", pixels(10, 0, 300, 10), {1, 1}, 0.5f, 1, 0, 0x800, 1024, {85, 0, 310, 10}},
        // Origin edges are aligned down to whole multiples of the rounded vertical scale.
        {"aligned", pixels(10, 0, 101, 10), {2.5f, 3}, 1, 1, 0, 0, 0, {24, 0, 252, 30}},
        // A vertical scale that rounds to 0 aligns to single pixels.
        {"small scale", pixels(10, 0, 100, 10), {1, 0.25f}, 1, 1, 0, 0, 0, {10, 0, 100, 3}},
    };
    for (const Case &c : cases) {
        // The left and right edges are worked out separately, each with its own origin. In "half
        // extended" the left edge uses anchor 80, (10 - 80) * 0.5 + 80 = 45, and the right edge
        // uses 160, (100 - 160) * 0.5 + 160 = 130.
        const drenn::RenderRect r =
            FramebufferRenderer::scaleRectangle(c.rect, c.scale, 320, c.weight, c.extension, c.offset, c.leftOrigin, c.rightOrigin);
        EXPECT_EQ(r, c.expected) << c.name << ": " << r.left << " " << r.top << " " << r.right << " " << r.bottom;
    }
}

// A viewport that spans the full width, is not taller than the screen and has no origin keeps its
// full scale. The others are squeezed by 0.75, and an origin at either edge then moves them by 80
// / 320 = 0.25 of the half width, in proportion to the extension.
TEST_F(PairRecordingTest, ProjectionOriginsAndFullViewportsSetTheScreenTransform) {
    // extra = (2 - 1.5) * 320 / 2 = 80 target pixels; half.x = 320.
    const float inv = 1.0f / 640.0f;
    struct Case {
        const char *name;
        uint16_t origin;
        float extension;
        FixedRect viewportArea;
        float scaleX, offsetFromInv;
    };
    const Case cases[] = {
        {"full, no origin", 0x800, 1.0f, pixels(0, 0, 320, 240), 1.0f, 0.0f},
        {"not the whole width", 0x800, 1.0f, pixels(0, 0, 319, 240), 0.75f, 0.0f},
        {"taller than wide", 0x800, 1.0f, pixels(0, 0, 320, 400), 0.75f, 0.0f},
        {"centre origin", 512, 1.0f, pixels(0, 0, 320, 240), 0.75f, 0.0f},
        {"left origin", 0, 1.0f, pixels(0, 0, 320, 240), 0.75f, -0.25f},
        {"right origin", 1024, 1.0f, pixels(0, 0, 320, 240), 0.75f, 0.25f},
        {"left origin, half extended", 0, 0.5f, pixels(0, 0, 320, 240), 0.75f, -0.125f},
    };
    for (const Case &c : cases) {
        workload.viewportOrigins[1] = c.origin;
        const FixedRect &v = c.viewportArea;
        // The viewport's scale is half its size and its translation is its centre, both in pixels.
        // The area is in quarter pixels, so the divisor is 8: a width of 1280 gives 160.
        workload.rspViewports[1].scale[0] = float(v.lrx - v.ulx) / 8.0f;
        workload.rspViewports[1].scale[1] = float(v.lry - v.uly) / 8.0f;
        workload.rspViewports[1].translate[0] = float(v.lrx + v.ulx) / 8.0f;
        workload.rspViewports[1].translate[1] = float(v.lry + v.uly) / 8.0f;
        pair().projectionCount = 0;
        pair().drawCallCount = 0;
        projection(1);
        // The scissor reaches down to row 400 so that it also covers the tallest viewport in the
        // table.
        addDraw(pixels(0, 0, 320, 400));
        Tolvo::FramebufferPairInput in = input();
        in.extensionWeight = c.extension;
        renderer->prepareDummyTargets(&worker, 0, 1.0f, false, {.sampleCount = 1});
        const std::vector<RenderCommand> commands = record(in);
        ASSERT_EQ(commands.size(), 1u) << c.name;
        const RenderCommand &command = commands[0];
        EXPECT_EQ(command.type, RenderCommandType::Triangles) << c.name;
        EXPECT_FLOAT_EQ(command.screenScale[0], c.scaleX) << c.name;
        EXPECT_FLOAT_EQ(command.screenScale[1], 1.0f) << c.name;
        // The recorded offset includes half a target pixel, which is 1 / 640 in clip units across
        // and 1 / 360 down. It is taken off here so that the table holds just the shift caused by
        // the origin.
        EXPECT_NEAR(command.screenOffset[0] - inv, c.offsetFromInv, 1e-6f) << c.name;
        EXPECT_FLOAT_EQ(command.screenOffset[1], -1.0f / 360.0f) << c.name;
    }
}

TEST_F(PairRecordingTest, ThreeDimensionalScissorsStayInsideTheProjectionBounds) {
    // A viewport over the left half of the screen, no origin: squeezed by 0.75 towards the centre.
    workload.rspViewports[1] = {{80, 120, 1}, 0, {80, 120, 0}, 0};
    projection(1);
    // The scissor alone would be squeezed to 80 to 560 in target pixels. The viewport's right
    // bound at 320 is what cuts it.
    addDraw(pixels(0, 0, 320, 240));
    const std::vector<RenderCommand> commands = record(input());
    ASSERT_EQ(commands.size(), 1u);
    // Bounds: ((0 - 160) * 0.75 + 160) * 2 = 80 to ((160 - 160) * 0.75 + 160) * 2 = 320, rows 0 to 360.
    EXPECT_EQ(commands[0].scissor, (drenn::RenderRect{80, 0, 320, 360}));
}

// Three fills cover three paths: the whole draw area, a part of it, and a part anchored at the
// left edge. The first would leave bars at the sides of the wider target if it were squeezed like
// the others.
TEST_F(PairRecordingTest, FillsClearWithTheConvertedColourAndWholeAreaFillsAreNotSqueezed) {
    projection(3, 0);
    // Both halves of the fill colour are equal here, so one clear per draw is enough and three
    // draws give three commands.
    addDraw(pixels(0, 0, 320, 240), FillCycle).fillColor = 0xF801F801;
    addDraw(pixels(10, 0, 100, 240), FillCycle).fillColor = 0x07C007C0;
    DrawCall &anchored = addDraw(pixels(0, 0, 320, 240), FillCycle);
    anchored.rect = pixels(10, 0, 100, 240);
    anchored.rectLeftOrigin = 0;
    // This draw's highlight colour is used for the clear in place of a fill colour.
    anchored.highlightColor = 0xFF0000FF;
    Tolvo::FramebufferPairInput in = input();
    in.extensionWeight = 1.0f;
    in.horizontalMisalignment = 3.0f;
    const std::vector<RenderCommand> commands = record(in);
    ASSERT_EQ(commands.size(), 3u);
    for (const RenderCommand &command : commands) {
        EXPECT_EQ(command.type, RenderCommandType::Clear);
    }
    // The whole area reaches the edges of the wider target.
    EXPECT_EQ(commands[0].payload.clear.clearRect, (drenn::RenderRect{0, 0, 640, 360}));
    // Others are squeezed by (4/3) / (16/9) = 0.75 around the centre.
    EXPECT_EQ(commands[1].payload.clear.clearRect, (drenn::RenderRect{95, 0, 230, 360}));
    // From the left edge, then aligned and moved left by the misalignment.
    EXPECT_EQ(commands[2].payload.clear.clearRect, (drenn::RenderRect{11, 0, 230, 360}));
    const std::array<float, 4> red = Tolvo::rgba5551ToFloat4(0xF801), green = Tolvo::rgba5551ToFloat4(0x07C0),
                               highlight = Tolvo::rgba8ToFloat4(0xFF0000FF);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(commands[0].payload.clear.clearValue[i], red[i]);
        EXPECT_EQ(commands[1].payload.clear.clearValue[i], green[i]);
        EXPECT_EQ(commands[2].payload.clear.clearValue[i], highlight[i]);
    }
}

// In a 16-bit image one fill word colours two neighbouring columns, the upper half the even one
// and the lower half the odd one. When the halves differ, the area is cleared with the upper
// colour first and the odd columns are then cleared over it, so the order of the two commands
// matters.
TEST_F(PairRecordingTest, SixteenBitFillsWithDifferentHalvesClearTheOddColumnsAgain) {
    projection(3, 0);
    // Columns 11 to 14 of a 16-bit image: the upper half over all of them, the lower half over 11 and 13.
    addDraw(pixels(11, 2, 15, 4), FillCycle).fillColor = 0xF801'07C0;
    Tolvo::FramebufferPairInput in = input();
    // Equal aspects switch the squeeze off, so columns map to exact multiples of 2.
    in.outputAspect = in.gameAspect;
    const std::vector<RenderCommand> commands = record(in);
    ASSERT_EQ(commands.size(), 2u);
    // The one draw yields two commands, and the render indices grow with them so that both lists
    // keep the same length.
    ASSERT_EQ(renderer->renderIndices.size(), 2u);
    EXPECT_EQ(commands[0].payload.clear.clearRect, (drenn::RenderRect{22, 3, 30, 6}));
    // A count of 0 means that the clear covers its clearRect; the second command lists its columns
    // in the shared clearRects instead.
    EXPECT_EQ(commands[0].clearRectCount, 0u);
    const std::array<float, 4> upper = Tolvo::rgba5551ToFloat4(0xF801), lower = Tolvo::rgba5551ToFloat4(0x07C0);
    EXPECT_TRUE(std::equal(upper.begin(), upper.end(), commands[0].payload.clear.clearValue));
    EXPECT_TRUE(std::equal(lower.begin(), lower.end(), commands[1].payload.clear.clearValue));
    ASSERT_EQ(commands[1].clearRectCount, 2u);
    const drenn::RenderRect *odd = &renderer->clearRects[commands[1].clearRectStart];
    // Columns 11 and 13 at a scale of 2 are 22 to 24 and 26 to 28; rows 2 to 4 at 1.5 are 3 to 6.
    EXPECT_EQ(odd[0], (drenn::RenderRect{22, 3, 24, 6}));
    EXPECT_EQ(odd[1], (drenn::RenderRect{26, 3, 28, 6}));
}

// In fill and copy mode the scissor's right column is still drawn, so the right edge is (40 + 1) *
// 2 = 82. In the other modes it is exclusive and gives 40 * 2 = 80. The bottom edge is 30 * 1.5 =
// 45 in all three draws.
TEST_F(PairRecordingTest, FillAndCopyKeepTheScissorsRightColumnAndOtherModesDoNot) {
    projection(3, 0);
    const FixedRect scissor = pixels(10, 10, 40, 30);
    addDraw(scissor, FillCycle).fillColor = 0xF801F801;
    // The rectangle is made larger than the scissor on every side, so the clear shows the
    // scissor's edges and not its own.
    pair().projections[0].drawCalls[0].rect = pixels(0, 0, 100, 100);
    addDraw(scissor, CopyCycle);
    addDraw(scissor, 0);
    Tolvo::FramebufferPairInput in = input();
    in.outputAspect = in.gameAspect;
    const std::vector<RenderCommand> commands = record(in);
    ASSERT_EQ(commands.size(), 3u);
    // Whole scissor columns 10 to 40 and rows 10 to 29, at 2 x 1.5.
    EXPECT_EQ(commands[0].payload.clear.clearRect, (drenn::RenderRect{20, 15, 82, 45}));
    EXPECT_EQ(commands[1].scissor, (drenn::RenderRect{20, 15, 82, 45}));
    EXPECT_EQ(commands[2].scissor, (drenn::RenderRect{20, 15, 80, 45}));
}

// With a colour size of 3 the fill word is read as one 8-bit-per-channel colour. Without a colour
// target the clear goes to depth instead, and the low 16 bits of the word give the value.
TEST_F(PairRecordingTest, FillColoursFollowTheImageSizeAndDepthOnlyPairsClearDepth) {
    pair().colorSiz = 3;
    projection(3, 0);
    addDraw(pixels(0, 0, 320, 240), FillCycle).fillColor = 0x11223344;
    std::vector<RenderCommand> commands = record(input());
    const std::array<float, 4> rgba8 = Tolvo::rgba8ToFloat4(0x11223344);
    EXPECT_TRUE(std::equal(rgba8.begin(), rgba8.end(), commands[0].payload.clear.clearValue));
    entry.colorTarget = nullptr;
    pair().projections[0].drawCalls[0].fillColor = 0xABCD8FFC;
    commands = record(input());
    EXPECT_EQ(commands[0].payload.clear.clearValue[0], Tolvo::depth16ToFloat(0x8FFC));
}

// With a left origin the edge is aligned to the vertical scale of 2, and in mode 0 it also moves
// left by the misalignment: 25 becomes 24, then 21. Mode 1 stops at 24. Without an origin the edge
// stays at 25 in both modes tried.
TEST_F(PairRecordingTest, RectangleOriginsAlignAndExtendedOnesMoveByTheMisalignment) {
    struct Case {
        uint8_t rectMode;
        uint16_t leftOrigin;
        float expectedLeft;
    };
    // S = (2.5, 2), W = 320, t = 1, no squeeze: the left edge at 10 becomes 25, aligned down to 24.
    const Case cases[] = {{0, 0, 21.0f}, {1, 0, 24.0f}, {0, 0x800, 25.0f}, {2, 0x800, 25.0f}};
    for (const Case &c : cases) {
        pair().projectionCount = 0;
        pair().drawCallCount = 0;
        projection(3, 0);
        DrawCall &d = addDraw(pixels(10, 0, 100, 240));
        d.rect = pixels(10, 20, 100, 120);
        d.rectMode = c.rectMode;
        d.rectLeftOrigin = c.leftOrigin;
        Tolvo::FramebufferPairInput in = input();
        in.resolutionScale[0] = 2.5f;
        in.resolutionScale[1] = 2.0f;
        // The target follows the new scale, 320 * 2.5 = 800 and 240 * 2 = 480.
        in.targetWidth = 800;
        in.targetHeight = 480;
        in.gameAspect = in.outputAspect = 1.0f;
        in.extensionWeight = 1.0f;
        in.horizontalMisalignment = 3.0f;
        renderer->prepareDummyTargets(&worker, 0, 1.0f, false, {.sampleCount = 1});
        const std::vector<RenderCommand> commands = record(in);
        ASSERT_EQ(commands.size(), 1u);
        const RenderCommand &command = commands[0];
        EXPECT_EQ(command.type, RenderCommandType::Rectangles);
        // The right edge has no origin: ((100 - 160) + 160) * 2.5 = 250.
        const float width = 250.0f - c.expectedLeft, height = 200.0f;
        // A rectangle's scale is its share of the target's size. The offset is its centre in clip
        // units, with y pointing up, plus half a target pixel. For a left edge of 21 the width is
        // 229 and the centre 135.5, so the offset is -0.66125 + 0.00125 = -0.66.
        EXPECT_FLOAT_EQ(command.screenScale[0], width / 800.0f) << int(c.rectMode) << " " << c.leftOrigin;
        EXPECT_FLOAT_EQ(command.screenScale[1], height / 480.0f);
        const float cx = c.expectedLeft + width / 2, cy = 40.0f + height / 2;
        EXPECT_FLOAT_EQ(command.screenOffset[0], (cx - 400.0f) / 400.0f + 1.0f / 800.0f);
        EXPECT_FLOAT_EQ(command.screenOffset[1], (240.0f - cy) / 240.0f - 1.0f / 480.0f);
    }
}

// The three draws are noise dither, noise dither with depth update, and another dither mode. Just
// the first qualifies for the noise pass.
TEST_F(PairRecordingTest, PostBlendNoiseMarksNoiseDitheredRectanglesWithoutDepth) {
    projection(3, 0);
    addDraw(pixels(0, 0, 10, 10), 0x80);
    addDraw(pixels(0, 0, 10, 10), 0x80, 0x20);
    addDraw(pixels(0, 0, 10, 10), 0x40);
    Tolvo::FramebufferPairInput in = input();
    in.postBlendNoise = 1;
    in.postBlendNoiseNegative = 1;
    const std::vector<RenderCommand> commands = record(in);
    // Flag 2 marks a draw for the noise pass and flag 4 repeats the negative setting, which
    // applies to the three draws alike. With the noise switched off below, neither is set even
    // though the negative setting stays on.
    EXPECT_EQ(commands[0].flags, 6);
    EXPECT_EQ(commands[1].flags, 4);
    EXPECT_EQ(commands[2].flags, 4);
    in.postBlendNoise = 0;
    for (const RenderCommand &command : record(in)) {
        EXPECT_EQ(command.flags, 0);
    }
}

// The first draw's description is in the shader cache and gets its own pipeline; the rest fall
// back to the uber shader. With ubershadersOnly set, the cached pipeline is passed over as well.
TEST_F(PairRecordingTest, PipelinesComeFromTheCacheUnlessUbershadersOnly) {
    projection(3, 0);
    // Depth compare and update, copy mode, decal and coverage wrap select the uber pipelines.
    struct Case {
        uint32_t otherModeH, otherModeL;
        // The expected uber variant. Copy mode and decal (0xC00) turn both depth compare (0x10)
        // and depth update (0x20) off, while coverage wrap (0x100) is passed on in copy mode too.
        bool zCompare, zUpdate, coverageWrap;
    };
    const Case cases[] = {
        {0, 0x10 | 0x20, true, true, false},
        {CopyCycle, 0x10 | 0x20 | 0x100, false, false, true},
        {0, 0x10 | 0xC00, false, false, false},
        {0, 0x20 | 0x100, false, true, true},
        {0, 0x10 | 0x20 | 0xC00, false, false, false},
    };
    for (const Case &c : cases) {
        addDraw(pixels(0, 0, 10, 10), c.otherModeH, c.otherModeL);
    }
    // The first description is built by the cache.
    const Tolvo::ShaderDescription built = pair().projections[0].drawCalls[0].shaderDesc;
    shaderCache.submit(built);
    // The cache builds in the background, so the test polls, for at most 3000 * 10 ms = 30 s. The
    // assertion after the loop turns a timeout into a failure before the pointer is used.
    for (int i = 0; i < 3000 && shaderCache.find(built) == nullptr; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(shaderCache.find(built), nullptr);
    Tolvo::FramebufferPairInput in = input();
    std::vector<RenderCommand> commands = record(in);
    EXPECT_EQ(commands[0].payload.draw.pipeline, shaderCache.find(built)->getPipeline());
    for (size_t i = 1; i < std::size(cases); i++) {
        EXPECT_EQ(commands[i].payload.draw.pipeline, uber->getPipeline(cases[i].zCompare, cases[i].zUpdate, cases[i].coverageWrap)) << i;
    }
    in.ubershadersOnly = 1;
    commands = record(in);
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(commands[i].payload.draw.pipeline, uber->getPipeline(cases[i].zCompare, cases[i].zUpdate, cases[i].coverageWrap)) << i;
        // The draw still carries its own description, since the uber pipeline is shared by draws
        // with different modes.
        EXPECT_EQ(commands[i].payload.draw.shaderDesc, pair().projections[0].drawCalls[i].shaderDesc);
    }
    EXPECT_EQ(renderer->rasterPipelineLayout, uber->getPipelineLayout());
    EXPECT_EQ(renderer->postBlendNoisePipelines[2], uber->getPostBlendDitherNoiseSubNegativePipeline());
}

// The limit counts draws over the whole pair: 5 takes the four of the first projection and one of
// the second. The two projections have different command types but still end up in a single run.
TEST_F(PairRecordingTest, DrawLimitCutsTheRunAcrossProjections) {
    projection(3, 0);
    for (int i = 0; i < 4; i++) {
        addDraw().faceIndicesStart = 100 + i;
    }
    projection(4, 0);
    for (int i = 0; i < 4; i++) {
        addDraw().rectIndexStart = 30 + 3 * i;
    }
    Tolvo::FramebufferPairInput in = input();
    in.drawLimit = 5;
    const std::vector<RenderCommand> commands = record(in);
    ASSERT_EQ(commands.size(), 5u);
    ASSERT_EQ(renderer->renderIndices.size(), 5u);
    // Render indices keep each draw's own start, 100 + 3 here, while the instance index runs on
    // across projections.
    EXPECT_EQ(renderer->renderIndices[3].faceIndicesStart, 103u);
    EXPECT_EQ(renderer->renderIndices[4].instanceIndex, 4u);
    EXPECT_EQ(commands[4].type, RenderCommandType::RawTriangles);
    EXPECT_EQ(commands[4].firstIndex, 30u);
    const Tolvo::FramebufferPairRecord &record = renderer->pairRecords[0];
    ASSERT_EQ(record.commandRuns.size(), 1u);
    EXPECT_EQ(record.commandRuns[0], (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    // A limit of 0 records nothing, and no run.
    in.drawLimit = 0;
    // The local variable named record hides the method, hence this->. No new frame was started in
    // between, so this recording uses the second pair record.
    EXPECT_TRUE(this->record(in).empty());
    EXPECT_TRUE(renderer->pairRecords[1].commandRuns.empty());
}

// Squeezing needs a draw area shaped like the game's screen: |width / height / gameAspect - 1|
// must be below 0.1. 10999 / 10000 gives 0.0999 and is squeezed, while 11 / 10 is not. An area of
// height 0 also keeps its full width.
TEST_F(PairRecordingTest, TheAspectTestIsStrict) {
    struct Case {
        int32_t areaWidth, areaHeight;
        float gameAspect;
        bool squeezed;
    };
    // |11 / 10 / 1 - 1| comes out as 0.1 and keeps the full width.
    const Case cases[] = {{320, 240, 4.0f / 3.0f, true}, {11, 10, 1.0f, false}, {10999, 10000, 1.0f, true}, {9, 10, 1.0f, false},
                          {320, 240, 1.0f, false}, {320, 0, 1.0f, false}};
    for (const Case &c : cases) {
        pair().drawArea = pixels(0, 0, c.areaWidth, c.areaHeight);
        pair().projectionCount = 0;
        pair().drawCallCount = 0;
        projection(4, 0);
        addDraw(pixels(10, 0, 100, 10));
        Tolvo::FramebufferPairInput in = input();
        in.gameAspect = c.gameAspect;
        // The output is made 4/3 wider than the game in each case, so the squeeze factor is 0.75
        // wherever it applies.
        in.outputAspect = c.gameAspect * 4.0f / 3.0f;
        renderer->prepareDummyTargets(&worker, 0, 1.0f, false, {.sampleCount = 1});
        const std::vector<RenderCommand> commands = record(in);
        ASSERT_EQ(commands.size(), 1u);
        // Squeezed by 0.75 around the centre, or the scissor as it is.
        const int32_t left = c.squeezed ? 95 : 20;
        EXPECT_EQ(commands[0].scissor.left, left) << c.areaWidth << "x" << c.areaHeight;
    }
}

// A draw of extended type 1 opens a block and one of type 2 closes it. Draws in between read their
// indices from the buffer that the vertex test writes, so their first index counts from the start
// of the block's output. The draw after the block goes back to its own face indices.
TEST_F(PairRecordingTest, VertexTestBlocksCollectTheirDrawsIndices) {
    projection(1);
    DrawCall &begin = addDraw();
    begin.extendedType = 1;
    // The vertex that the block's depth test looks at.
    begin.extendedValue = 17;
    begin.faceIndicesStart = 40;
    addDraw().triangleCount = 2;
    addDraw().triangleCount = 3;
    addDraw().extendedType = 2;
    DrawCall &after = addDraw();
    after.faceIndicesStart = 90;
    after.triangleCount = 4;
    const std::vector<RenderCommand> commands = record(input());
    ASSERT_EQ(commands.size(), 5u);
    const std::vector<RenderCommandType> types = {RenderCommandType::VertexTestZ, RenderCommandType::Triangles, RenderCommandType::Triangles,
                                                  RenderCommandType::None, RenderCommandType::Triangles};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(commands[i].type, types[i]) << i;
    }
    const Tolvo::RSPVertexTestZCB &test = commands[0].payload.testZ;
    EXPECT_EQ(test.vertexIndex, 17u);
    // The opening draw's own triangle holds indices 40 to 42, so the block's source starts at 43.
    // Its draws have 2 and 3 triangles, which makes (2 + 3) * 3 = 15 indices.
    EXPECT_EQ(test.srcIndexStart, 43u);
    EXPECT_EQ(test.dstIndexStart, 0u);
    EXPECT_EQ(test.indexCount, 15u);
    EXPECT_EQ(test.resolutionScale[1], 1.5f);
    EXPECT_EQ(commands[1].firstIndex, 0u);
    EXPECT_EQ(commands[1].flags, 1);
    // The first draw of the block wrote 2 * 3 = 6 indices, so the second starts at 6. Flag 1 marks
    // draws that read the tested indices.
    EXPECT_EQ(commands[2].firstIndex, 6u);
    EXPECT_EQ(commands[2].flags, 1);
    EXPECT_EQ(commands[4].firstIndex, 90u);
    EXPECT_EQ(commands[4].flags, 0);
    EXPECT_EQ(commands[4].triangleCount, 4u);
}

TEST_F(PairRecordingTest, GeometryViewsReadTheWorkloadsVertexAndIndexBuffers) {
    projection(4, 0);
    addDraw();
    // Six rectangle vertices with 4, 2 and 4 floats give views of 96, 48 and 96 bytes. Five world
    // indices stand for five triangle vertices, giving 80, 40 and 80, and nine face indices take
    // 36.
    workload.rectPositions.assign(6 * 4, 0.0f);
    workload.rectTexcoords.assign(6 * 2, 0.0f);
    workload.rectColors.assign(6 * 4, 0.0f);
    workload.srcWorldIndices.assign(5, 0);
    workload.srcFaceIndices.assign(9, 0);
    // The draw ranges are worked out from the list sizes before the upload uses them, and the
    // upload is waited for before its buffers are read.
    workload.computeDrawRangeEnds();
    workload.uploadDrawData(&worker, renderer->uploader.get());
    renderer->uploader->wait();
    workload.ensureOutputBuffers(&device);
    // The views are filled in while recording, so this comes after the buffers exist and before
    // the table below is built.
    record(input());
    const auto &buffers = workload.drawDataBuffers;
    struct View {
        const drenn::RenderVertexBufferView &view;
        const drenn::RenderBuffer *buffer;
        uint32_t size;
    };
    const View views[] = {
        {renderer->rectangleVertexViews[0], buffers[Tolvo::Workload::RectPositionsBuffer].buffer.get(), 96},
        {renderer->rectangleVertexViews[1], buffers[Tolvo::Workload::RectTexcoordsBuffer].buffer.get(), 48},
        {renderer->rectangleVertexViews[2], buffers[Tolvo::Workload::RectColorsBuffer].buffer.get(), 96},
        {renderer->triangleVertexViews[0], workload.dstPosBuffer.buffer.get(), 80},
        {renderer->triangleVertexViews[1], workload.dstTcBuffer.buffer.get(), 40},
        {renderer->triangleVertexViews[2], workload.dstColBuffer.buffer.get(), 80},
    };
    for (const View &v : views) {
        // Without this check, a view and a buffer that are both null would compare equal and pass.
        EXPECT_NE(v.buffer, nullptr);
        EXPECT_EQ(v.view.buffer.ref, v.buffer);
        EXPECT_EQ(v.view.size, v.size);
    }
    EXPECT_EQ(renderer->triangleIndexView.buffer.ref, buffers[Tolvo::Workload::SrcFaceIndices].buffer.get());
    EXPECT_EQ(renderer->triangleIndexView.size, 36u);
    EXPECT_EQ(renderer->triangleIndexView.format, drenn::RenderFormat::R32_UINT);
    EXPECT_EQ(renderer->testZIndexView.buffer.ref, workload.testZIndexBuffer.buffer.get());
    EXPECT_EQ(renderer->inputSlots[1].stride, 8u);
}

TEST_F(PairRecordingTest, PairRecordsHoldTheParametersAndTheirTwoDepthBindings) {
    projection(3, 0);
    addDraw();
    Tolvo::FramebufferPairInput in = input();
    in.horizontalMisalignment = 2.0f;
    record(in);
    // Counted after the first recording, so that the second can show that it creates no further
    // buffers or descriptor sets.
    const size_t buffers = device.buffers.size(), sets = device.descriptorSets.size();
    ASSERT_EQ(renderer->pairRecords.size(), 1u);
    const Tolvo::FramebufferPairRecord &record = renderer->pairRecords[0];
    EXPECT_EQ(record.viewport, (drenn::RenderViewport{0, 0, 640, 360, 0, 1}));
    EXPECT_EQ(record.renderFramebuffer, &entry);
    Tolvo::FramebufferParams params;
    std::memcpy(&params, static_cast<test_support::RecordingBuffer *>(record.paramsBuffer.get())->bytes.data(), sizeof(params));
    EXPECT_EQ(params.resolution[0], 320.0f);
    EXPECT_EQ(params.resolution[1], 240.0f);
    EXPECT_EQ(params.resolutionScale[0], 2.0f);
    EXPECT_EQ(params.horizontalMisalignment, 2.0f);
    using Write = test_support::RecordedDescriptorWrite;
    // A record keeps two sets that differ in the background depth: one reads the pair's depth
    // target, the other the depth dummy.
    const Tolvo::RasterParamsDescriptorSet &withDepth = *record.paramsSet, &noDepth = *record.paramsSetNoDepth;
    EXPECT_EQ(recorded(withDepth).last(withDepth.gBackgroundDepth, Write::Texture)->object, depthTarget.texture.get());
    EXPECT_EQ(recorded(noDepth).last(noDepth.gBackgroundDepth, Write::Texture)->object, renderer->depthDummy.get());
    EXPECT_EQ(recorded(noDepth).last(noDepth.gBackgroundDepth, Write::Texture)->layout, drenn::RenderTextureLayout::DEPTH_READ);
    EXPECT_EQ(recorded(withDepth).last(withDepth.texture1, Write::Texture)->object, colorTarget.texture.get());
    // The parameters are five 4-byte floats: two for the resolution, two for the scale and one for
    // the misalignment.
    EXPECT_EQ(recorded(noDepth).last(noDepth.FbParams, Write::Buffer)->bufferSize, 20u);

    // The next frame reuses the record; without a colour target the colour dummy is read.
    renderer->prepareDummyTargets(&worker, 0, 1.0f, false, {.sampleCount = 1});
    entry.colorTarget = nullptr;
    this->record(in);
    EXPECT_EQ(device.buffers.size(), buffers);
    EXPECT_EQ(device.descriptorSets.size(), sets);
    // The reference still points at the first frame's set, because the record was reused and its
    // set was written again.
    EXPECT_EQ(recorded(withDepth).last(withDepth.texture1, Write::Texture)->object, renderer->colorDummy.get());
    // One run, not two: the previous frame's run was dropped when the record was taken again.
    EXPECT_EQ(renderer->pairRecords[0].commandRuns.size(), 1u);
}

} // namespace
} // namespace tolvo_test
