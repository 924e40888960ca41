#include "tolvo/workload.h"

namespace Tolvo {

// Grows a list that keeps its count beside it, to twice the needed count when it must.
template <typename T>
static T &appendCounted(std::vector<T> &list, uint32_t &count) {
    if (list.size() <= count) {
        list.resize(size_t(count + 1) * 2);
    }
    return list[count++];
}

void Projection::addDrawCall(const DrawCall &drawCall) {
    appendCounted(drawCalls, drawCallCount) = drawCall;
    if (!drawCall.scissor.isNull()) {
        scissorArea.merge(drawCall.scissor);
    }
}

void FramebufferPair::reset() {
    colorAddress = 0;
    colorFormat = 0;
    colorSiz = 0;
    colorWidth = 0;
    colorChanged = 0;
    depthAddress = 0;
    depthChanged = 0;
    displayListAddress = 0;
    displayListCounter = 0;
    projectionCount = 0;
    drawCallCount = 0;
    depthRead = 0;
    depthWrite = 0;
    fillRectsOnly = 1;
    for (uint32_t &count : ditherPatternCounts) {
        count = 0;
    }
    drawArea.reset();
    drawColorArea.reset();
    drawViewportArea.reset();
    drawDepthArea.reset();
    flushReason = 0;
}

uint32_t FramebufferPair::addProjection(uint32_t transformIndex, uint32_t type) {
    const uint32_t index = projectionCount;
    Projection &projection = appendCounted(projections, projectionCount);
    projection.type = type;
    projection.transformIndex = transformIndex;
    projection.drawCallCount = 0;
    projection.scissorArea.reset();
    return index;
}

bool FramebufferPair::findLastProjection(uint32_t transformIndex, uint32_t type) const {
    if (projectionCount == 0) {
        return false;
    }
    const Projection &last = projections[projectionCount - 1];
    return last.transformIndex == transformIndex && last.type == type;
}

void FramebufferPair::addDrawCall(const DrawCall &drawCall) {
    Projection &last = projections[projectionCount - 1];
    last.addDrawCall(drawCall);
    depthRead |= (drawCall.otherModeL >> 4) & 1;
    depthWrite |= (drawCall.otherModeL >> 5) & 1;
    const uint32_t cycleType = (drawCall.otherModeH >> 20) & 3;
    fillRectsOnly = fillRectsOnly && last.type == 3 && cycleType == 3;
    drawCallCount++;
    const uint32_t dither = (drawCall.otherModeH & (1u << 21)) ? 3 : (drawCall.otherModeH >> 6) & 3;
    ditherPatternCounts[dither]++;
}

Workload::Workload() {
    reset();
}

void Workload::begin(uint64_t frameNumber) {
    reset();
    frame = frameNumber;
}

void Workload::reset() {
    frame = 0;
    framebufferPairCount = 0;
    submittedPairCount = 0;
    drawCallCount = 0;
    messages.clear();
    drawCallGroups.clear();
    worldTransformIndices.clear();
    viewProjTransformIndices.clear();
    if (framebufferPairs.empty()) {
        framebufferPairs.reserve(2);
        framebufferPairs.resize(1);
    }
    framebufferPairs[0].reset();
    resetDrawData();
    for (DrawRange &range : drawRanges) {
        range = DrawRange();
    }
}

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
    rspFogs.clear();
    rspLights.clear();
    rspLookAts.clear();
    viewportClipRatios.assign({1, 1, -1, -1});
    rspViewports.assign(1, RSPViewport());
    viewportOrigins.push_back(0);
    transformGroups.assign(1, MatrixGroup());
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

bool Workload::addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSiz, uint16_t colorWidth, uint32_t depthAddress) {
    bool appended = false;
    if (framebufferPairCount == 0 || !framebufferPairs[framebufferPairCount - 1].isEmpty()) {
        if (framebufferPairs.size() <= framebufferPairCount) {
            framebufferPairs.resize(size_t(framebufferPairCount + 1) * 2);
        }
        framebufferPairCount++;
        appended = true;
    }
    FramebufferPair &pair = framebufferPairs[framebufferPairCount - 1];
    pair.reset();
    pair.colorAddress = colorAddress;
    pair.colorFormat = colorFormat;
    pair.colorSiz = colorSiz;
    pair.colorWidth = colorWidth;
    pair.depthAddress = depthAddress;
    return appended;
}

} // namespace Tolvo
