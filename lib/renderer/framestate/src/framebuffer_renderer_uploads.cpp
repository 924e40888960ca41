/*
 * Carries a frame's textures and buffers from the cache and workload to the descriptor sets and
 * the command list. takeTextureCacheSnapshot comes first, then addTextureUploads fills the GPU
 * tile records and assigns indices to tile copies. After that, submit starts the uploads and
 * points the descriptors at the buffers. recordBufferUploads then records the copies, the vertex
 * compute passes and the barriers, and waitForUploads blocks until the uploaders are done. The
 * versions remembered from the last binding let unchanged textures be skipped.
 */
#include "tolvo/framebuffer_renderer.h"

#include "tolvo/framebuffer_manager.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/texture.h"
#include "tolvo/texture_cache.h"

#include <algorithm>
#include <mutex>

namespace Tolvo {

using namespace drenn;

namespace {

RenderBuffer *bufferOf(const BufferPair &pair) {
    return pair.buffer.get();
}

// An index past the available views gives null instead of reading outside the vector.
const RenderBufferFormattedView *formattedView(const BufferPair &pair, size_t index = 0) {
    return index < pair.formattedViews.size() ? pair.formattedViews[index].get() : nullptr;
}

void setFormatted(RenderDescriptorSet *set, uint32_t slot, const BufferPair &pair, size_t view = 0) {
    set->setBuffer(slot, bufferOf(pair), 0, nullptr, formattedView(pair, view));
}

void setStructured(RenderDescriptorSet *set, uint32_t slot, const RenderBuffer *buffer, uint32_t stride, uint64_t size = 0) {
    const RenderBufferStructuredView view{stride, 0};
    set->setBuffer(slot, buffer, size, &view);
}

// What the shaders sample for a texture-map entry: the replacement when it is in force, else the
// decoded image, else the raw TMEM image.
RenderTexture *sampledTexture(const Texture *texture, const Texture *replacement, bool replacementsEnabled) {
    if (replacementsEnabled && replacement != nullptr) {
        return replacement->texture.get();
    }
    // The raw TMEM image is the last resort, for a texture that has not been decoded.
    return texture->texture != nullptr ? texture->texture.get() : texture->tmem.get();
}

} // namespace

// Points both compute sets at the workload's buffers and works out which vertices remain to be
// processed. It advances the write offsets, so a further call covers only vertices added since,
// and calling it twice before recordRSPPasses would lose the first range.
void FramebufferRenderer::bindDrawBuffers(FramebufferRendererDescriptorSets &sets, const DrawBuffersInput &input) {
    const Workload &workload = *input.workload;
    const VertexOutputs &outputs = input.outputs;
    RSPProcessCB &process = sets.processConstants;
    // The position offset alone determines the start for all three outputs, at 16 bytes per
    // vertex: an offset of 1536 means vertex 96.
    process.vertexStart = uint32_t(outputs.positions->writeOffset / 16);
    // The min keeps the unsigned subtraction from wrapping. With 100 vertices, a start of 96
    // leaves 4 and a start of 120 leaves 0.
    process.vertexCount = workload.vertexCount() - std::min(workload.vertexCount(), process.vertexStart);
    process.prevFrameWeight = input.prevFrameWeight;
    process.curFrameWeight = input.curFrameWeight;
    // The three offsets must advance by the same vertex count, using the strides given to dstPos,
    // dstTc and dstCol below, or the outputs drift apart.
    outputs.positions->writeOffset += 16ull * process.vertexCount;
    outputs.texcoords->writeOffset += 8ull * process.vertexCount;
    outputs.colors->writeOffset += 16ull * process.vertexCount;

    const auto &buffers = workload.drawDataBuffers;
    const RSPProcessDescriptorSet &p = *sets.processSet;
    RenderDescriptorSet *set = p.descriptorSet.get();
    setFormatted(set, p.srcPos, buffers[Workload::SrcPos]);
    setFormatted(set, p.srcVel, buffers[Workload::SrcVel]);
    setFormatted(set, p.srcTc, buffers[Workload::SrcTc]);
    setFormatted(set, p.srcTcVel, buffers[Workload::SrcTcVel]);
    setFormatted(set, p.srcCol, buffers[Workload::SrcCol], 0);
    // Colours and normals share one buffer and are read through its two formatted views.
    setFormatted(set, p.srcNorm, buffers[Workload::SrcCol], 1);
    setFormatted(set, p.srcViewProjIndices, buffers[Workload::SrcViewProjIndices]);
    setFormatted(set, p.srcWorldIndices, buffers[Workload::SrcWorldIndices]);
    setFormatted(set, p.srcFogIndices, buffers[Workload::SrcFogIndices]);
    setFormatted(set, p.srcLightIndices, buffers[Workload::SrcLightIndices]);
    setFormatted(set, p.srcLightCounts, buffers[Workload::SrcLightCounts]);
    setFormatted(set, p.srcLookAtIndices, buffers[Workload::SrcLookAtIndices]);
    setStructured(set, p.rspViewportVector, bufferOf(buffers[Workload::RSPViewportsBuffer]), 32);
    setStructured(set, p.rspFogVector, bufferOf(buffers[Workload::RSPFogsBuffer]), 8);
    setStructured(set, p.rspLightVector, bufferOf(buffers[Workload::RSPLightsBuffer]), 48);
    setStructured(set, p.rspLookAtVector, bufferOf(buffers[Workload::RSPLookAtsBuffer]), 32);
    setStructured(set, p.viewProjTransforms, bufferOf(buffers[Workload::ViewProjTransformsBuffer]), 64);
    setStructured(set, p.worldTransforms, bufferOf(buffers[Workload::WorldTransformsBuffer]), 64);
    setStructured(set, p.dstPos, outputs.positions->buffer.get(), 16);
    setStructured(set, p.dstTc, outputs.texcoords->buffer.get(), 8);
    setStructured(set, p.dstCol, outputs.colors->buffer.get(), 16);

    // Unlike the vertex range, the modify list is counted in full on each call.
    sets.modifyConstants.modifyCount = uint32_t(workload.srcModifyPos.size());
    const RSPModifyDescriptorSet &m = *sets.modifySet;
    setFormatted(m.descriptorSet.get(), m.srcModifyPos, buffers[Workload::SrcModifyPos]);
    setStructured(m.descriptorSet.get(), m.screenPos, outputs.positions->buffer.get(), 16);
}

// Records the pass that computes vertices and then the one that modifies positions. Both write the
// position buffer, so the order matters: modified positions would be overwritten if the passes
// were swapped. The constants and sets must have been filled by bindDrawBuffers.
void FramebufferRenderer::recordRSPPasses(FramebufferRendererDescriptorSets &sets, RenderWorker *worker, const ShaderLibrary *library,
                                          const VertexOutputs &outputs) {
    RenderCommandList *list = worker->commandList.get();
    const uint32_t vertexCount = sets.processConstants.vertexCount;
    if (vertexCount > 0) {
        RenderBufferBarrier barriers[3] = {{outputs.positions->buffer.get(), RenderBufferAccess::WRITE},
                                           {outputs.texcoords->buffer.get(), RenderBufferAccess::WRITE},
                                           {outputs.colors->buffer.get(), RenderBufferAccess::WRITE}};
        list->barriers(RenderBarrierStage::COMPUTE, barriers, 3, nullptr, 0);
        list->setPipeline(library->rspProcess.pipeline.get());
        list->setComputePipelineLayout(library->rspProcess.pipelineLayout.get());
        list->setComputePushConstants(0, &sets.processConstants, 0, 0);
        list->setComputeDescriptorSet(sets.processSet->descriptorSet.get(), 0);
        // Rounds up to groups of 64, so 65 vertices dispatch 2 groups.
        list->dispatch((vertexCount + 63) / 64, 1, 1);
        // The same three barriers are turned to read access so that drawing waits for the computed
        // vertices.
        for (RenderBufferBarrier &barrier : barriers) {
            barrier.accessBits = RenderBufferAccess::READ;
        }
        list->barriers(RenderBarrierStage::GRAPHICS, barriers, 3, nullptr, 0);
    }
    const uint32_t modifyCount = sets.modifyConstants.modifyCount;
    if (modifyCount > 0) {
        // Positions go back to compute write access, which also orders this pass after the vertex
        // pass when both run.
        RenderBufferBarrier barrier{outputs.positions->buffer.get(), RenderBufferAccess::WRITE};
        list->barriers(RenderBarrierStage::COMPUTE, &barrier, 1, nullptr, 0);
        list->setPipeline(library->rspModify.pipeline.get());
        list->setComputePipelineLayout(library->rspModify.pipelineLayout.get());
        list->setComputePushConstants(0, &sets.modifyConstants, 0, 0);
        list->setComputeDescriptorSet(sets.modifySet->descriptorSet.get(), 0);
        list->dispatch((modifyCount + 63) / 64, 1, 1);
        barrier.accessBits = RenderBufferAccess::READ;
        list->barriers(RenderBarrierStage::GRAPHICS, &barrier, 1, nullptr, 0);
    }
}

// Copies the map's state under its mutex, so the later steps see one consistent state without
// holding the lock. The textures are kept as raw pointers, which own nothing: the cache must keep
// them alive while this snapshot is used.
void FramebufferRenderer::takeTextureCacheSnapshot(TextureCache &cache) {
    {
        std::lock_guard lock(cache.textureMapMutex);
        const TextureMap &map = cache.textureMap;
        versions = map.versions;
        textures.resize(map.textures.size());
        for (size_t i = 0; i < map.textures.size(); i++) {
            textures[i] = map.textures[i].get();
        }
        replacements = map.replacements;
        freeIndices = map.freeIndices;
        // Starts at the size of the map; addTextureUploads raises it when tile copies need indices
        // past the end.
        textureCount = uint32_t(textures.size());
        mapVersion = map.version;
        replacementsEnabled = map.replacementsEnabled;
    }
    // Tile-copy bindings and their barriers belong to one snapshot and must not carry over to the
    // next.
    extraTextureBindings.clear();
    textureBarriers.clear();
}

// Writes gpuTiles[i] from tiles[i], so both arrays need count entries. Invalid tiles leave their
// record untouched. Needs a fresh snapshot, because tile copies take indices from its free list
// and texture count.
void FramebufferRenderer::addTextureUploads(const DrawCallTile *tiles, size_t count, GPUTile *gpuTiles, const FramebufferManager &manager,
                                            TextureCache &cache, uint64_t frame) {
    for (size_t i = 0; i < count; i++) {
        const DrawCallTile &tile = tiles[i];
        if (!tile.valid) {
            continue;
        }
        GPUTile &g = gpuTiles[i];
        if (tile.usesTileCopy) {
            // A copy gone from the map, or one that could not be made, leaves last frame's record.
            const TileCopy *found = manager.findTileCopy(tile.textureHash);
            if (found == nullptr || found->failed || found->texture == nullptr) {
                continue;
            }
            const TileCopy &copy = *found;
            // Ratio of the copy's real size to the size the tile asked for: a 640-wide copy of a
            // 320-wide tile gives 2.0. ulScale follows it only on axes where scaling is enabled.
            g.tcScale[0] = float(copy.width) / float(tile.tileCopyWidth);
            g.tcScale[1] = float(copy.height) / float(tile.tileCopyHeight);
            g.ulScale[0] = copy.scaleXEnabled ? g.tcScale[0] : 1.0f;
            g.ulScale[1] = copy.scaleYEnabled ? g.tcScale[1] : 1.0f;
            std::copy_n(copy.texelShift, 2, g.texelShift);
            std::copy_n(copy.texelMask, 2, g.texelMask);
            uint32_t index;
            // Indices freed by the map are used up before the table grows. Only the snapshot's
            // list is popped, so the cache still regards them as free.
            if (!freeIndices.empty()) {
                index = freeIndices.back();
                freeIndices.pop_back();
            }
            else {
                index = textureCount++;
            }
            if (!noDescriptorIndexing && index >= MaxBoundTextures) {
                // No slot in the texture set: sampled like a texture the cache does not hold.
                index = 0;
            }
            else {
                extraTextureBindings.push_back({copy.texture.get(), index, nullptr});
                // The copy has to be readable by shaders before the draws; recordBufferUploads
                // issues the collected barriers in one call.
                textureBarriers.push_back({copy.texture.get(), RenderTextureLayout::SHADER_READ});
            }
            g.textureIndex = index;
            g.textureDimensions[0] = float(copy.textureWidth);
            g.textureDimensions[1] = float(copy.textureHeight);
            g.textureDimensions[2] = 1.0f;
            // Bits 0-4: 7, or 6 when the copy is read through a palette.
            g.flags = (g.flags & ~0x1Fu) | (7u ^ uint32_t(tile.tlut != 0));
            continue;
        }
        // A fresh record per tile: a miss writes neither replaced nor the dimensions.
        TextureMap::Use use;
        cache.lookupTexture(tile.textureHash, frame, use);
        // An index the texture set cannot hold is reset to the default record and so handled as a
        // miss.
        if (!noDescriptorIndexing && use.index >= MaxBoundTextures) {
            use = TextureMap::Use();
        }
        g.tcScale[0] = use.scale.x;
        g.tcScale[1] = use.scale.y;
        g.ulScale[0] = use.scale.x;
        g.ulScale[1] = use.scale.y;
        g.textureDimensions[0] = use.dimensions.width;
        g.textureDimensions[1] = use.dimensions.height;
        g.textureDimensions[2] = use.dimensions.mipmaps;
        // A shift of 0 and a mask with all bits set leave texel coordinates unchanged, clearing
        // values a tile copy may have left in this record.
        g.texelShift[0] = g.texelShift[1] = 0;
        g.texelMask[0] = g.texelMask[1] = -1;
        g.textureIndex = use.index;
        // A replacement image does not depend on what fits in TMEM, so the overflow bit is set
        // only for textures that are not replaced.
        const uint32_t overflow = use.replaced ? 0u : uint32_t(tile.exceedsTMEM != 0);
        // Rewrites bits 0 to 5 and keeps the rest. Bits 0 and 2 stay clear here, while the
        // tile-copy branch always sets bit 2. A replaced texture with mipmaps and no half shift
        // gives 2 + 16 = 0x12.
        g.flags = (g.flags & ~0x3Fu) | uint32_t(use.replaced) << 1 | overflow << 3 | uint32_t(use.hasMipmaps) << 4 |
                  uint32_t(use.shiftHalf) << 5;
    }
}

// Uploads the render indices and frame constants, plus TMEM blocks on devices without descriptor
// indexing, then refreshes the descriptor sets. The requests point straight at renderIndices and
// frameParams, so neither may change until waitForUploads returns.
void FramebufferRenderer::submit(RenderWorker *worker, const Workload &workload, const VertexOutputs &outputs) {
    std::vector<BufferUploader::Upload> requests;
    requests.push_back({.data = renderIndices.data(), .begin = 0, .end = renderIndices.size(), .stride = sizeof(RenderIndices),
                        .bufferFlags = RenderBufferFlag::STORAGE, .formats = {}, .bufferPair = &renderIndicesBuffer});
    requests.push_back({.data = &frameParams, .begin = 0, .end = 1, .stride = sizeof(FrameParams), .bufferFlags = RenderBufferFlag::CONSTANT,
                        .formats = {}, .bufferPair = &frameParamsBuffer});
    if (noDescriptorIndexing) {
        stageTMEMBlocks(requests);
    }
    // The descriptor updates come after this call because they read the buffers out of the pairs
    // handed to the uploader.
    uploader->submit(worker, requests);
    updateDescriptorSets(worker, workload);
    updateVertexTestZSet(worker, workload, outputs);
    if (noDescriptorIndexing) {
        updateTileSets(worker, workload.gpuTiles, workload.rdpTiles);
    }
}

// Forgets what has been bound. Zero stands for not bound, so entries with a nonzero version are
// written again by the next scan.
void FramebufferRenderer::resetBoundState() {
    boundVersions.clear();
    boundMapVersion = 0;
    boundReplacementsEnabled = replacementsEnabled;
}

// Refreshes the main raster set on every device, then the large texture array where descriptor
// indexing exists. The array is updated incrementally: only entries whose version differs from the
// bound one are written.
void FramebufferRenderer::updateDescriptorSets(RenderWorker *worker, const Workload &workload) {
    if (!noDescriptorIndexing) {
        const uint32_t needed = std::min(textureCount + 1, MaxBoundTextures);
        if (textureSet != nullptr && textureSet->boundlessSize >= needed) {
            if (replacementsEnabled != boundReplacementsEnabled) {
                resetBoundState();
            }
        }
        else {
            // Allocates about half as much again as needed so that a growing map does not replace
            // the set each time: 100 textures need 101 slots and get 151. The size never exceeds
            // MaxBoundTextures.
            const uint32_t size = std::min((3 * uint64_t(textureCount) + 3) / 2, uint64_t(MaxBoundTextures));
            textureSet = std::make_unique<BoundlessTextureDescriptorSet>(size, worker->device);
            // A new set holds no descriptors, so all entries must count as unbound.
            resetBoundState();
        }
    }

    const RasterMainDescriptorSet &main = *rasterMainSet;
    RenderDescriptorSet *set = main.descriptorSet.get();
    const auto &buffers = workload.drawDataBuffers;
    set->setBuffer(main.FrParams, bufferOf(frameParamsBuffer), sizeof(FrameParams));
    setStructured(set, main.instanceRDPParams, bufferOf(buffers[Workload::RDPParamsList]), sizeof(RDPParams));
    setStructured(set, main.RDPTiles, bufferOf(buffers[Workload::RDPTilesBuffer]), sizeof(RDPTile));
    setStructured(set, main.GPUTiles, bufferOf(buffers[Workload::GPUTilesBuffer]), sizeof(GPUTile));
    setStructured(set, main.instanceRenderIndices, bufferOf(renderIndicesBuffer), sizeof(RenderIndices));
    setStructured(set, main.DynamicRenderParams, bufferOf(buffers[Workload::RenderParamsBuffer]), sizeof(RenderParams));
    // The rest fills the texture array, which this path does not have; updateTileSets binds its
    // textures instead.
    if (noDescriptorIndexing) {
        return;
    }

    // Sized by textureCount rather than by the map, so the indices given to tile copies are
    // covered as well.
    boundVersions.resize(textureCount, 0);
    RenderDescriptorSet *textureDescriptors = textureSet->descriptorSet.get();
    const uint32_t slots = textureSet->boundlessSize;
    if (mapVersion != boundMapVersion) {
        // Tile-copy indices past the end of the map have no version and are left to the loop
        // below.
        const size_t count = std::min({versions.size(), boundVersions.size(), size_t(slots)});
        for (size_t i = 0; i < count; i++) {
            if (versions[i] == boundVersions[i]) {
                continue;
            }
            boundVersions[i] = versions[i];
            // A removed texture is not written, but its version is recorded, so the slot is
            // skipped until the map changes it again.
            if (textures[i] != nullptr) {
                textureDescriptors->setTexture(textureSet->gTextures + uint32_t(i),
                                               sampledTexture(textures[i], replacements[i], replacementsEnabled),
                                               RenderTextureLayout::SHADER_READ, nullptr);
            }
        }
        boundMapVersion = mapVersion;
    }
    // Runs after the map loop so that a tile copy wins over whatever the map wrote to the same
    // slot.
    for (const TextureBinding &binding : extraTextureBindings) {
        if (binding.textureIndex >= slots) {
            continue;
        }
        textureDescriptors->setTexture(textureSet->gTextures + binding.textureIndex, binding.texture, RenderTextureLayout::SHADER_READ,
                                       binding.textureView);
        // Marks the slot as unbound, so the next scan writes the map's own texture back if the
        // index has been taken into use there.
        boundVersions[binding.textureIndex] = 0;
    }
}

// Creates the set on first use and rebinds its buffers on each submit, since they may have been
// replaced. Both index buffers are bound over their full capacity as 4-byte elements.
void FramebufferRenderer::updateVertexTestZSet(RenderWorker *worker, const Workload &workload, const VertexOutputs &outputs) {
    if (vertexTestZSet == nullptr) {
        vertexTestZSet = std::make_unique<RSPVertexTestZDescriptorSet>(worker->device);
    }
    RenderDescriptorSet *set = vertexTestZSet->descriptorSet.get();
    const BufferPair &faces = workload.drawDataBuffers[Workload::SrcFaceIndices];
    setStructured(set, vertexTestZSet->screenPos, outputs.positions->buffer.get(), 16);
    setStructured(set, vertexTestZSet->srcFaceIndices, bufferOf(faces), 4, faces.capacity);
    setStructured(set, vertexTestZSet->dstFaceIndices, outputs.testZIndices->buffer.get(), 4, outputs.testZIndices->capacity);
}

// Records uploads in three phases over all uploaders: barriers before, copies, barriers after. The
// dummies must exist on the first call, because their pending layout barriers are recorded here.
// Passing null for sets leaves out the vertex compute passes.
void FramebufferRenderer::recordBufferUploads(RenderWorker *worker, const std::vector<BufferUploader *> &uploaders,
                                              FramebufferRendererDescriptorSets *sets, const VertexOutputs &outputs) {
    RenderCommandList *list = worker->commandList.get();
    // Needed once per created dummy; prepareDummyTargets clears the flag when it makes a new one.
    if (!colorDummyReady) {
        const RenderTextureBarrier barrier{colorDummy.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, &barrier, 1);
        colorDummyReady = true;
    }
    if (!depthDummyReady) {
        const RenderTextureBarrier barrier{depthDummy.get(), RenderTextureLayout::DEPTH_READ};
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, &barrier, 1);
        depthDummyReady = true;
    }
    for (BufferUploader *other : uploaders) {
        other->recordBarriersBeforeCopy(worker);
    }
    uploader->recordBarriersBeforeCopy(worker);
    for (BufferUploader *other : uploaders) {
        other->recordCopies(worker);
    }
    uploader->recordCopies(worker);
    // The other uploaders finish before the compute passes, so buffers they fill can be read
    // there. This renderer's own uploads are not bound by those passes, so their final barriers
    // can follow.
    for (BufferUploader *other : uploaders) {
        other->recordBarriersAfterCopy(worker);
    }
    if (sets != nullptr) {
        recordRSPPasses(*sets, worker, shaderLibrary, outputs);
    }
    uploader->recordBarriersAfterCopy(worker);
    // Remembered for waitForUploads. The pointers are not owned and stay in the list until the
    // next call, so these uploaders must outlive any wait made before then.
    pendingUploaders = uploaders;
    if (!textureBarriers.empty()) {
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, textureBarriers.data(),
                       uint32_t(textureBarriers.size()));
    }
}

// Blocks until this renderer's uploader and those given to the last recordBufferUploads call have
// finished. Only then may the source data of the requests be changed.
void FramebufferRenderer::waitForUploads() {
    uploader->wait();
    for (BufferUploader *other : pendingUploaders) {
        other->wait();
    }
}

} // namespace Tolvo
