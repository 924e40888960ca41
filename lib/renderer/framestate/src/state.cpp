/*
 * Gathers RSP and RDP state into draw calls, collects these in framebuffer pairs of the workload
 * in the queue's write slot, and hands that workload over at the end of each game frame. State
 * changes leave marks in drawStatus; updateDrawCall copies the marked attributes into drawCall,
 * and flush appends it to the current pair once it has triangles. submitFramebufferPair closes a
 * pair and records what it drew in framebufferManager. fullSync uploads the data, replays the
 * texture loads, stamps the workload and advances the queue. The queues must be set through setup
 * before drawing starts.
 */
#include "tolvo/state.h"

#include "tolvo/shader_library.h"

#include "tolvo/combiner_inputs.h"
#include "tolvo/configuration.h"
#include "tolvo/gbi.h"
#include "tolvo/interpreter.h"
#include "tolvo/rdp.h"
#include "tolvo/rsp.h"
#include "tolvo/shader_library.h"
#include "tolvo/present_queue.h"
#include "tolvo/raster_shader_cache.h"
#include "tolvo/render_worker.h"
#include "tolvo/texture_cache.h"
#include "tolvo/uber_shader.h"
#include "tolvo/workload_queue.h"

#include <algorithm>
#include <cassert>
#include <unordered_set>

namespace Tolvo {

// These stand in for configurations that the setup record leaves null, so the pointers in
// setupRecord can be dereferenced without a test. Being static, they outlive any State.
static const EmulatorConfiguration defaultEmulatorConfig;
static const EnhancementConfiguration defaultEnhancementConfig;
static const UserConfiguration defaultUserConfig;

State::State(uint8_t *rdram, uint32_t rdramSize, uint32_t *miInterrupt, std::function<void()> checkInterrupts)
    : rdram(rdram), rdramSize(rdramSize), miInterrupt(miInterrupt), checkInterrupts(std::move(checkInterrupts)) {
    setupRecord.emulatorConfig = &defaultEmulatorConfig;
    setupRecord.enhancementConfig = &defaultEnhancementConfig;
    setupRecord.userConfig = &defaultUserConfig;
    // Both processors must exist before reset, which calls into each of them.
    rsp = std::make_unique<RSP>(this);
    rdp = std::make_unique<RDP>(this);
    reset();
}

// Defined here, where RSP and RDP are complete types, as destroying the pointers that own them
// requires.
State::~State() = default;

// Turns a sample count of 1, 2, 4 or 8 into its power of two, 0 to 3. Any other count keeps the
// previous shift: 4 gives 2, while 6 gives whatever was in use.
uint32_t State::sampleShift(uint32_t sampleCount, uint32_t previous) {
    for (uint32_t shift = 0; shift <= 3; shift++) {
        if (sampleCount == 1u << shift) {
            return shift;
        }
    }
    return previous;
}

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
    // Without a device the objects below stay null, and fullSync then takes the path that does not
    // render in place.
    drenn::RenderDevice *device = setupRecord.device;
    rendererDescriptorSets = device ? std::make_unique<FramebufferRendererDescriptorSets>(device) : nullptr;
    framebufferRenderer =
        device && setupRecord.shaderLibrary ? std::make_unique<FramebufferRenderer>(device, setupRecord.shaderLibrary) : nullptr;
    renderFramebufferManager = device ? std::make_unique<RenderFramebufferManager>(device) : nullptr;
    // usesHDR reads the shader library from setupRecord, so the record has to be stored before
    // this call.
    renderTargetManager.setUsesHDR(usesHDR());
    applyMultisampling();
}

void State::applyMultisampling() {
    msaaSampleShift = sampleShift(setupRecord.userConfig->msaaSampleCount(), msaaSampleShift);
    renderTargetManager.setMultisampling(drenn::RenderMultisampling{.sampleCount = 1u << msaaSampleShift});
}

// Releases what was built for the old sample count, framebuffers before the render targets they
// are made from, and only then applies the new count. The renderer's dummy targets go too, since
// they would no longer match.
void State::updateMultisampling() {
    if (renderFramebufferManager != nullptr) {
        renderFramebufferManager->destroyAll();
    }
    renderTargetManager.destroyAll();
    applyMultisampling();
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->releaseDummyTargets();
    }
}

bool State::usesHDR() const {
    return setupRecord.shaderLibrary != nullptr && setupRecord.shaderLibrary->usesHDR;
}

void State::reset() {
    displayListAddress = 0;
    displayListCounter = 0;
    frameCounter = 0;
    // Key 0 means that no draw call group is open.
    drawCallGroup.key = 0;
    rsp->reset();
    rdp->reset();
    // The key and conversion values keep what they held.
    DrawCall cleared;
    std::copy(std::begin(drawCall.keyCenter), std::end(drawCall.keyCenter), cleared.keyCenter);
    std::copy(std::begin(drawCall.keyScale), std::end(drawCall.keyScale), cleared.keyScale);
    std::copy(std::begin(drawCall.keyWidth), std::end(drawCall.keyWidth), cleared.keyWidth);
    std::copy(std::begin(drawCall.convertK), std::end(drawCall.convertK), cleared.convertK);
    drawCall = cleared;
    // Attributes start out marked as changed, so the next updateDrawCall captures the RSP and RDP
    // state instead of leaving the cleared values in place.
    drawStatus = DrawStatus(0x0FFFFFFF);
}

// The result is the slot being written at the time of the call. A reference taken before fullSync
// advances the queue names the workload handed over, so fetch it again afterwards.
Workload &State::currentWorkload() {
    assert(setupRecord.workloadQueue != nullptr);
    return setupRecord.workloadQueue->writeSlot();
}

uint8_t *State::checkedRdramPointer(uint64_t address, uint64_t size) const {
    // Subtracting avoids the wrap that address + size could have in 64 bits. An empty range at the
    // very end passes and yields a pointer one past RDRAM, which must not be read.
    if (address > rdramSize || size > rdramSize - address) {
        return nullptr;
    }
    return rdram + address;
}

bool State::isCommandInRdram(const GBICommand *command) const {
    const uintptr_t at = reinterpret_cast<uintptr_t>(command);
    const uintptr_t base = reinterpret_cast<uintptr_t>(rdram);
    // The whole command must fit, not just its first byte. With RDRAM smaller than one command the
    // subtraction wraps to a huge limit, which the last test rejects; at >= base comes first
    // because at - base is unsigned too.
    return at >= base && (at & 3) == 0 && at - base <= uint64_t(rdramSize) - sizeof(GBICommand) && rdramSize >= sizeof(GBICommand);
}

// Returns nullptr when no call is left to return from, so the result must be tested before use.
GBICommand *State::popReturnAddress() {
    if (displayListReturnStack.empty()) {
        return nullptr;
    }
    GBICommand *top = displayListReturnStack.back();
    displayListReturnStack.pop_back();
    return top;
}

// The bit is set before the callback runs, so the callback finds the interrupt already pending.
// Either of the two may be absent.
static void raiseInterrupt(uint32_t *miInterrupt, const std::function<void()> &checkInterrupts, uint32_t bit) {
    if (miInterrupt != nullptr) {
        *miInterrupt |= bit;
    }
    if (checkInterrupts) {
        checkInterrupts();
    }
}

void State::triggerSPInterrupt() {
    raiseInterrupt(miInterrupt, checkInterrupts, 0x01);
}

void State::triggerDPInterrupt() {
    raiseInterrupt(miInterrupt, checkInterrupts, 0x20);
}

void State::enableExtendedGBI(uint8_t opcode) {
    if (setupRecord.interpreter != nullptr) {
        setupRecord.interpreter->extendedOpcode = opcode;
    }
}

// Opcode 0 turns the extension off. beginNextWorkload calls this, so the extension has to be
// enabled again in each frame that uses it.
void State::disableExtendedGBI() {
    if (setupRecord.interpreter != nullptr) {
        setupRecord.interpreter->extendedOpcode = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Draw-call formation
// ---------------------------------------------------------------------------------------------

bool State::flushIfChanged() {
    // The result tells whether state changed, not whether a draw call was added: flush does
    // nothing without triangles. The marks remain set until updateDrawCall clears them.
    if (!drawStatus.isAnyChanged()) {
        return false;
    }
    flush();
    return true;
}

void State::flush() {
    // Without triangles the draw call stays open and keeps its state and its gathered texture
    // loads for the triangles to come.
    if (drawCall.triangleCount == 0) {
        return;
    }
    Workload &workload = currentWorkload();
    FramebufferPair &pair = workload.currentPair();
    drawCall.noNearClipping = rsp->noNearClipping;
    drawCall.cullMask = rsp->cullBothMask;
    drawCall.shadeSmoothMask = rsp->shadingSmoothMask;
    // updateDrawCall clears the mask after capturing, so what it holds here are the changes made
    // since this draw call took its state.
    drawCall.changedAttributes = drawStatus.mask;
    drawCall.uid = workload.drawCallCount++;
    pair.addDrawCall(drawCall);
    if (drawCallGroup.key != 0) {
        // The group's first draw call fixes its position. The indices are counts minus 1, so they
        // are right only after addDrawCall has added the draw.
        if (drawCallGroup.drawCallCount == 0) {
            drawCallGroup.pairIndex = workload.framebufferPairCount - 1;
            drawCallGroup.projectionIndex = pair.projectionCount - 1;
            drawCallGroup.drawCallIndex = pair.projections[pair.projectionCount - 1].drawCallCount - 1;
        }
        drawCallGroup.drawCallCount++;
    }
    // Type 1 starts counting vertices and type 2 stops; those draw calls are not counted
    // themselves. A type 1 draw followed by ordinary draws of 10 and 4 triangles adds 30 + 12 =
    // 42.
    if (drawCall.extendedType == 2) {
        extendedVertexCounting = 0;
    }
    else if (drawCall.extendedType == 1) {
        extendedVertexCounting = 1;
    }
    else if (extendedVertexCounting == 1) {
        workload.extendedVertexCount += 3 * drawCall.triangleCount;
    }
    // Minimum above maximum is an empty range, so the first transform used sets both. Fields not
    // reset here carry over to the next draw call, because updateDrawCall copies only what is
    // marked.
    drawCall.minWorldTransform = 0xFFFF;
    drawCall.maxWorldTransform = 0;
    drawCall.triangleCount = 0;
    drawCall.dsdx = 0;
    drawCall.dtdy = 0;
    drawCall.loadOperationIndex = 0;
    drawCall.loadOperationCount = 0;
}

// Texels the tile can sample along one axis: the clamped length or the mask period.
static uint16_t sampleExtent(uint8_t mask, uint8_t mode, uint16_t ul, uint16_t lr) {
    // Tile corners are in quarter texels and inclusive: ul 0 and lr 124 give (124 - 0 + 4) / 4 =
    // 32. A mask of 0 always clamps, and a corner pair in reverse order still counts as 1 texel.
    const int32_t length = (mask == 0 || (mode & 2)) ? std::max(1, (int32_t(lr) - int32_t(ul) + 4) / 4) : 0xFFFF;
    // Mask 5 repeats after 32 texels, so a clamped length of 64 is cut to 32. The cap at 15 keeps
    // the period within 16 bits.
    const int32_t period = mask == 0 ? 0xFFFF : int32_t(1) << std::min<uint8_t>(mask, 15);
    return uint16_t(std::min(length, period));
}

// Adds one record to drawCallTiles and one to rdpTiles for each tile the draw call can sample, at
// the same index in both. It reads the combiner and other modes from drawCall, so these must be
// captured first.
void State::buildDrawCallTiles() {
    Workload &workload = currentWorkload();
    DrawCall &d = drawCall;
    const RDP &r = *rdp;
    const bool copyWithGPU = emulatorConfig().framebuffer.copyWithGPU;
    if ((d.otherModeH >> 16) & 1) {
        d.rdpTileCount = d.textureLevels;
    }
    else {
        const bool u0 = combinerUsesTexel(d.colorCombiner, d.otherModeL, d.otherModeH, 0, false);
        const bool u1 = combinerUsesTexel(d.colorCombiner, d.otherModeL, d.otherModeH, 1, false);
        // Using texel 1 takes two tiles even if texel 0 is unused, because texel 1 reads the
        // descriptor after the first.
        d.rdpTileCount = u1 ? 2 : u0 ? 1 : 0;
    }
    // The tile index is left from an earlier draw call here, so it means nothing while the count
    // is 0.
    if (d.rdpTileCount == 0) {
        return;
    }
    d.rdpTileIndex = uint32_t(workload.rdpTiles.size());
    // Both lists grow before the loop takes references into them; growing them inside it could
    // leave those references dangling. Building again appends new records and leaves the former
    // ones in the workload.
    workload.rdpTiles.resize(d.rdpTileIndex + d.rdpTileCount);
    workload.drawCallTiles.resize(d.rdpTileIndex + d.rdpTileCount);
    const uint32_t tlut = r.otherModeHigh & 0xC000;
    for (uint32_t i = 0; i < d.rdpTileCount; i++) {
        // Descriptors wrap around at 8: a draw starting at tile 7 with two tiles uses 7 and 0.
        const uint32_t descriptor = (d.textureTile + i) % 8;
        const TileDescriptor &t = r.tiles[descriptor];
        DrawCallTile &record = workload.drawCallTiles[d.rdpTileIndex + i];
        RDPTile &gpu = workload.rdpTiles[d.rdpTileIndex + i];
        // A tile with no row length is marked invalid and nothing else is filled in, so readers
        // must test valid first.
        if (t.line == 0) {
            record.valid = 0;
            continue;
        }
        const bool rgba32 = t.fmt == 0 && t.siz == 3;
        const uint32_t siz = std::min<uint32_t>(t.siz, 3);
        record.valid = 1;
        record.tile = t;
        record.reinterpretTileCopy = 0;
        record.tileCopySiz = 0;
        record.tileCopyFmt = 0;
        record.tlut = tlut;
        record.minS = record.minT = INT32_MAX;
        record.maxS = record.maxT = INT32_MIN;
        record.rowTexels = uint16_t(uint32_t(t.line) << (rgba32 ? 5 - siz : 4 - siz));
        record.sampleWidth = sampleExtent(t.masks, t.cms, t.uls, t.lrs);
        record.sampleHeight = sampleExtent(t.maskt, t.cmt, t.ult, t.lrt);
        const uint32_t sizShift = std::min<uint32_t>(siz, 2);
        const int64_t bytes = int64_t((uint32_t(record.sampleWidth) << sizShift) / 2) + (8 * int64_t(record.sampleHeight) - 8) * t.line;
        // A palette or the second half of 32-bit texels occupies the upper half of TMEM, which
        // leaves 2048 bytes instead of 4096. Exactly 2048 still fits.
        record.exceedsTMEM = bytes > ((tlut != 0 || rgba32) ? 2048 : 4096);

        gpu.fmt = t.fmt;
        gpu.siz = t.siz;
        gpu.stride = uint32_t(t.line) * 8;
        gpu.address = uint32_t(t.tmem) * 8;
        gpu.palette = t.palette;
        gpu.masks = t.masks == 0 ? 0 : 1u << std::min<uint8_t>(t.masks, 15);
        gpu.maskt = t.maskt == 0 ? 0 : 1u << std::min<uint8_t>(t.maskt, 15);
        gpu.shifts = tileShiftFactor(t.shifts);
        gpu.shiftt = tileShiftFactor(t.shiftt);
        gpu.uls = float(t.uls);
        gpu.ult = float(t.ult);
        // With mask 0 the hardware has no period to wrap at, so the clamp bit is added.
        const uint32_t modeS = t.cms | (t.masks == 0 ? 2 : 0), modeT = t.cmt | (t.maskt == 0 ? 2 : 0);
        if (d.textureOn) {
            gpu.lrs = float(t.lrs);
            gpu.lrt = float(t.lrt);
            gpu.cms = modeS;
            gpu.cmt = modeT;
        }
        else {
            // With texturing off both corners coincide and clamping is forced, so any coordinate
            // lands on the tile's first texel.
            gpu.lrs = gpu.uls;
            gpu.lrt = gpu.ult;
            gpu.cms = t.cms | 2;
            gpu.cmt = t.cmt | 2;
        }
        auto clampFits = [](uint8_t mask, uint8_t mode, uint16_t ul, uint16_t lr) {
            // A sampler clamps at the texture's edge, so the clamped length must equal the mask
            // period: lr 124, ul 0 and mask 5 give 31 + 1 - 0 = 32, which fits.
            return mask == 0 || !(mode & 2) || ((int32_t(lr) + 4) >> 2) - (int32_t(ul) >> 2) == int32_t(1) << std::min<uint8_t>(mask, 15);
        };
        if (clampFits(t.masks, t.cms, t.uls, t.lrs) && clampFits(t.maskt, t.cmt, t.ult, t.lrt)) {
            // Mirror with clamp counts as clamp.
            auto samplerMode = [](uint32_t mode) { return (mode & 2) ? 2u : (mode & 1); };
            // Modes are 0 for wrap, 1 for mirror and 2 for clamp, which gives the values 1 to 9;
            // clamp on S with mirror on T is 1 + 6 + 1 = 8. The value 0 is kept for tiles no
            // sampler matches.
            gpu.nativeSampler = 1 + 3 * samplerMode(modeS) + samplerMode(modeT);
        }
        else {
            gpu.nativeSampler = 0;
        }

        uint32_t start = t.tmem;
        if (tlut != 0 || rgba32) {
            // Texels lie in the lower 256 words in these cases, so the address is reduced to that
            // half.
            start &= 0xFF;
        }
        uint64_t end = start + ((uint64_t(record.sampleWidth) << sizShift) / 2 + 8 * (uint64_t(record.sampleHeight) - 1) * t.line) / 8;
        const uint32_t limit = rgba32 ? 256 : 512;
        // A tile that runs past the end wraps around in TMEM, so the whole range is looked up
        // rather than one that stops at the limit.
        if (end > limit) {
            start = 0;
            end = limit;
        }
        const TMEMRegionLookup lookup =
            framebufferManager.findTMEMRegion(start, uint32_t(end), record.rowTexels, t.siz, t.fmt, tlut != 0, t.palette);
        record.readsFramebuffer = lookup.drawnOverlap;
        // A drawn image found in TMEM replaces the loaded texture, with the lookup's copy id in
        // place of a texture hash and the copy's own size and format.
        if (copyWithGPU && lookup.width != 0) {
            record.usesTileCopy = 1;
            record.textureHash = lookup.tileCopyId;
            record.tileCopyWidth = uint16_t(lookup.width);
            record.tileCopyHeight = uint16_t(lookup.height);
            record.reinterpretTileCopy = tlut != 0 || lookup.needsReinterpretation;
            record.tileCopySiz = lookup.siz;
            record.tileCopyFmt = lookup.fmt;
            gpu.nativeSampler = 0;
        }
        else {
            record.usesTileCopy = 0;
            record.textureHash = r.tileReplacementHashes[descriptor];
            if (record.readsFramebuffer) {
                // The tile samples pixels that were drawn, but not through a tile copy, so the
                // current pair has to be synchronised.
                workload.currentPair().syncRequired = 1;
            }
        }
    }
}

// Captures the RSP and RDP state of every marked attribute.
void State::updateDrawCall() {
    const RDP &r = *rdp;
    DrawCall &d = drawCall;
    auto copy4 = [](float *to, const float *from) { std::copy(from, from + 4, to); };
    if (drawStatus.isChanged(DrawAttribute::Combine)) {
        // The RDP keeps several of its states as stacks and the draw call takes the top entry, so
        // each count must be at least 1.
        const uint64_t combine = r.combines[r.combineCount - 1];
        d.colorCombiner[0] = uint32_t(combine);
        d.colorCombiner[1] = uint32_t(combine >> 32);
    }
    if (drawStatus.isChanged(DrawAttribute::OtherMode)) {
        d.otherModeL = r.otherModeLow;
        d.otherModeH = r.otherModeHigh;
    }
    if (drawStatus.isChanged(DrawAttribute::GeometryMode)) {
        d.geometryMode = rsp->geometryModes[rsp->geometryModeCount - 1];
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
        std::copy(r.keyWidth, r.keyWidth + 3, d.keyWidth);
    }
    if (drawStatus.isChanged(DrawAttribute::Scissor)) {
        d.scissor = r.scissors[r.scissorCount - 1];
        d.scissorMode = r.scissorModes[r.scissorCount - 1];
        d.scissorLeftOrigin = r.scissorLeftOrigins[r.scissorCount - 1];
        d.scissorRightOrigin = r.scissorRightOrigins[r.scissorCount - 1];
    }
    // Comes after the combiner and other modes are captured, since both decide how many tiles are
    // needed. A Texture mark alone also rebuilds the tiles, which beginNextWorkload relies on.
    if (drawStatus.isChanged(DrawAttribute::Combine) || drawStatus.isChanged(DrawAttribute::OtherMode) ||
        drawStatus.isChanged(DrawAttribute::Texture)) {
        buildDrawCallTiles();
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
    // The texture loads made since the previous draw call.
    Workload &workload = currentWorkload();
    Workload::DrawRange &loads = workload.drawRanges[Workload::LoadOperations];
    const uint32_t loadCount = uint32_t(workload.loadOperations.size());
    // The count adds up when state is captured several times before a flush. With 5 loads already
    // assigned and 8 made, count is 3 and index 5; two more loads give count 5, still from index
    // 5.
    d.loadOperationCount += loadCount - uint32_t(loads.end);
    d.loadOperationIndex = loadCount - d.loadOperationCount;
    loads.end = loadCount;
    drawStatus.clear();
}

// Width in pixels of the drawn image: the pair's, or for a single row only what was drawn.
static uint16_t drawnWidth(const FramebufferPair &pair, const FixedRect &area, int32_t rows) {
    if (rows > 1) {
        return pair.colorWidth;
    }
    // A single row is often a plain block of memory with a nominal width: of 320 pixels with
    // drawing up to 64, only 64 count as drawn.
    return uint16_t(std::clamp<int32_t>(area.right(true), 0, pair.colorWidth));
}

// Closes the open pair: gives it the pending framebuffer work, then updates the colour and depth
// framebuffers it drew. The draw calls must be flushed before, or their triangles miss this pair.
void State::submitFramebufferPair(uint32_t reason) {
    Workload &workload = currentWorkload();
    // With no open pair there is nothing to submit, so calling this twice in a row is harmless.
    if (workload.framebufferPairCount <= workload.submittedPairCount) {
        return;
    }
    const uint32_t pairIndex = workload.currentPairIndex();
    FramebufferPair &pair = workload.framebufferPairs[pairIndex];
    pair.flushReason = reason;
    pair.ramChangeAddresses.insert(pair.ramChangeAddresses.end(), ramChangeAddresses.begin(), ramChangeAddresses.end());
    ramChangeAddresses.clear();
    pair.startFbOperations.insert(pair.startFbOperations.end(), framebufferOperations.begin(), framebufferOperations.end());
    framebufferOperations.clear();
    // A pair that drew no colour is still submitted, but leaves the framebuffer records alone.
    if (!pair.drawColorArea.isEmpty()) {
        const int32_t rows = pair.drawColorArea.bottom(true);
        const uint32_t height = uint32_t(std::max(0, rows));
        const uint16_t colorWidth = drawnWidth(pair, pair.drawColorArea, rows);
        Framebuffer &color = framebufferManager.get(pair.colorAddress, pair.colorSiz, pair.colorWidth, height);
        // The change flags are read before they are cleared below, so each change is reported to
        // one pair only.
        pair.colorChanged = (color.widthChanged || color.sizChanged) ? 1 : color.overwritten;
        color.clearChangeFlags();
        color.addDitherPatternCounts(pair.ditherPatternCounts);
        Framebuffer *depth = nullptr;
        uint16_t depthWidth = 0;
        if (pair.depthRead || pair.depthWrite) {
            depthWidth = pair.drawDepthArea.isNull() ? 0 : drawnWidth(pair, pair.drawDepthArea, rows);
            // The colour reference is used again further down, so this second lookup must not
            // invalidate it.
            depth = &framebufferManager.get(pair.depthAddress, 2, pair.colorWidth, height);
            pair.depthChanged = (depth->widthChanged || depth->sizChanged) ? 1 : depth->overwritten;
            depth->clearChangeFlags();
            if (pairIndex > 0) {
                FramebufferPair &previous = workload.framebufferPairs[pairIndex - 1];
                // Games clear depth by filling the depth buffer as if it were a colour image. A
                // preceding pair of nothing but fills at this pair's depth address is therefore
                // flagged as such a clear.
                if (previous.fillRectsOnly && previous.colorAddress == pair.depthAddress && previous.colorSiz == 2) {
                    previous.depthClearFlags |= 1;
                }
            }
        }
        if (pair.colorChanged || pair.depthChanged) {
            pair.syncRequired = 1;
        }
        // Colour and depth of one pair share a single counter value, so neither counts as newer
        // than the other.
        const uint64_t counter = framebufferManager.nextModificationCounter();
        auto markDrawn = [&](Framebuffer &framebuffer, uint16_t width, uint8_t format) {
            const uint64_t bytes = uint64_t(framebuffer.imageRowBytes(width)) * framebuffer.height;
            const uint32_t drawnBytes = uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
            // imageBytes only grows here, so a smaller draw does not shrink the known image. The
            // next line stops at 0: with 100 changed bytes and 300 drawn, 100 are taken off.
            framebuffer.imageBytes = std::max(framebuffer.imageBytes, drawnBytes);
            framebuffer.ramChangeBytes -= std::min(framebuffer.ramChangeBytes, drawnBytes);
            framebuffer.format = format;
            framebuffer.modificationCounter = counter;
            framebufferManager.markOverlapping(framebuffer, framebuffer.address,
                                               uint32_t(std::min<uint64_t>(uint64_t(framebuffer.address) + bytes, UINT32_MAX)));
        };
        markDrawn(color, colorWidth, pair.colorFormat);
        if (depth != nullptr && pair.depthWrite && depthWidth != 0) {
            markDrawn(*depth, depthWidth, 5);
            depth->usedAsDepth = true;
        }
        if (pair.syncRequired) {
            framebufferManager.clearTMEMRegionFlags();
        }
    }
    pair.displayListAddress = displayListAddress;
    pair.displayListCounter = displayListCounter;
    // The submitted pair is closed, so both images count as changed for the drawing that follows.
    rdp->colorImageChanged = true;
    rdp->depthImageChanged = true;
    workload.submittedPairCount++;
}

void State::beginDrawCallGroup(uint64_t key) {
    if (key == drawCallGroup.key) {
        return;
    }
    // The flush comes before the key changes, so triangles gathered so far are counted under the
    // former key. Repeating the current key has no effect and does not split the draw call.
    flush();
    drawCallGroup.drawCallCount = 0;
    drawCallGroup.key = key;
}

void State::endDrawCallGroup() {
    if (drawCallGroup.key == 0) {
        return;
    }
    // The last triangles are flushed while the key is still set, or they would not be counted. A
    // group without draw calls is dropped.
    flush();
    if (drawCallGroup.drawCallCount != 0) {
        currentWorkload().drawCallGroups.push_back(drawCallGroup);
    }
    drawCallGroup.key = 0;
}

// ---------------------------------------------------------------------------------------------
// End of frame
// ---------------------------------------------------------------------------------------------

// Framebuffer operations and RAM changes still pending go to the workload's last pair, made
// for the current colour image when the workload has none.
void State::attachPendingFramebufferWork(Workload &workload) {
    // submitFramebufferPair takes both lists whenever a pair is open, so entries remain only if
    // the last pair was already submitted or the workload has none.
    if (framebufferOperations.empty() && ramChangeAddresses.empty()) {
        return;
    }
    if (workload.framebufferPairCount == 0) {
        const TextureImage &color = rdp->colorImage;
        workload.addFramebufferPair(color.address, color.fmt, color.siz, color.width, rdp->depthAddress);
    }
    FramebufferPair &last = workload.framebufferPairs[workload.framebufferPairCount - 1];
    last.startFbOperations.insert(last.startFbOperations.end(), framebufferOperations.begin(), framebufferOperations.end());
    last.ramChangeAddresses.insert(last.ramChangeAddresses.end(), ramChangeAddresses.begin(), ramChangeAddresses.end());
    framebufferOperations.clear();
    ramChangeAddresses.clear();
}

// Must run before beginNextWorkload, which puts these settings back at their defaults.
void State::storeExtendedSettings(Workload &workload) {
    std::copy(std::begin(texcoordWrapPeriod), std::end(texcoordWrapPeriod), workload.texcoordWrapPeriod);
    std::copy(std::begin(texcoordWrapReserved), std::end(texcoordWrapReserved), workload.texcoordWrapReserved);
    workload.extendedScale = extendedScale;
    workload.scaleLOD = enhancementConfig().scaleLOD ? 1 : 0;
    workload.reserved = extendedReserved;
}

// Hands the data to the uploaders without recording the copies; when not rendering in place,
// copyUploadsAndWait does that later. False means a worker or uploader is missing and nothing was
// submitted.
bool State::uploadDrawData(Workload &workload) {
    RenderWorker *worker = setupRecord.worker;
    BufferUploader *drawDataUploader = setupRecord.uploaders[0];
    BufferUploader *transformUploader = setupRecord.uploaders[1];
    if (worker == nullptr || drawDataUploader == nullptr || transformUploader == nullptr) {
        return false;
    }
    // The transforms ride the second uploader only, so no buffer receives two copies.
    std::vector<BufferUploader::Upload> drawData = workload.drawDataUploads(worker->device->getCapabilities().raytracing);
    std::vector<BufferUploader::Upload> transforms;
    for (auto it = drawData.begin(); it != drawData.end();) {
        if (it->bufferPair == &workload.drawDataBuffers[Workload::WorldTransforms] ||
            it->bufferPair == &workload.drawDataBuffers[Workload::ViewProjTransforms]) {
            transforms.push_back(std::move(*it));
            it = drawData.erase(it);
        } else {
            ++it;
        }
    }
    drawDataUploader->submit(worker, drawData);
    workload.ensureOutputBuffers(worker->device);
    std::reverse(transforms.begin(), transforms.end());
    transformUploader->submit(worker, transforms);
    return true;
}

void State::beginPairReplay(Workload &workload) {
    FramebufferPairContext &context = pairContext;
    context.workload = &workload;
    // Both counters start at the first load and tile of this workload's ranges and are read before
    // advanceDrawRanges is called. The replay moves them on from pair to pair.
    context.loadCounter = uint32_t(workload.drawRanges[Workload::LoadOperations].start);
    context.tileCounter = uint32_t(workload.drawRanges[Workload::DrawCallTiles].start);
    context.firstTileNotUploaded = context.tileCounter;
    context.nextPairIndex = 0;
    context.processedPairCount = 0;
    context.drawDataBound = false;
    workload.advanceDrawRanges();
}

// Records the copies of both uploaders in one command list and blocks until the GPU has run it.
void State::copyUploadsAndWait() {
    RenderWorker *worker = setupRecord.worker;
    BufferUploader *drawDataUploader = setupRecord.uploaders[0];
    BufferUploader *transformUploader = setupRecord.uploaders[1];
    drenn::RenderCommandList *list = worker->commandList.get();
    list->begin();
    drawDataUploader->recordBarriersBeforeCopy(worker);
    transformUploader->recordBarriersBeforeCopy(worker);
    drawDataUploader->recordCopies(worker);
    transformUploader->recordCopies(worker);
    drawDataUploader->recordBarriersAfterCopy(worker);
    transformUploader->recordBarriersAfterCopy(worker);
    list->end();
    // Both uploaders are waited for before the list executes, so the copies cannot run ahead of
    // the data submitted for them.
    drawDataUploader->wait();
    transformUploader->wait();
    worker->execute();
    worker->wait();
}

void State::evictTextures(bool inPlace) {
    TextureCache *cache = textureCache();
    if (cache == nullptr) {
        return;
    }
    // When rendering in place the wait is skipped, and finishRenderToRAM releases the evicted
    // textures instead.
    if (!inPlace) {
        cache->waitForUploads();
    }
    evictedHashes.clear();
    if (cache->evictTextures(frameCounter, evictedHashes)) {
        textureDumper.forgetHashes(evictedHashes);
    }
}

void State::finishRenderToRAM(bool inPlace) {
    if (inPlace) {
        // The cache needs no null test, because fullSync sets inPlace only when there is one.
        textureCache()->releaseEvicted();
    }
    // Runs after the pairs have been replayed, so the hashes describe RAM as this frame left it.
    framebufferManager.hashRAMImages(rdramSpan());
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->nextFrame();
    }
    compareWithRDRAM = true;
}

// The frame rate, display rectangle, timers, inspector, lights, materials and identity of the
// workload about to be handed over.
void State::completeWorkload(Workload &workload, bool developer) {
    // 0xFFFF means the game set no frame rate, so it is estimated from the durations in the VI
    // history.
    workload.frameRate = extendedFramerate != 0xFFFF ? extendedFramerate : viHistory.estimateFramerate();
    if (viHistory.current().vi.isDisplayEnabled()) {
        workload.displayRectangle = viHistory.current().vi.viewRectangle();
    }
    displayListTimer.end();
    displayListTimer.log();
    updateScreenTimer.log();
    updateScreenTimer.reset();
    // Taken before fullSync advances the queue, so it names the slot of this workload and not of
    // the next.
    presentSlot = setupRecord.workloadQueue->writeCursor;
    if (developer) {
        renderInspectorWindow(workload);
    }
    addSceneLights(workload);
    applyMaterials(workload);
    // Comes after the inspector, which can change the debugger view that is copied into the
    // workload here.
    setWorkloadIdentity(workload, false);
}

// The next workload with the per-frame settings back at their defaults.
void State::beginNextWorkload() {
    // The queue has already advanced, so this prepares the new slot. It gets the counter's value
    // before the increment.
    setupRecord.workloadQueue->writeSlot().begin(frameCounter);
    frameCounter++;
    // The new workload receives the current transforms and state records again, so no vertex
    // of it points into the previous workload's lists.
    rsp->projectionChanged = true;
    rsp->mvpChanged = true;
    rsp->fogChanged = true;
    rsp->lightsChanged = true;
    rsp->lookAtChanged = true;
    framebufferManager.advanceFrame();
    framebufferManager.resetFrameFlags();
    disableExtendedGBI();
    resetExtendedSettings();
    rsp->setDefaults();
    rdp->resetRectangleSettings();
    // The draw call being formed names tiles of the finished workload: its next draw builds
    // them again in the new one.
    updateDrawStatusAttribute(DrawAttribute::Texture);
}

// Ends the game frame: finishes the draw calls, replays the texture loads pair by pair, hands
// the workload to the workload thread, optionally presents early and begins the next workload
// with the per-frame settings back at their defaults.
void State::fullSync() {
    // The pending triangles belong to the open pair, so they are flushed before it is submitted.
    flush();
    submitFramebufferPair(5);
    WorkloadQueue &queue = *setupRecord.workloadQueue;
    Workload &workload = queue.writeSlot();
    attachPendingFramebufferWork(workload);
    storeExtendedSettings(workload);
    // 0xFF leaves the choice to the configuration; 0 forces it off and any other value forces it
    // on.
    const bool renderToRAM = renderToRAMOverride != 0xFF ? renderToRAMOverride != 0 : emulatorConfig().framebuffer.renderToRAM;
    const UserConfiguration &user = userConfig();
    const bool developer = user.developerMode;
    checkTextureTiles(workload, developer);
    prepareDrawCalls(workload, developer, !user.threePointFiltering);

    workload.gpuTiles.resize(workload.drawCallTiles.size());
    workload.computeDrawRangeEnds();
    const bool uploading = uploadDrawData(workload);
    // Rendering in place needs all of these parts at once; if one is missing, the texture loads
    // are still replayed but no pair is rendered here.
    const bool inPlace = renderToRAM && uploading && setupRecord.uploaders[2] != nullptr && framebufferRenderer != nullptr &&
                         renderFramebufferManager != nullptr && setupRecord.rasterShaderCache != nullptr &&
                         textureCache() != nullptr;
    if (inPlace) {
        // Weights 0 and 1 draw the vertices where this frame puts them, with nothing blended in
        // from the previous frame.
        FramebufferRenderer::bindDrawBuffers(*rendererDescriptorSets, {.worker = setupRecord.worker, .workload = &workload,
                                                                       .outputs = VertexOutputs::of(workload), .prevFrameWeight = 0.0f,
                                                                       .curFrameWeight = 1.0f});
    }
    beginPairReplay(workload);
    FramebufferPairContext &context = pairContext;
    if (inPlace) {
        renderPairsInPlace(workload);
    } else {
        // The pairs must go in order, since each load changes the TMEM that later ones build on;
        // the counters are shared so each pair resumes where the last one stopped.
        for (uint32_t p = 0; p < workload.framebufferPairCount; p++) {
            replayTMEMLoads(workload, workload.framebufferPairs[p], context.loadCounter, context.tileCounter);
        }
    }
    // Loads no draw call followed still leave TMEM as the game left it.
    replayLoads(workload, context.loadCounter, workload.loadOperations.size());
    if (uploading && !inPlace) {
        copyUploadsAndWait();
    }
    evictTextures(inPlace);
    if (renderToRAM) {
        finishRenderToRAM(inPlace);
    }

    completeWorkload(workload, developer);
    // Loaded vertex slots keep what they need of this workload before it is handed over.
    rsp->markVerticesStale();
    // From here the workload thread may use the workload, so everything it needs must be written
    // above. The local reference still names this slot, not the new one.
    queue.advanceWrite();
    displayListTimer.reset();
    displayListTimer.start();
    presentEarlyAfterHandOver(workload);
    beginNextWorkload();
}

// The last pair of each colour address that the VI showed recently is presented at once.
void State::presentEarlyAfterHandOver(const Workload &workload) {
    const PresentQueue *presents = setupRecord.presentQueue;
    if (presents == nullptr || presents->presentFromRdram.load() ||
        enhancementConfig().presentation.mode != EnhancementConfiguration::PresentationMode::PresentEarly ||
        workload.framebufferPairCount == 0) {
        return;
    }
    static thread_local std::unordered_set<uint32_t> seenAddresses;
    seenAddresses.clear();
    // Goes backwards because the last pair at an address holds the finished picture; testing
    // before the decrement lets the unsigned index stop after 0.
    for (uint32_t p = workload.framebufferPairCount; p-- > 0;) {
        const FramebufferPair &pair = workload.framebufferPairs[p];
        // The address is noted even if the pair is unsuitable, so an earlier, unfinished pair at
        // the same address is not presented in its place.
        if (!seenAddresses.insert(pair.colorAddress).second || !pair.fastPathCompatible()) {
            continue;
        }
        for (uint32_t e = 0; e < 3; e++) {
            const VI &vi = viHistory.entry(e).vi;
            if (vi.framebufferAddress() == pair.colorAddress && vi.viewRectangle().width == pair.colorWidth &&
                vi.imageSize() == pair.colorSiz) {
                // Presents with the VI from the history, as the game has not switched to this
                // image yet. At most one image is presented early per frame.
                updateScreen(vi, true);
                return;
            }
        }
    }
}

// Sends one filled rectangle through the regular frame path, so it needs the queues and has
// fullSync's usual effects: the counters advance and the per-frame settings are reset.
double runDummyWorkload(State &state, uint32_t framebufferAddress) {
    state.startDisplayListTimer();
    state.rdp->setColorImage(0, 2, 320, framebufferAddress);
    state.rdp->setOtherMode(0x382C30, 0);
    // Coordinates are in quarter pixels: 1280 / 4 = 320 matches the width set above, and 960 / 4 =
    // 240 rows.
    state.rdp->fillRectangle(0, 0, 1280, 960);
    // Has to be set before fullSync, after which the write slot is another workload.
    state.currentWorkload().standIn = 1;
    state.fullSync();
    return state.stopDisplayListTimer();
}

void State::resetExtendedSettings() {
    texcoordWrapPeriod[0] = texcoordWrapPeriod[1] = 8092.0f;
    std::fill(std::begin(texcoordWrapReserved), std::end(texcoordWrapReserved), 0);
    // 0xFFFF here and 0xFF below mean not set. Zero could not serve for the override, since
    // fullSync reads it as forced off.
    extendedFramerate = 0xFFFF;
    renderToRAMOverride = 0xFF;
    extendedVertexCounting = 0;
    extendedScale = 1.0f;
    extendedAddressing = 0;
    extendedReserved = 0;
}

void State::setExtendedPoint(int16_t s, int16_t t) {
    // The values come in quarters: 4096 gives a period of 1024. They last until the frame ends and
    // resetExtendedSettings restores the default.
    texcoordWrapPeriod[0] = float(s) * 0.25f;
    texcoordWrapPeriod[1] = float(t) * 0.25f;
    std::fill(std::begin(texcoordWrapReserved), std::end(texcoordWrapReserved), 0);
}

void State::setWorkloadIdentity(Workload &workload, bool paused) {
    workloadCount++;
    workload.id = workloadCount;
    workload.presentId = presentCount;
    workload.debuggerCamera = debugger.camera;
    // The debugger's view cuts the frame short and picks the re-presented weight.
    workload.presentCut.lastPairIndex = debugger.viewFramebuffer;
    workload.presentCut.address = debugger.viewedImageAddress;
    workload.presentCut.lastDrawCallIndex = debugger.viewDrawCall;
    workload.presentCut.weight = debugger.interpolationWeight;
    workload.paused = paused;
    // A workload shown again while paused keeps the address results found when it was first
    // completed.
    if (paused) {
        return;
    }
    workload.presentAddressFound = 0;
    workload.presentAddress = 0;
    bool anyAddress = false, anyColor = false, anyMatch = false;
    for (VIFramebuffer &entry : viFramebuffers) {
        // Address 0 marks an entry of the list not filled yet.
        if (entry.address == 0) {
            continue;
        }
        anyAddress = true;
        for (uint32_t p = 0; p < workload.framebufferPairCount; p++) {
            const FramebufferPair &pair = workload.framebufferPairs[p];
            if (pair.drawColorArea.isEmpty()) {
                continue;
            }
            anyColor = true;
            if (pair.colorAddress == entry.address && pair.colorWidth == entry.width && pair.colorSiz == entry.siz) {
                // All entries and pairs are searched, so with several matches the last one found
                // sets presentAddress, while each matching entry gets this workload's id.
                entry.lastWorkloadId = workload.id;
                workload.presentAddressFound = 1;
                workload.presentAddress = pair.colorAddress;
                anyMatch = true;
            }
        }
    }
    // Reported missing only if the VI has shown some image and this workload drew colour, but none
    // of it to a listed image. A workload that drew no colour does not count as missing.
    workload.presentAddressMissing = anyAddress && anyColor && !anyMatch;
}

} // namespace Tolvo
