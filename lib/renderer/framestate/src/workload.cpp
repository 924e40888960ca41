/*
 * Collects what a frame draws and prepares it for the GPU. Framebuffer pairs hold projections,
 * which hold draw calls, while vertex, transform and tile data sit in flat lists shared by the
 * whole workload. Nested records are recycled between frames: a count beside the list marks the
 * live part, and a slot is reset when it is taken again. Draw ranges mark which part of a flat
 * list is still to be uploaded, so ends are computed before an upload and ranges advanced after
 * it. Output buffers are sized from the finished lists and grow on demand.
 */
#include "tolvo/workload.h"

#include "tolvo/render_worker.h"

#include <algorithm>

namespace Tolvo {

// Grows a list that keeps its count beside it, to twice the needed count when it must.
template <typename T>
static T &appendCounted(std::vector<T> &list, uint32_t &count) {
    if (list.size() <= count) {
        // With four slots in use and none free, the list grows to (4 + 1) * 2 = 10. Growth may
        // move the elements, so references taken earlier become invalid.
        list.resize(size_t(count + 1) * 2);
    }
    // The slot can still hold values from an earlier use; the caller has to overwrite or reset it.
    return list[count++];
}

const char *flushReasonText(uint32_t reason) {
    switch (reason) {
    case 1: return "The next framebuffer pair samples from this color image.";
    case 2: return "The next framebuffer pair samples from this depth image.";
    case 3: return "The color image was changed.";
    case 4: return "The depth image was changed.";
    case 5: return "All display lists were processed.";
    default: return "No valid reason provided.";
    }
}

void Projection::addDrawCall(const DrawCall &drawCall) {
    appendCounted(drawCalls, drawCallCount) = drawCall;
    // A null scissor is left out of the merged area, though the draw call itself is still
    // recorded.
    if (!drawCall.scissor.isNull()) {
        scissorArea.merge(drawCall.scissor);
    }
}

void Projection::addLight(const SceneLight &light) {
    appendCounted(sceneLights, sceneLightCount) = light;
}

// Projections are not cleared here: dropping the count to zero retires them while their nested
// lists keep their storage for the next use.
void FramebufferPair::reset() {
    colorAddress = 0;
    colorFormat = 0;
    colorSiz = 0;
    colorWidth = 0;
    colorChanged = 0;
    depthAddress = 0;
    depthChanged = 0;
    depthClearFlags = 0;
    displayListAddress = 0;
    displayListCounter = 0;
    projectionCount = 0;
    drawCallCount = 0;
    depthRead = 0;
    depthWrite = 0;
    syncRequired = 0;
    // Starts as true because addDrawCall can only lower it; starting at 0 would keep it false for
    // good.
    fillRectsOnly = 1;
    startFbOperations.clear();
    endFbOperations.clear();
    ramChangeAddresses.clear();
    for (uint32_t &count : ditherPatternCounts) {
        count = 0;
    }
    drawArea.reset();
    drawColorArea.reset();
    drawViewportArea.reset();
    drawDepthArea.reset();
    flushReason = 0;
}

// Takes a fresh or recycled slot and returns its index. Zeroing the two counts is what discards
// the draw calls and lights of the slot's previous use.
uint32_t FramebufferPair::addProjection(uint32_t transformIndex, uint32_t type) {
    const uint32_t index = projectionCount;
    Projection &projection = appendCounted(projections, projectionCount);
    projection.type = type;
    projection.transformIndex = transformIndex;
    projection.drawCallCount = 0;
    projection.sceneLightCount = 0;
    projection.scissorArea.reset();
    projection.flag = 0;
    return index;
}

// Looks at the newest projection alone. Matching an older one would let a draw call join it ahead
// of draws recorded in between, breaking the order.
bool FramebufferPair::findLastProjection(uint32_t transformIndex, uint32_t type) const {
    if (projectionCount == 0) {
        return false;
    }
    const Projection &last = projections[projectionCount - 1];
    return last.transformIndex == transformIndex && last.type == type;
}

// Needs an open projection, since with a count of zero the index would wrap. The draw call goes to
// the last projection, and its mode bits are folded into the pair's summary.
void FramebufferPair::addDrawCall(const DrawCall &drawCall) {
    Projection &last = projections[projectionCount - 1];
    last.addDrawCall(drawCall);
    depthRead |= (drawCall.otherModeL >> 4) & 1;
    depthWrite |= (drawCall.otherModeL >> 5) & 1;
    const uint32_t cycleType = (drawCall.otherModeH >> 20) & 3;
    // Stays true as long as each draw call comes from a type 3 projection in cycle type 3; a
    // single exception clears it until the next reset.
    fillRectsOnly = fillRectsOnly && last.type == 3 && cycleType == 3;
    drawCallCount++;
    // Bit 21 is the upper bit of the cycle type, so types 2 and 3 count as pattern 3 whatever
    // their dither bits say. Types 0 and 1 use bits 6 and 7.
    const uint32_t dither = (drawCall.otherModeH & (1u << 21)) ? 3 : (drawCall.otherModeH >> 6) & 3;
    ditherPatternCounts[dither]++;
}

// Can refuse a pair only if it has exactly one draw call, that call lies in a type 3 projection,
// and its blender reads memory alpha in the tested form. That single draw is why looking at
// drawCalls[0] is enough.
bool FramebufferPair::fastPathCompatible() const {
    if (drawCallCount != 1) {
        return true;
    }
    for (uint32_t p = 0; p < projectionCount; p++) {
        const Projection &projection = projections[p];
        if (projection.type != 3 || projection.drawCallCount == 0) {
            continue;
        }
        const DrawCall &d = projection.drawCalls[0];
        const uint32_t cycleType = (d.otherModeH >> 20) & 3;
        const uint32_t cycles = cycleType == 0 ? 1 : cycleType == 1 ? 2 : 0;
        // Without bit 14 the last cycle does not count as blending. Cycle type 0 then has 1 - 1 =
        // 0 blender cycles and is skipped, and type 1 has one, so just the first cycle's selectors
        // are tested. With the bit set, type 1 has two and both are tested.
        const uint32_t blenderCycles = (d.otherModeL & (1u << 14)) ? cycles : (cycles > 0 ? cycles - 1 : 0);
        if (blenderCycles == 0) {
            continue;
        }
        // 0 x pixel + blend colour x memory alpha, in the first or the second cycle.
        const bool firstReads = (d.otherModeL & 0x0CCC0000) == 0x0C840000;
        const bool secondReads = blenderCycles != 1 && (d.otherModeL & 0x03330000) == 0x03210000;
        if (firstReads || secondReads) {
            return false;
        }
    }
    return true;
}

Workload::Workload() {
    reset();
}

void Workload::begin(uint64_t frameNumber) {
    reset();
    // Has to follow reset, which sets the frame to zero.
    frame = frameNumber;
}

// Returns the workload to its starting state while the lists keep their allocations. Only the
// first framebuffer pair is reset here; later ones are reset by addFramebufferPair when they come
// into use again.
void Workload::reset() {
    frame = 0;
    framebufferPairCount = 0;
    submittedPairCount = 0;
    drawCallCount = 0;
    ramImages.reset();
    frameRate = 0;
    displayRectangle = {};
    id = 0;
    paused = 0;
    standIn = 0;
    presentCut = PresentCut();
    extendedVertexCount = 0;
    extendedScale = 1.0f;
    scaleLOD = 0;
    reserved = 0;
    messages.clear();
    drawCallGroups.clear();
    sceneLights.clear();
    worldTransformIndices.clear();
    viewProjTransformIndices.clear();
    // The list is filled once, so that index 0 below exists even on the constructor's first call.
    if (framebufferPairs.empty()) {
        framebufferPairs.reserve(2);
        framebufferPairs.resize(1);
    }
    framebufferPairs[0].reset();
    resetDrawData();
    // Ranges go back to zero together with the lists. Left over from the previous frame, a start
    // could lie beyond the end of the new data.
    for (DrawRange &range : drawRanges) {
        range = DrawRange();
    }
    resetDrawBufferOffsets();
    resetSecondDrawBufferOffsets();
}

// Empties the flat lists, then seeds entry 0 of the transforms, viewport and transform group so
// that index 0 is valid before anything is recorded. Draw ranges are not touched; reset clears
// those itself.
void Workload::resetDrawData() {
    for (std::vector<float> *list : {&srcPos, &srcVel, &srcTc, &srcTcVel}) {
        list->clear();
    }
    for (std::vector<uint16_t> *list : {&srcViewProjIndices, &srcWorldIndices, &srcFogIndices, &srcLightIndices, &srcLookAtIndices, &viewportOrigins}) {
        list->clear();
    }
    for (std::vector<uint32_t> *list : {&srcFaceIndices, &worldTransformGroups, &viewProjTransformGroups, &worldTransformSegmentedAddresses,
                                        &worldTransformPhysicalAddresses, &worldTransformVertexStarts}) {
        list->clear();
    }
    for (std::vector<float4x4> *list : {&viewTransforms, &projTransforms, &viewProjTransforms, &worldTransforms}) {
        list->assign(1, float4x4::identity());
    }
    srcCol.clear();
    srcLightCounts.clear();
    transformedPositions.clear();
    screenPositions.clear();
    srcModifyPos.clear();
    rdpParams.clear();
    materials.clear();
    renderParams.clear();
    rdpTiles.clear();
    gpuTiles.clear();
    rspFogs.clear();
    rspLights.clear();
    rspLookAts.clear();
    viewportClipRatios.assign({1, 1, -1, -1});
    rspViewports.assign(1, RSPViewport());
    viewportOrigins.push_back(0);
    transformGroups.assign(1, MatrixGroup());
    // The side lists get one entry to match the seeded transforms, keeping transform indices
    // aligned across them. They were cleared above, so the push lands at index 0.
    worldTransformGroups.push_back(0);
    viewProjTransformGroups.push_back(0);
    worldTransformSegmentedAddresses.push_back(0);
    worldTransformPhysicalAddresses.push_back(0);
    worldTransformVertexStarts.push_back(0);
    drawCallTiles.clear();
    loadOperations.clear();
    rectPositions.clear();
    rectTexcoords.clear();
    rectColors.clear();
}

// Opens a pair for the given color and depth images. A last pair that is still empty is taken over
// instead of leaving an empty one behind, and the result is then false; true means the count went
// up.
bool Workload::addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSiz, uint16_t colorWidth, uint32_t depthAddress) {
    bool appended = false;
    if (framebufferPairCount == 0 || !framebufferPairs[framebufferPairCount - 1].isEmpty()) {
        if (framebufferPairs.size() <= framebufferPairCount) {
            // Resizing can move the pairs, so a reference or pointer to one must not be held
            // across this call. With one slot in use the list grows to four.
            framebufferPairs.resize(size_t(framebufferPairCount + 1) * 2);
        }
        framebufferPairCount++;
        appended = true;
    }
    FramebufferPair &pair = framebufferPairs[framebufferPairCount - 1];
    // The slot may carry a pair from an earlier frame or an abandoned empty one, so it is wiped
    // before the new addresses go in.
    pair.reset();
    pair.colorAddress = colorAddress;
    pair.colorFormat = colorFormat;
    pair.colorSiz = colorSiz;
    pair.colorWidth = colorWidth;
    pair.depthAddress = depthAddress;
    return appended;
}

// Sets the range ends to the current list lengths, leaving the starts alone. It has to run after
// recording and before drawDataUploads, which reads both.
void Workload::computeDrawRangeEnds() {
    // The order must match the DrawList values, because the position here becomes the index into
    // drawRanges. Lengths count elements, so positions count floats rather than vertices. Each
    // srcModifyPos entry counts twice, as it is uploaded in 4-byte units: three entries give an
    // end of 6.
    const size_t lengths[DrawRangeCount] = {
        srcPos.size(), srcVel.size(), srcTc.size(), srcTcVel.size(), srcCol.size(), srcViewProjIndices.size(),
        srcWorldIndices.size(), srcFogIndices.size(), srcLightIndices.size(), srcLightCounts.size(), srcLookAtIndices.size(),
        srcFaceIndices.size(), srcModifyPos.size() * 2, rdpParams.size(), materials.size(), renderParams.size(),
        viewProjTransforms.size(), worldTransforms.size(), rdpTiles.size(), gpuTiles.size(), drawCallTiles.size(),
        rspViewports.size(), rspFogs.size(), rspLights.size(), rspLookAts.size(), loadOperations.size(),
        rectPositions.size(), rectTexcoords.size(), rectColors.size(),
    };
    for (uint32_t i = 0; i < DrawRangeCount; i++) {
        drawRanges[i].end = lengths[i];
    }
}

// Marks what lies before the ends as done, so the next upload covers later additions alone. After
// 300 floats, adding 120 more gives a range from 300 to 420.
void Workload::advanceDrawRanges() {
    for (DrawRange &range : drawRanges) {
        range.start = range.end;
    }
}

// Describes the pending range of the lists the GPU reads directly; materials, gpuTiles,
// drawCallTiles and loadOperations have ranges but no upload here. The descriptions hold raw
// pointers into the vectors, so the lists must not grow or be cleared while they are in use.
std::vector<BufferUploader::Upload> Workload::drawDataUploads(bool raytracing) {
    using drenn::RenderFormat;
    namespace Flag = drenn::RenderBufferFlag;
    std::vector<BufferUploader::Upload> uploads;
    auto add = [&](const void *data, DrawList list, uint64_t stride, uint32_t flags, std::vector<RenderFormat> formats, uint32_t buffer) {
        uploads.push_back({.data = data, .begin = drawRanges[list].start, .end = drawRanges[list].end, .stride = stride,
                           .bufferFlags = flags, .formats = std::move(formats), .bufferPair = &drawDataBuffers[buffer]});
    };
    // Uses the list number as the buffer number too, which works for the leading lists. The
    // structured and rectangle buffers pass their buffer number separately.
    auto formatted = [&](const void *data, DrawList list, uint64_t stride, std::vector<RenderFormat> formats) {
        add(data, list, stride, Flag::FORMATTED, std::move(formats), list);
    };
    formatted(srcPos.data(), SrcPos, 4, {RenderFormat::R32_FLOAT});
    formatted(srcVel.data(), SrcVel, 4, {RenderFormat::R32_FLOAT});
    formatted(srcTc.data(), SrcTc, 4, {RenderFormat::R32_FLOAT});
    formatted(srcTcVel.data(), SrcTcVel, 4, {RenderFormat::R32_FLOAT});
    // Colours and normals share the bytes: unsigned for colours, signed for normals.
    formatted(srcCol.data(), SrcCol, 1, {RenderFormat::R8_UINT, RenderFormat::R8_SINT});
    formatted(srcViewProjIndices.data(), SrcViewProjIndices, 2, {RenderFormat::R16_UINT});
    formatted(srcWorldIndices.data(), SrcWorldIndices, 2, {RenderFormat::R16_UINT});
    formatted(srcFogIndices.data(), SrcFogIndices, 2, {RenderFormat::R16_UINT});
    formatted(srcLightIndices.data(), SrcLightIndices, 2, {RenderFormat::R16_UINT});
    formatted(srcLightCounts.data(), SrcLightCounts, 1, {RenderFormat::R8_UINT});
    formatted(srcLookAtIndices.data(), SrcLookAtIndices, 2, {RenderFormat::R16_UINT});
    // These indices serve both as an index buffer and as shader storage. The acceleration
    // structure flag is added just for devices that report raytracing.
    add(srcFaceIndices.data(), SrcFaceIndices, 4, Flag::INDEX | Flag::STORAGE | (raytracing ? Flag::ACCELERATION_STRUCTURE_INPUT : 0u), {},
        SrcFaceIndices);
    formatted(srcModifyPos.data(), SrcModifyPos, 4, {RenderFormat::R32_UINT});
    add(rdpParams.data(), RDPParamsList, sizeof(RDPParams), Flag::STORAGE, {}, 13);
    add(renderParams.data(), RenderParamsList, sizeof(RenderParams), Flag::STORAGE, {}, RenderParamsBuffer);
    add(rdpTiles.data(), RDPTiles, sizeof(RDPTile), Flag::STORAGE, {}, RDPTilesBuffer);
    add(rspViewports.data(), RSPViewports, sizeof(RSPViewport), Flag::STORAGE, {}, RSPViewportsBuffer);
    add(rspFogs.data(), RSPFogs, sizeof(RSPFog), Flag::STORAGE, {}, RSPFogsBuffer);
    add(rspLights.data(), RSPLights, sizeof(RSPLight), Flag::STORAGE, {}, RSPLightsBuffer);
    add(rspLookAts.data(), RSPLookAts, sizeof(RSPLookAt), Flag::STORAGE, {}, RSPLookAtsBuffer);
    add(worldTransforms.data(), WorldTransforms, sizeof(float4x4), Flag::STORAGE, {}, WorldTransformsBuffer);
    add(viewProjTransforms.data(), ViewProjTransforms, sizeof(float4x4), Flag::STORAGE, {}, ViewProjTransformsBuffer);
    add(rectPositions.data(), RectPositions, 4, Flag::VERTEX, {}, RectPositionsBuffer);
    add(rectTexcoords.data(), RectTexcoords, 4, Flag::VERTEX, {}, RectTexcoordsBuffer);
    add(rectColors.data(), RectColors, 4, Flag::VERTEX, {}, RectColorsBuffer);
    return uploads;
}

void Workload::uploadDrawData(RenderWorker *worker, BufferUploader *uploader) {
    uploader->submit(worker, drawDataUploads(worker->device->getCapabilities().raytracing));
}

// Made again below the need: half again beyond it, in 256-byte steps.
static void ensureOutputBuffer(drenn::RenderDevice *device, OutputBuffer &output, uint64_t need, uint32_t flags) {
    // A need of zero is met by a capacity of zero, so no buffer is created for an empty list.
    if (output.capacity >= need) {
        return;
    }
    // A need of 1000 bytes becomes 1500 and is rounded up to 1536. The slack spares a new buffer
    // for small increases.
    output.capacity = (need * 3 / 2 + 255) / 256 * 256;
    output.buffer = device->createBuffer({.size = output.capacity, .heapType = drenn::RenderHeapType::DEFAULT, .flags = flags});
    // The replacement starts without the old buffer's contents, so writing begins again at the
    // front.
    output.writeOffset = 0;
}

// Sizes the outputs from the number of world indices, one per vertex, and the extended vertex
// count. Both must be final for the work that will write here, or the buffers may come out too
// small.
void Workload::ensureOutputBuffers(drenn::RenderDevice *device) {
    namespace Flag = drenn::RenderBufferFlag;
    const uint64_t n = srcWorldIndices.size(), m = extendedVertexCount;
    const bool raytracing = device->getCapabilities().raytracing;
    const uint32_t vertexOutput = Flag::VERTEX | Flag::STORAGE | Flag::UNORDERED_ACCESS;
    const uint32_t worldOutput = Flag::STORAGE | Flag::UNORDERED_ACCESS;
    ensureOutputBuffer(device, dstPosBuffer, 16 * n, vertexOutput);
    ensureOutputBuffer(device, dstTcBuffer, 8 * n, vertexOutput);
    ensureOutputBuffer(device, dstColBuffer, 16 * n, vertexOutput);
    ensureOutputBuffer(device, worldPosBuffer, 16 * n, worldOutput | (raytracing ? Flag::ACCELERATION_STRUCTURE_INPUT : 0u));
    ensureOutputBuffer(device, worldNormBuffer, 16 * n, worldOutput);
    ensureOutputBuffer(device, worldVelBuffer, 16 * n, worldOutput);
    ensureOutputBuffer(device, testZIndexBuffer, 4 * m, Flag::INDEX | worldOutput);
}

// Rewinds the transformed vertex outputs without releasing them. The world-space outputs have
// their own reset below, so either group can start over while the other keeps its position.
void Workload::resetDrawBufferOffsets() {
    dstPosBuffer.writeOffset = 0;
    dstTcBuffer.writeOffset = 0;
    dstColBuffer.writeOffset = 0;
}

void Workload::resetSecondDrawBufferOffsets() {
    worldPosBuffer.writeOffset = 0;
    worldNormBuffer.writeOffset = 0;
    worldVelBuffer.writeOffset = 0;
}

} // namespace Tolvo
