/*
 * Turns the draw calls of one framebuffer pair into a list of render commands with their index
 * records, clear rectangles, scissors and screen transforms. recordFramebufferPair takes a
 * reusable record, fills its parameters and descriptor sets, and then walks the projections and
 * their draw calls. A PairRecording carries the state between calls: the constants of the pair,
 * the current projection's transform, an open vertex-test block and the run of command indices.
 * Placement on a target wider than the game's picture is worked out from origins, a squeeze weight
 * and the extension weight, once per projection and again for rectangles and scissors.
 */
#include "tolvo/framebuffer_renderer.h"

#include "tolvo/color_conversion.h"
#include "tolvo/raster_shader.h"
#include "tolvo/raster_shader_cache.h"
#include "tolvo/render_target_manager.h"
#include "tolvo/render_worker.h"
#include "tolvo/uber_shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tolvo {

using namespace drenn;

namespace {

// Where an edge with the origin lies: origins below 0x800 place it at origin / 1024 of the width,
// moved towards the centre as the extension weight falls; 0x800 and above mean the centre.
float originAnchor(uint16_t origin, uint32_t width, float t) {
    if (origin >= 0x800) {
        return float(width) * 0.5f;
    }
    // The product is divided as an integer. For a width of 320, origin 1024 gives 320 at full
    // weight, 240 at a weight of 0.5 and the centre, 160, at 0.
    return float((width * origin) / 1024) * t + float(width / 2) * (1.0f - t);
}

// The uber-shader pipeline of a draw state, with the depth and coverage state a specialised
// pipeline of it would have.
const RenderPipeline *uberPipeline(const UberShader *uber, const ShaderDescription &desc) {
    RasterPipelineCreation creation;
    RasterShader::describePipeline(desc, creation);
    return uber->getPipeline(creation.zCompare, creation.zUpdate, creation.coverageWrap);
}

bool isFillCycle(uint32_t otherModeH) {
    // Bits 20 and 21 select the cycle mode, where 3 is fill and 2 is copy.
    return ((otherModeH >> 20) & 3) == 3;
}

bool isCopyCycle(uint32_t otherModeH) {
    return ((otherModeH >> 20) & 3) == 2;
}

// Fill and copy mode write the scissor's right column and stop above its bottom row; the other
// modes stop before both.
FixedRect modeScissor(const FixedRect &scissor, uint32_t otherModeH) {
    if (scissor.isNull() || !(isFillCycle(otherModeH) || isCopyCycle(otherModeH))) {
        return scissor;
    }
    // Coordinates have 4 units to a pixel. An lrx of 1276, the start of column 319, becomes 1279
    // and so takes in that column; an lry of 956, the start of row 239, becomes 955, which lies in
    // row 238.
    return FixedRect(scissor.ulx, scissor.uly, scissor.lrx | 3, scissor.lry - 1);
}

// Rectangles that do not overlap give a result whose left is not below its right, or whose top is
// not below its bottom. Callers have to test it with isEmpty before using it.
RenderRect intersect(const RenderRect &a, const RenderRect &b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool isEmpty(const RenderRect &r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// The transform a projection gives its draws.
struct ProjectionTransform {
    float weight = 1.0f;
    float screenScale[2] = {1.0f, 1.0f};
    float screenOffset[2] = {};
    // Scissor bounds of 3D projections, in target pixels.
    int32_t lower[2] = {};
    // Both bounds stay 0 for other projections, and recordDraw applies them to 3D ones only.
    int32_t upper[2] = {};
};

// Sizes and factors every command of a pair uses: S the resolution scale, W the game width, t
// the extension weight; inv one target pixel in clip units, half the target's half size, extra
// the horizontal room a wider target adds on each side.
struct PairConstants {
    // Points into the pair's input, which must outlive this struct.
    const float *S = nullptr;
    uint32_t W = 0;
    float t = 0.0f;
    float inv[2] = {};
    float half[2] = {};
    float extra = 0.0f;
    float stretch3D = 1.0f;
    float squeeze = 1.0f;
};

// How a draw's scissor is placed: the horizontal weight towards its origins and the offset of an
// edge placed by an origin.
struct ScissorPlacement {
    float weight = 1.0f;
    int32_t offset = 0;
};

// The resolution is given in game pixels: a target 1280 wide at a scale of 4 yields 320. The
// record's buffer is in upload memory, so the values are written straight through the mapping.
void writeFramebufferParams(FramebufferPairRecord &record, const FramebufferPairInput &input) {
    const float *S = input.resolutionScale;
    FramebufferParams params;
    params.resolution[0] = float(input.targetWidth) / S[0];
    params.resolution[1] = float(input.targetHeight) / S[1];
    params.resolutionScale[0] = S[0];
    params.resolutionScale[1] = S[1];
    params.horizontalMisalignment = input.horizontalMisalignment;
    void *mapped = record.paramsBuffer->map(0, nullptr);
    std::memcpy(mapped, &params, sizeof(params));
    record.paramsBuffer->unmap(0, nullptr);
}

// Records are reused, so the runs of their previous use are dropped before new ones are added.
void restartRuns(FramebufferPairRecord &record, RenderFramebufferEntry &entry) {
    record.commandRuns.clear();
    record.runOrder.clear();
    record.renderFramebuffer = &entry;
}

// Also sets the record's viewport to the span of the game width.
PairConstants pairConstants(const FramebufferPairInput &input, const FramebufferPair &pair, FramebufferPairRecord &record) {
    PairConstants k;
    k.S = input.resolutionScale;
    k.W = input.framebufferWidth;
    k.t = input.extensionWeight;
    const float sw = k.S[0] * float(k.W);
    const float H = float(input.targetHeight);
    record.viewport = {0.0f, 0.0f, sw, H, 0.0f, 1.0f};
    // Clip space is 2 units wide, so 1 / sw shifts a draw by half a target pixel. The vertical
    // value is negative because clip space points up while pixel rows run down.
    k.inv[0] = 1.0f / sw;
    k.inv[1] = -1.0f / H;
    k.half[0] = sw / 2.0f;
    k.half[1] = H / 2.0f;
    // With W at 320 and scales of 4 by 3 the target is 1280 wide and the game's picture in
    // proportion is 960, so extra is 640 - 480 = 160 and stretch3D is 960 / 1280 = 0.75.
    k.extra = 0.5f * k.S[0] * float(k.W) - 0.5f * k.S[1] * float(k.W);
    k.stretch3D = (k.S[1] * float(k.W)) / sw;
    const float areaW = float(pair.drawArea.width(false, true));
    const float areaH = float(pair.drawArea.height(false, true));
    // The squeeze applies only if the draw area has about the game's proportions, within a tenth.
    // A 320 by 240 area at 4:3 on a 16:9 output gives 0.75, while 320 by 120 is twice as wide as
    // expected and keeps 1. An area of height 0 fails the comparison and also keeps 1.
    k.squeeze = std::fabs(areaW / areaH / input.gameAspect - 1.0f) < 0.1f ? input.gameAspect / input.outputAspect : 1.0f;
    return k;
}

// A 3D projection keeps the game's proportions unless its viewport spans the whole draw area
// wider than high; its draws' scissors stay within the viewport. Other projections squeeze.
ProjectionTransform projectionTransform(const PairConstants &k, const Workload &workload, const FramebufferPair &pair,
                                        const Projection &projection) {
    ProjectionTransform transform;
    if (!projection.is3D()) {
        transform.weight = k.squeeze;
        transform.screenOffset[0] = k.inv[0];
        transform.screenOffset[1] = k.inv[1];
        return transform;
    }
    const float *S = k.S;
    const RSPViewport &v = workload.rspViewports[projection.transformIndex];
    const int16_t *c = &workload.viewportClipRatios[4 * projection.transformIndex];
    const uint16_t o = workload.viewportOrigins[projection.transformIndex];
    // The viewport's edges come from its centre, its half size and the clip ratios, in quarter
    // pixels. With a translate and scale of 160 and ratios of 1 and -1 they are 0 and 1280, that
    // is 0 to 320 pixels.
    const int32_t x0 = int32_t(lroundf((v.translate[0] - float(c[0]) * v.scale[0]) * 4.0f));
    const int32_t y0 = int32_t(lroundf((v.translate[1] - float(c[1]) * v.scale[1]) * 4.0f));
    const int32_t x1 = int32_t(lroundf((v.translate[0] - float(c[2]) * v.scale[0]) * 4.0f));
    const int32_t y1 = int32_t(lroundf((v.translate[1] - float(c[3]) * v.scale[1]) * 4.0f));
    // The signs of the ratios or the scale can swap the two edges, so they are sorted here.
    const FixedRect vp(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    const FixedRect clip = projection.scissorArea.intersection(vp);
    const bool full = !clip.isEmpty() && clip.ulx <= pair.drawArea.ulx && clip.lrx >= pair.drawArea.lrx;
    float scaleX, offsetX = k.inv[0];
    if (!clip.isEmpty() && o == 0x800 && full && clip.width(true, true) > clip.height(true, true)) {
        transform.weight = 1.0f;
        scaleX = 1.0f;
    }
    else {
        transform.weight = k.squeeze;
        scaleX = k.stretch3D;
        if (o < 0x800) {
            // Moves the picture towards its origin by up to extra pixels. At full extension weight
            // origin 0 moves it left by extra, 512 leaves it in the middle and 1024 moves it right
            // by extra; at a weight of 0 it stays in the middle for any origin.
            offsetX = (float(o) * k.extra * (1.0f / 512.0f) * k.t + k.extra * (1.0f - k.t) - k.extra) / k.half[0] + k.inv[0];
        }
    }
    const float a = originAnchor(o, k.W, k.t);
    // Distances from the anchor shrink by the weight before scaling. A left edge at 0 with the
    // anchor at 160 and a weight of 0.75 lands on 40, which is 160 target pixels at a scale of 4.
    float L = roundf(((float(vp.left(true)) - a) * transform.weight + a) * S[0]);
    float Rt = roundf(((float(vp.right(true)) - a) * transform.weight + a) * S[0]);
    // Edges tied to an origin are cut back to a multiple of the vertical scale: 161 at a scale of
    // 3 becomes 159.
    if (o < 0x800) {
        L = L - fmodf(L, S[1]);
        Rt = Rt - fmodf(Rt, S[1]);
    }
    const float T = roundf(float(vp.top(true)) * S[1]);
    const float B = roundf(float(vp.bottom(true)) * S[1]);
    // Rounded outwards, so a partly covered pixel stays inside the bounds.
    transform.lower[0] = int32_t(floorf(L));
    transform.lower[1] = int32_t(floorf(T));
    transform.upper[0] = int32_t(ceilf(L + (Rt - L)));
    transform.upper[1] = int32_t(ceilf(T + (B - T)));
    transform.screenScale[0] = scaleX;
    transform.screenScale[1] = 1.0f;
    transform.screenOffset[0] = offsetX;
    transform.screenOffset[1] = k.inv[1];
    return transform;
}

// A rectangle's own screen transform (and post-blend noise flags) from its edges and origins.
ScissorPlacement applyRectangleRule(const FramebufferPairInput &input, const Workload &workload, const FramebufferPair &pair,
                                    const PairConstants &k, const RenderViewport &viewport, const DrawCall &call,
                                    RenderCommand &command) {
    const float *S = k.S;
    bool tileCopy = false;
    // The second test stops the loop at the end of the tile list if a call's range reaches past
    // it.
    for (uint32_t i = 0; i < call.rdpTileCount && call.rdpTileIndex + i < workload.drawCallTiles.size(); i++) {
        tileCopy |= workload.drawCallTiles[call.rdpTileIndex + i].usesTileCopy != 0;
    }
    const bool full = call.rectLeftOrigin == 0x800 && call.rectRightOrigin == 0x800 && call.rect.ulx <= pair.drawArea.ulx &&
                      call.rect.lrx >= pair.drawArea.lrx;
    // Mode 2 squeezes any rectangle and mode 1 none. In other modes it depends on the rectangle:
    // one that spans the draw area or samples a tile copy keeps its full width, and the rest are
    // squeezed.
    const bool extend = (tileCopy || full) ? call.rectMode == 2 : call.rectMode != 1;
    const float w = extend ? input.horizontalMisalignment : 0.0f;
    const float weight = extend ? k.squeeze : 1.0f;
    const float aL = originAnchor(call.rectLeftOrigin, k.W, k.t);
    const float aR = originAnchor(call.rectRightOrigin, k.W, k.t);
    // Each edge is scaled about its own anchor, so a rectangle whose edges have different origins
    // widens with the target.
    float xL = roundf(((float(call.rect.left(true)) - aL) * weight + aL) * S[0]);
    float xR = roundf(((float(call.rect.right(true)) - aR) * weight + aR) * S[0]);
    if (call.rectLeftOrigin < 0x800) {
        xL = xL - fmodf(xL, S[1]) - w;
    }
    if (call.rectRightOrigin < 0x800) {
        xR = xR - fmodf(xR, S[1]) - w;
    }
    const float yT = roundf(float(call.rect.top(true)) * S[1]);
    const float yB = roundf(float(call.rect.bottom(true)) * S[1]);
    // The rectangle's size and centre are expressed relative to the viewport. Edges at 160 and 800
    // in a viewport 1280 wide give a scale of 0.5 and a centre of 480, so the offset is (480 -
    // 640) / 640 = -0.25 plus the half pixel. Vertically the subtraction is turned round because
    // clip space points up.
    command.screenScale[0] = (xR - xL) / viewport.width;
    command.screenScale[1] = (yB - yT) / viewport.height;
    const float cx = xL + (xR - xL) * 0.5f, cy = yT + (yB - yT) * 0.5f;
    command.screenOffset[0] = (cx - k.half[0]) / k.half[0] + k.inv[0];
    command.screenOffset[1] = (k.half[1] - cy) / k.half[1] + k.inv[1];
    if (input.postBlendNoise == 1) {
        const uint32_t omL = call.shaderDesc.otherModeL, omH = call.shaderDesc.otherModeH;
        const bool noise = (omH & 0xC0) == 0x80 && (omL & 0x30) == 0;
        // These bits are added to the flags, since bit 0 already says whether the draw belongs to
        // a vertex-test block.
        command.flags |= uint8_t(noise) << 1;
        command.flags |= uint8_t(input.postBlendNoiseNegative != 0) << 2;
    }
    return {weight, int32_t(w)};
}

void finishRun(FramebufferPairRecord &record, std::vector<uint32_t> &run) {
    if (!run.empty()) {
        // The index is taken before the run is appended, so it is the position the run is about to
        // get. An empty run leaves no entry.
        record.runOrder.push_back({uint32_t(record.commandRuns.size()), false});
        record.commandRuns.push_back(std::move(run));
    }
}

} // namespace

// What the recording of one pair carries from draw call to draw call.
struct FramebufferRenderer::PairRecording {
    // Members are initialised in the order they are declared, not in the order of this list. The
    // pair needs the workload, and the constants need input, pair and record, so k has to be
    // declared after them. Computing k also sets the record's viewport.
    PairRecording(const FramebufferPairInput &input, FramebufferPairRecord &record, const UberShader *uber)
        : input(input), workload(*input.workload), pair(workload.framebufferPairs[input.pairIndex]), entry(*input.renderFramebuffer),
          record(record), uber(uber), k(pairConstants(input, pair, record)) {}

    const FramebufferPairInput &input;
    const Workload &workload;
    const FramebufferPair &pair;
    RenderFramebufferEntry &entry;
    FramebufferPairRecord &record;
    const UberShader *uber;
    PairConstants k;
    // The projection whose draw calls are recorded, and its transform.
    const Projection *projection = nullptr;
    ProjectionTransform transform;
    // An index and not a pointer, because the command list can move as it grows; -1 means that no
    // vertex-test block is open.
    int64_t testZCommand = -1;
    // The next free position in the vertex test's output indices. It runs on from block to block
    // within the pair, so their ranges do not overlap.
    uint32_t testZCursor = 0;
    uint32_t recorded = 0;
    std::vector<uint32_t> run;
};

// Places a rectangle in target pixels. Horizontally each edge is scaled about the anchor of its
// origin, vertically only the scale applies. A null rectangle gives an all-zero result, which
// isEmpty reports as empty.
RenderRect FramebufferRenderer::scaleRectangle(const FixedRect &rect, const float scale[2], uint32_t framebufferWidth, float weight,
                                               float extensionWeight, int32_t offset, uint16_t leftOrigin, uint16_t rightOrigin) {
    if (rect.isNull()) {
        return {};
    }
    const uint32_t w = framebufferWidth;
    const float t = extensionWeight;
    auto anchor = [&](uint16_t origin) -> float {
        if (origin < 0x800) {
            return float(lroundf(float((w * origin) / 1024) * t + (1.0f - t) * float(w / 2)));
        }
        return float(w / 2);
    };
    const float aL = anchor(leftOrigin), aR = anchor(rightOrigin);
    // The left edge rounds down and the right edge up, so columns that are partly covered are
    // kept. Neighbouring rectangles may therefore overlap by a pixel.
    int32_t left = int32_t(floorf(((float(rect.left(true)) - aL) * weight + aL) * scale[0]));
    int32_t right = int32_t(ceilf(((float(rect.right(true)) - aR) * weight + aR) * scale[0]));
    const int32_t top = int32_t(lroundf(float(rect.top(true)) * scale[1]));
    const int32_t bottom = int32_t(lroundf(float(rect.bottom(true)) * scale[1]));
    // A vertical scale below one half rounds to 0: align to whole pixels then.
    const int32_t step = std::max<int32_t>(1, int32_t(lroundf(scale[1])));
    if (leftOrigin < 0x800) {
        // Cuts the edge back to a whole step before the offset is applied: 163 with a step of 3
        // becomes 162.
        left = left - left % step - offset;
    }
    if (rightOrigin < 0x800) {
        right = right - right % step - offset;
    }
    return {left, top, right, bottom};
}

// Hands out records in order and creates one only when the list is too short, so buffers and
// descriptor sets are reused. Whatever an old record still holds has to be overwritten by the
// caller.
FramebufferPairRecord &FramebufferRenderer::nextPairRecord(RenderDevice *device) {
    const uint32_t n = pairRecordCount++;
    while (pairRecords.size() <= n) {
        FramebufferPairRecord &added = pairRecords.emplace_back();
        added.paramsBuffer = device->createBuffer({.size = 256, .heapType = RenderHeapType::UPLOAD, .flags = RenderBufferFlag::CONSTANT});
        added.paramsSet = std::make_unique<RasterParamsDescriptorSet>(device);
        added.paramsSetNoDepth = std::make_unique<RasterParamsDescriptorSet>(device);
        added.viewport = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    }
    return pairRecords[n];
}

// The colour texture (a dummy without a colour target) in both sets; the depth target's texture
// in one, the depth dummy in the other.
void FramebufferRenderer::bindPairTextures(FramebufferPairRecord &record, const RenderFramebufferEntry &entry) {
    RenderTexture *colorTexture = colorDummy.get();
    RenderTextureView *colorView = colorDummyView.get();
    if (entry.colorTarget != nullptr) {
        colorTexture = entry.colorTarget->getResolvedTexture();
        colorView = entry.colorTarget->getResolvedTextureView();
    }
    // Both sets are written for every pair, as a reused record may still refer to the targets of
    // another one.
    for (RasterParamsDescriptorSet *set : {record.paramsSet.get(), record.paramsSetNoDepth.get()}) {
        set->descriptorSet->setBuffer(set->FbParams, record.paramsBuffer.get(), sizeof(FramebufferParams));
        set->descriptorSet->setTexture(set->texture1, colorTexture, RenderTextureLayout::SHADER_READ, colorView);
    }
    record.paramsSet->descriptorSet->setTexture(record.paramsSet->gBackgroundDepth, entry.depthTarget->texture.get(),
                                                RenderTextureLayout::DEPTH_READ, entry.depthTarget->textureView.get());
    record.paramsSetNoDepth->descriptorSet->setTexture(record.paramsSetNoDepth->gBackgroundDepth, depthDummy.get(),
                                                       RenderTextureLayout::DEPTH_READ, depthDummyView.get());
}

void FramebufferRenderer::takeUberShaderState(const UberShader *uber) {
    rasterPipelineLayout = uber->getPipelineLayout();
    // The slots hold the add, subtract and subtract-negative variants in this order.
    postBlendNoisePipelines[0] = uber->getPostBlendDitherNoiseAddPipeline();
    postBlendNoisePipelines[1] = uber->getPostBlendDitherNoiseSubPipeline();
    postBlendNoisePipelines[2] = uber->getPostBlendDitherNoiseSubNegativePipeline();
}

void FramebufferRenderer::bindGeometry(const Workload &workload) {
    const uint32_t V = workload.vertexCount();
    // A rectangle vertex has four floats of position, so the vertex count is a quarter of the
    // float count. The views share the strides of the triangle ones, 16, 8 and 16 bytes, and so
    // the same input slots serve both.
    const uint32_t Q = uint32_t(workload.rectPositions.size() / 4);
    inputSlots[0] = {0, 16, RenderInputSlotClassification::PER_VERTEX_DATA};
    inputSlots[1] = {1, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
    inputSlots[2] = {2, 16, RenderInputSlotClassification::PER_VERTEX_DATA};
    triangleVertexViews[0] = {{workload.dstPosBuffer.buffer.get(), 0}, 16 * V};
    triangleVertexViews[1] = {{workload.dstTcBuffer.buffer.get(), 0}, 8 * V};
    triangleVertexViews[2] = {{workload.dstColBuffer.buffer.get(), 0}, 16 * V};
    rectangleVertexViews[0] = {{workload.drawDataBuffers[Workload::RectPositionsBuffer].buffer.get(), 0}, 16 * Q};
    rectangleVertexViews[1] = {{workload.drawDataBuffers[Workload::RectTexcoordsBuffer].buffer.get(), 0}, 8 * Q};
    rectangleVertexViews[2] = {{workload.drawDataBuffers[Workload::RectColorsBuffer].buffer.get(), 0}, 16 * Q};
    triangleIndexView = {{workload.drawDataBuffers[Workload::SrcFaceIndices].buffer.get(), 0},
                         uint32_t(workload.srcFaceIndices.size() * 4) & ~3u, RenderFormat::R32_UINT};
    testZIndexView = {{workload.testZIndexBuffer.buffer.get(), 0}, uint32_t(workload.testZIndexBuffer.capacity), RenderFormat::R32_UINT};
}

// A fill: a clear of its rectangle clipped by the scissor. A 16-bit image takes the fill word's
// upper half at even columns and its lower half at odd ones: when the halves differ, a second
// clear of the odd columns follows the first, which is recorded here.
void FramebufferRenderer::recordFill(PairRecording &r, const DrawCall &call, uint32_t highlightColor, RenderCommand &command) {
    const PairConstants &k = r.k;
    command.type = RenderCommandType::Clear;
    RenderCommand::Clear &clear = command.payload.clear;
    std::array<float, 4> value = {};
    const bool colorFill = highlightColor == 0 && r.entry.colorTarget != nullptr;
    // A highlight replaces the whole fill with one colour, so only a plain colour fill can be
    // striped. A word of 0xFFFF0001 on an image that is not 32-bit is, because its halves differ.
    const bool striped = colorFill && r.pair.colorSiz != 3 && (call.fillColor >> 16) != (call.fillColor & 0xFFFF);
    if (highlightColor != 0) {
        value = rgba8ToFloat4(highlightColor);
    }
    else if (r.entry.colorTarget != nullptr) {
        value = r.pair.colorSiz == 3 ? rgba8ToFloat4(call.fillColor) : rgba5551ToFloat4(uint16_t(call.fillColor >> 16));
    }
    else {
        // Without a colour target the fill clears depth, with the value in the lower half of the
        // word.
        value[0] = depth16ToFloat(uint16_t(call.fillColor));
    }
    std::copy(value.begin(), value.end(), clear.clearValue);
    ScissorPlacement placement;
    // A fill that spans the draw area keeps a weight of 1 and covers the full width of the target;
    // a narrower one is squeezed like the rest of the picture.
    if (call.rect.ulx > r.pair.drawArea.ulx || call.rect.lrx < r.pair.drawArea.lrx) {
        placement = {k.squeeze, int32_t(r.input.horizontalMisalignment)};
    }
    // The scissor clips in the game's pixels; the rectangle's origins then place what is left.
    const FixedRect area = call.scissor.isNull() ? call.rect : call.rect.intersection(modeScissor(call.scissor, call.otherModeH));
    clear.clearRect = scaleRectangle(area, k.S, k.W, placement.weight, k.t, placement.offset, call.rectLeftOrigin, call.rectRightOrigin);
    if (!striped || isEmpty(clear.clearRect)) {
        return;
    }
    RenderCommand odd = command;
    const std::array<float, 4> oddValue = rgba5551ToFloat4(uint16_t(call.fillColor));
    std::copy(oddValue.begin(), oddValue.end(), odd.payload.clear.clearValue);
    odd.clearRectStart = uint32_t(clearRects.size());
    // Setting the lowest bit gives the first odd column at or after the left edge: 10 becomes 11
    // and 11 stays. Each column rectangle covers the four quarter units of one game pixel.
    for (int32_t x = area.left(true) | 1; x < area.right(true); x += 2) {
        const FixedRect column(x * 4, area.uly, x * 4 + 3, area.lry);
        // scaleRectangle rounds outwards, so a column is cut to the first clear's rectangle to
        // keep it from spilling over the fill's edge.
        const RenderRect rect = intersect(
            scaleRectangle(column, k.S, k.W, placement.weight, k.t, placement.offset, call.rectLeftOrigin, call.rectRightOrigin),
            clear.clearRect);
        if (!isEmpty(rect)) {
            clearRects.push_back(rect);
        }
    }
    odd.clearRectCount = uint32_t(clearRects.size()) - odd.clearRectStart;
    if (odd.clearRectCount != 0) {
        // The first clear is appended here and the second is left in command, which recordDrawCall
        // appends next. The index record is duplicated so that there is still one for each
        // command. If no odd column remains, only the first clear is recorded.
        r.run.push_back(uint32_t(commands.size()));
        commands.push_back(command);
        renderIndices.push_back(renderIndices.back());
        command = odd;
    }
}

// A draw: its pipeline, command type and index range by projection, and its scissor. Inside a
// vertex-test block it draws from the test's output indices and adds its own to the block.
void FramebufferRenderer::recordDraw(PairRecording &r, const DrawCall &call, RenderCommand &command) {
    const PairConstants &k = r.k;
    const Projection &projection = *r.projection;
    RenderCommand::Draw &draw = command.payload.draw;
    draw.shaderDesc = call.shaderDesc;
    // Without a specialised shader in the cache, or when the input asks for uber shaders only, the
    // uber pipeline with the same depth and coverage state is used.
    const RasterShader *shader = r.input.ubershadersOnly ? nullptr : r.input.shaderCache->find(call.shaderDesc);
    draw.pipeline = shader != nullptr ? shader->getPipeline() : uberPipeline(r.uber, call.shaderDesc);
    command.triangleCount = call.triangleCount;
    // Assigned before applyRectangleRule runs, which adds its noise bits to the value; setting it
    // later would wipe them.
    command.flags = r.testZCommand >= 0 ? 1 : 0;
    ScissorPlacement placement;
    if (projection.is3D()) {
        command.type = RenderCommandType::Triangles;
        command.firstIndex = r.testZCommand >= 0 ? r.testZCursor : call.faceIndicesStart;
        placement.weight = r.transform.weight;
    }
    else if (projection.type == 3) {
        command.type = RenderCommandType::Rectangles;
        command.firstIndex = call.rectIndexStart;
        // Replaces the screen transform that recordDrawCall took over from the projection with one
        // for this rectangle alone.
        placement = applyRectangleRule(r.input, r.workload, r.pair, k, r.record.viewport, call, command);
    }
    else {
        command.type = RenderCommandType::RawTriangles;
        command.firstIndex = call.rectIndexStart;
        placement.weight = k.squeeze;
    }
    // The scissor is placed by its own origins, which can differ from those of the rectangle, but
    // with the weight and offset chosen for the draw.
    command.scissor = scaleRectangle(modeScissor(call.scissor, call.otherModeH), k.S, k.W, placement.weight, k.t, placement.offset,
                                     call.scissorLeftOrigin, call.scissorRightOrigin);
    if (projection.is3D()) {
        command.scissor.left = std::max(command.scissor.left, r.transform.lower[0]);
        command.scissor.top = std::max(command.scissor.top, r.transform.lower[1]);
        command.scissor.right = std::min(command.scissor.right, r.transform.upper[0]);
        command.scissor.bottom = std::min(command.scissor.bottom, r.transform.upper[1]);
    }
    if (r.testZCommand >= 0) {
        // The open test command counts three indices for each triangle of its draws. After draws
        // of 10 and 4 triangles its count is 42, and the second draw starts 30 indices after the
        // first.
        commands[r.testZCommand].payload.testZ.indexCount += 3 * call.triangleCount;
        r.testZCursor += 3 * call.triangleCount;
    }
}

// One draw call: its RenderIndices record and its command (a clear, the bounds of a vertex-test
// block, or a draw) appended to the run.
void FramebufferRenderer::recordDrawCall(PairRecording &r, const DrawCall &call) {
    const uint32_t highlightColor = loadHighlightColor(call);
    // Added before the command is built, because recordFill copies the last record when it splits
    // a fill in two.
    renderIndices.push_back({call.uid, call.faceIndicesStart, call.rdpTileIndex, call.rdpTileCount, highlightColor});
    RenderCommand command;
    std::copy_n(r.transform.screenScale, 2, command.screenScale);
    std::copy_n(r.transform.screenOffset, 2, command.screenOffset);
    const uint32_t commandIndex = uint32_t(commands.size());
    // Tested ahead of the extended types, so a call in fill mode becomes a clear whatever its type
    // is.
    if (isFillCycle(call.otherModeH)) {
        recordFill(r, call, highlightColor, command);
    }
    else if (call.extendedType == 2) {
        command.type = RenderCommandType::None;
        r.testZCommand = -1;
    }
    else if (call.extendedType == 1) {
        command.type = RenderCommandType::VertexTestZ;
        RSPVertexTestZCB &testZ = command.payload.testZ;
        testZ.resolutionScale[0] = r.k.S[0];
        testZ.resolutionScale[1] = r.k.S[1];
        testZ.vertexIndex = call.extendedValue;
        // The test's source indices begin after the first three of the call. Its output begins at
        // the cursor, and its count starts at 0 and grows with each draw in recordDraw.
        testZ.srcIndexStart = call.faceIndicesStart + 3;
        testZ.dstIndexStart = r.testZCursor;
        testZ.indexCount = 0;
        r.testZCommand = commandIndex;
    }
    else {
        recordDraw(r, call, command);
    }
    // The size is read again here, since recordFill may have appended a command after commandIndex
    // was taken.
    r.run.push_back(uint32_t(commands.size()));
    commands.push_back(command);
    // Counts draw calls and not commands, so a striped fill uses up one step of the draw limit.
    r.recorded++;
}

// Records one pair from start to end. The parameters, textures and geometry views are set before
// the draw calls are walked, and the old runs are dropped before the new one is added.
void FramebufferRenderer::recordFramebufferPair(const FramebufferPairInput &input) {
    FramebufferPairRecord &record = nextPairRecord(input.worker->device);
    writeFramebufferParams(record, input);
    bindPairTextures(record, *input.renderFramebuffer);
    const UberShader *uber = input.shaderCache->getUberShader();
    takeUberShaderState(uber);
    bindGeometry(*input.workload);
    restartRuns(record, *input.renderFramebuffer);

    PairRecording r(input, record, uber);
    // Both loops test the limit, so recording stops in the middle of a projection once enough
    // calls are recorded. A limit of 0 records none.
    for (uint32_t p = 0; p < r.pair.projectionCount && r.recorded < input.drawLimit; p++) {
        const Projection &projection = r.pair.projections[p];
        // A projection with a null scissor area is passed over, and its draw calls do not count
        // towards the limit.
        if (projection.scissorArea.isNull()) {
            continue;
        }
        r.projection = &projection;
        r.transform = projectionTransform(r.k, r.workload, r.pair, projection);
        for (uint32_t d = 0; d < projection.drawCallCount && r.recorded < input.drawLimit; d++) {
            recordDrawCall(r, projection.drawCalls[d]);
        }
    }
    // The commands of all projections form a single run, which is added only if something was
    // recorded.
    finishRun(record, r.run);
}

} // namespace Tolvo
