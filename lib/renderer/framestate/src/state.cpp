#include "tolvo/state.h"

#include "tolvo/configuration.h"
#include "tolvo/gbi.h"
#include "tolvo/interpreter.h"
#include "tolvo/rdp.h"
#include "tolvo/rsp.h"

#include <algorithm>

namespace Tolvo {

static const EmulatorConfiguration defaultEmulatorConfig;
static const EnhancementConfiguration defaultEnhancementConfig;
static const UserConfiguration defaultUserConfig;

State::State(uint8_t *rdram, uint32_t rdramSize, uint32_t *miInterrupt, std::function<void()> checkInterrupts)
    : rdram(rdram), rdramSize(rdramSize), miInterrupt(miInterrupt), checkInterrupts(std::move(checkInterrupts)) {
    setupRecord.emulatorConfig = &defaultEmulatorConfig;
    setupRecord.enhancementConfig = &defaultEnhancementConfig;
    setupRecord.userConfig = &defaultUserConfig;
    rsp = std::make_unique<RSP>(this);
    rdp = std::make_unique<RDP>(this);
    reset();
}

State::~State() = default;

void State::setup(const Setup &record) {
    setupRecord = record;
    if (setupRecord.emulatorConfig == nullptr) {
        setupRecord.emulatorConfig = &defaultEmulatorConfig;
    }
    if (setupRecord.enhancementConfig == nullptr) {
        setupRecord.enhancementConfig = &defaultEnhancementConfig;
    }
    if (setupRecord.userConfig == nullptr) {
        setupRecord.userConfig = &defaultUserConfig;
    }
}

void State::reset() {
    displayListAddress = 0;
    displayListCounter = 0;
    frameCounter = 0;
    rsp->reset();
    rdp->reset();
    // The key and conversion values keep what they held.
    DrawCall cleared;
    std::copy(std::begin(drawCall.keyCenter), std::end(drawCall.keyCenter), cleared.keyCenter);
    std::copy(std::begin(drawCall.keyScale), std::end(drawCall.keyScale), cleared.keyScale);
    std::copy(std::begin(drawCall.convertK), std::end(drawCall.convertK), cleared.convertK);
    drawCall = cleared;
    drawStatus = DrawStatus(0x0FFFFFFF);
}

uint8_t *State::checkedRdramPointer(uint64_t address, uint64_t size) const {
    if (address > rdramSize || size > rdramSize - address) {
        return nullptr;
    }
    return rdram + address;
}

bool State::isCommandInRdram(const GBICommand *command) const {
    const uintptr_t at = reinterpret_cast<uintptr_t>(command);
    const uintptr_t base = reinterpret_cast<uintptr_t>(rdram);
    return at >= base && (at & 3) == 0 && at - base <= uint64_t(rdramSize) - sizeof(GBICommand) && rdramSize >= sizeof(GBICommand);
}

GBICommand *State::popReturnAddress() {
    if (displayListReturnStack.empty()) {
        return nullptr;
    }
    GBICommand *top = displayListReturnStack.back();
    displayListReturnStack.pop_back();
    return top;
}

void State::triggerDPInterrupt() {
    if (miInterrupt != nullptr) {
        *miInterrupt |= 0x20;
    }
    if (checkInterrupts) {
        checkInterrupts();
    }
}

void State::enableExtendedGBI(uint8_t opcode) {
    if (setupRecord.interpreter != nullptr) {
        setupRecord.interpreter->extendedOpcode = opcode;
    }
}

void State::disableExtendedGBI() {
    if (setupRecord.interpreter != nullptr) {
        setupRecord.interpreter->extendedOpcode = 0;
    }
}

bool State::flushIfChanged() {
    if (!drawStatus.isAnyChanged()) {
        return false;
    }
    flush();
    return true;
}

void State::flush() {
    if (drawCall.triangleCount == 0) {
        return;
    }
    FramebufferPair &pair = workload.currentPair();
    drawCall.noNearClipping = rsp->noNearClipping;
    drawCall.cullMask = rsp->cullBothMask;
    drawCall.shadeSmoothMask = rsp->shadingSmoothMask;
    drawCall.changedAttributes = drawStatus.mask;
    drawCall.uid = workload.drawCallCount++;
    pair.addDrawCall(drawCall);
    if (drawCallGroup.key != 0) {
        drawCallGroup.drawCallCount++;
    }
    drawCall.minWorldTransform = 0xFFFF;
    drawCall.maxWorldTransform = 0;
    drawCall.triangleCount = 0;
    drawCall.dsdx = 0;
    drawCall.dtdy = 0;
    drawCall.loadOperationIndex = 0;
    drawCall.loadOperationCount = 0;
}

// Captures the RDP state of every marked attribute. The tile records of this form follow the
// texture state: with the texture-LOD bit one per level, otherwise one while texturing is on.
void State::updateDrawCall() {
    const RDP &r = *rdp;
    DrawCall &d = drawCall;
    auto copy4 = [](float *to, const float *from) { std::copy(from, from + 4, to); };
    if (drawStatus.isChanged(DrawAttribute::Combine)) {
        const uint64_t combine = r.combines[r.combineCount - 1];
        d.colorCombiner[0] = uint32_t(combine);
        d.colorCombiner[1] = uint32_t(combine >> 32);
    }
    if (drawStatus.isChanged(DrawAttribute::OtherMode)) {
        d.otherModeL = r.otherModeLow;
        d.otherModeH = r.otherModeHigh;
    }
    if (drawStatus.isChanged(DrawAttribute::PrimColor)) {
        copy4(d.primColor, r.primColors[r.primCount - 1]);
        d.primLOD[0] = r.primLods[r.primCount - 1][0];
        d.primLOD[1] = r.primLods[r.primCount - 1][1];
    }
    if (drawStatus.isChanged(DrawAttribute::PrimDepth)) {
        d.primDepth[0] = r.primDepth[0];
        d.primDepth[1] = r.primDepth[1];
    }
    if (drawStatus.isChanged(DrawAttribute::EnvColor)) {
        copy4(d.envColor, r.envColors[r.envCount - 1]);
    }
    if (drawStatus.isChanged(DrawAttribute::FogColor)) {
        copy4(d.fogColor, r.fogColors[r.fogCount - 1]);
    }
    if (drawStatus.isChanged(DrawAttribute::FillColor)) {
        d.fillColor = r.fillColors[r.fillCount - 1];
    }
    if (drawStatus.isChanged(DrawAttribute::BlendColor)) {
        copy4(d.blendColor, r.blendColors[r.blendCount - 1]);
    }
    if (drawStatus.isChanged(DrawAttribute::Convert)) {
        std::copy(std::begin(r.convert), std::end(r.convert), d.convertK);
    }
    if (drawStatus.isChanged(DrawAttribute::Key)) {
        std::copy(r.keyCenter, r.keyCenter + 3, d.keyCenter);
        std::copy(r.keyScale, r.keyScale + 3, d.keyScale);
    }
    if (drawStatus.isChanged(DrawAttribute::Scissor)) {
        d.scissor = r.scissors[r.scissorCount - 1];
        d.scissorMode = r.scissorModes[r.scissorCount - 1];
        d.scissorLeftOrigin = r.scissorLeftOrigins[r.scissorCount - 1];
        d.scissorRightOrigin = r.scissorRightOrigins[r.scissorCount - 1];
    }
    if (drawStatus.isChanged(DrawAttribute::Combine) || drawStatus.isChanged(DrawAttribute::OtherMode) ||
        drawStatus.isChanged(DrawAttribute::Texture)) {
        const bool textureLod = (r.otherModeHigh >> 16) & 1;
        const uint32_t count = textureLod ? d.textureLevels : (d.textureOn ? 1 : 0);
        d.rdpTileCount = count;
        d.rdpTileIndex = uint32_t(workload.drawCallTiles.size());
        for (uint32_t i = 0; i < count; i++) {
            DrawCallTile tile;
            tile.tile = r.tiles[(d.textureTile + i) % 8];
            tile.valid = tile.tile.line != 0;
            tile.textureHash = r.tileReplacementHashes[(d.textureTile + i) % 8];
            tile.minS = tile.minT = INT32_MAX;
            tile.maxS = tile.maxT = INT32_MIN;
            workload.drawCallTiles.push_back(tile);
        }
    }
    if (drawStatus.isChanged(DrawAttribute::GeometryMode)) {
        d.geometryMode = rsp->geometryModes[rsp->geometryModeCount - 1];
    }
    if (drawStatus.isChanged(DrawAttribute::ObjRenderMode)) {
        d.objRenderMode = rsp->objRenderMode;
    }
    if (drawStatus.isChanged(DrawAttribute::Extended)) {
        d.extendedType = rsp->vertexZTestMode;
        d.extendedValue = rsp->vertexZTestIndex;
    }
    if (drawStatus.isChanged(DrawAttribute::ExtendedRDP)) {
        d.extendedFlags = r.extendedFlags;
    }
    Workload::DrawRange &loads = workload.drawRanges[Workload::LoadOperationsRange];
    const uint32_t loadCount = uint32_t(workload.loadOperations.size());
    d.loadOperationCount += loadCount - uint32_t(loads.end);
    d.loadOperationIndex = loadCount - d.loadOperationCount;
    loads.end = loadCount;
    drawStatus.clear();
}

void State::submitFramebufferPair(uint32_t reason) {
    if (workload.framebufferPairCount <= workload.submittedPairCount) {
        return;
    }
    FramebufferPair &pair = workload.currentPair();
    pair.flushReason = reason;
    if (!pair.drawColorArea.isEmpty()) {
        const uint32_t rows = uint32_t(std::max(0, pair.drawColorArea.bottom(true)));
        Framebuffer &color = framebufferManager.get(pair.colorAddress, pair.colorSiz, pair.colorWidth, rows);
        color.modificationCounter = framebufferManager.nextModificationCounter();
    }
    pair.displayListAddress = displayListAddress;
    pair.displayListCounter = displayListCounter;
    rdp->colorImageChanged = true;
    rdp->depthImageChanged = true;
    workload.submittedPairCount++;
}

void State::replayTMEMLoads() {
    for (const LoadOperation &load : workload.loadOperations) {
        switch (load.type) {
        case LoadOperation::Type::Tile:
            rdp->executeLoadTile(load.tile, load.texture, false);
            break;
        case LoadOperation::Type::Block:
            rdp->executeLoadBlock(load.tile, load.texture, false);
            break;
        case LoadOperation::Type::TLUT:
            rdp->executeLoadTLUT(load.tile, load.texture, false);
            break;
        }
    }
}

// End of frame: closes the last pair, replays the frame's texture loads into TMEM and begins
// the next workload with the per-frame settings back at their defaults.
void State::fullSync() {
    flush();
    submitFramebufferPair(5);
    replayTMEMLoads();
    rsp->markVerticesStale();
    workload.begin(frameCounter);
    frameCounter++;
    // The new workload receives the current transforms and state records again, so no vertex
    // of it points into the previous workload's lists.
    rsp->projectionChanged = true;
    rsp->mvpChanged = true;
    rsp->fogChanged = true;
    rsp->lightsChanged = true;
    rsp->lookAtChanged = true;
    rsp->setDefaults();
    rdp->resetRectangleSettings();
    disableExtendedGBI();
    resetExtendedSettings();
}

void State::resetExtendedSettings() {
    extendedAddressing = 0;
    extendedFramerate = 0xFFFF;
    extendedRenderToRAM = 0xFF;
    extendedScale = 1.0f;
    extendedPoint[0] = extendedPoint[1] = 8092.0f;
}

void State::setExtendedPoint(int16_t x, int16_t y) {
    extendedPoint[0] = float(x) / 4.0f;
    extendedPoint[1] = float(y) / 4.0f;
}

void State::beginDrawCallGroup(uint64_t key) {
    if (key == drawCallGroup.key) {
        return;
    }
    flush();
    const FramebufferPair &pair = workload.currentPair();
    drawCallGroup.pairIndex = workload.currentPairIndex();
    drawCallGroup.projectionIndex = pair.projectionCount == 0 ? 0 : pair.projectionCount - 1;
    drawCallGroup.drawCallIndex = pair.projectionCount == 0 ? 0 : pair.projections[pair.projectionCount - 1].drawCallCount;
    drawCallGroup.drawCallCount = 0;
    drawCallGroup.key = key;
}

void State::endDrawCallGroup() {
    if (drawCallGroup.key == 0) {
        return;
    }
    flush();
    if (drawCallGroup.drawCallCount > 0) {
        workload.drawCallGroups.push_back(drawCallGroup);
    }
    drawCallGroup = DrawCallGroup();
}

// This form keeps no RAM images of framebuffers, so no CPU write can be detected yet.
void State::checkFramebufferChanges() {}

} // namespace Tolvo
