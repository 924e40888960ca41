// Executing framebuffer operations where a frame is recorded: tile copies of render-target
// regions, their reinterpretation into other pixel formats, and RAM images drawn into targets.

#include "tolvo/framebuffer_manager.h"

#include <algorithm>
#include <cmath>

#include "tolvo/render_target_manager.h"
#include "tolvo/texture_cache.h"

namespace Tolvo {

using namespace drenn;

namespace {

// Rounds to the nearest pixel, halves away from zero: 75 at a scale of 1.5 gives 112.5 and so 113.
// The clamp runs while the value is still a signed long, so the cast to unsigned never sees a
// negative number or one above RenderTargetMaxDimension.
uint32_t scaledOrigin(uint32_t value, float scale) {
    const long scaled = std::lroundf(float(value) * scale);
    return uint32_t(std::clamp<long>(scaled, 0, long(RenderTargetMaxDimension)));
}

// Push constants of the texture copy draw. Both pairs are in pixels of the source target: the
// scroll is the region's origin and the scale is the size that is really copied. The struct is
// pushed as raw bytes, so its field order and size have to match what the shader declares.
struct TextureCopyCB {
    float uvScroll[2];
    float uvScale[2];
};

} // namespace

// Gives a tile copy a texture at least as large as its width and height, which the caller must
// have set already. A texture that is big enough stays in place, even if it is larger than needed,
// so the copy may fill only its upper left part.
void FramebufferManager::prepareTileCopyTexture(RenderWorker *worker, TileCopy &tileCopy, bool usesHDR, bool withFramebuffer) {
    if (tileCopy.texture && (tileCopy.textureWidth < tileCopy.width || tileCopy.textureHeight < tileCopy.height)) {
        // The framebuffer refers to the texture as its attachment, so it goes first. Leaving it in
        // place would also make the test further down skip building one for the new texture.
        tileCopy.framebuffer.reset();
        tileCopy.texture.reset();
    }
    if (!tileCopy.texture) {
        // Sizes are rounded up to a multiple of 32 so that small changes of the region reuse the
        // texture: a width of 321 gives 352, while 320 stays 320.
        tileCopy.textureWidth = (tileCopy.width + 31) & ~31u;
        tileCopy.textureHeight = (tileCopy.height + 31) & ~31u;
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = tileCopy.textureWidth;
        desc.height = tileCopy.textureHeight;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.multisampling.sampleCount = 1;
        desc.format = RenderTarget::colorBufferFormat(usesHDR);
        // A tile copy is filled by a draw and a reinterpretation result by a compute shader, and
        // both get their texture here, so it is created with the flags for either use.
        desc.flags = RenderTextureFlag::RENDER_TARGET | RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;
        tileCopy.texture = worker->device->createTexture(desc);
        tileCopy.texture->setName("Tile Copy #" + std::to_string(tileCopy.id));
        // Stays set until a record step puts the texture on the list of new textures, which
        // resolveTileCopies transitions and discards before first use.
        tileCopy.textureCreated = true;
    }
    // Only tile copies are drawn into. Reinterpretation results are written by compute and ask for
    // no framebuffer.
    if (withFramebuffer && !tileCopy.framebuffer) {
        const RenderTexture *color = tileCopy.texture.get();
        RenderFramebufferDesc desc;
        desc.colorAttachments = &color;
        desc.colorAttachmentsCount = 1;
        tileCopy.framebuffer = worker->device->createFramebuffer(desc);
    }
}

// First of two passes over the operations: it fixes sizes, textures and flags, and
// resolveTileCopies later records the work from them. The list order matters, because a
// reinterpretation takes its size and dither values from a source that an earlier operation may
// just have set. RAM image copies need nothing here.
void FramebufferManager::processOperations(RenderWorker *worker, const std::vector<FramebufferOperation> &operations,
                                           ResolutionScale resolutionScale, RenderTargetManager &renderTargetManager,
                                           std::unordered_set<RenderTarget *> &resizedTargets) {
    for (const FramebufferOperation &operation : operations) {
        if (operation.kind == FramebufferOperation::MakeTileCopy) {
            prepareTileCopy(worker, operation, resolutionScale, renderTargetManager, resizedTargets);
        } else if (operation.kind == FramebufferOperation::Reinterpret) {
            prepareReinterpretation(worker, operation, renderTargetManager.getUsesHDR());
        }
    }
}

// Fills in the tile copy for a region of the framebuffer at the operation's address and brings
// that framebuffer's targets to the current scale. The pixels themselves are copied later by
// recordTileCopy, which relies on the size, origin and RAM flags set here.
void FramebufferManager::prepareTileCopy(RenderWorker *worker, const FramebufferOperation &operation, ResolutionScale scale,
                                         RenderTargetManager &renderTargetManager, std::unordered_set<RenderTarget *> &resizedTargets) {
    TileCopy &tileCopy = tileCopies[operation.tileCopyId];
    Framebuffer *framebuffer = find(operation.address);
    if (framebuffer == nullptr) {
        // recordTileCopy tests this flag and draws nothing for the copy. The other fields keep
        // their earlier values.
        tileCopy.failed = true;
        return;
    }
    const TileCopyKey &key = operation.key;
    const ScaledSize size = computeScaledSize(key.right - key.left, key.bottom - key.top, scale);
    tileCopy.id = operation.tileCopyId;
    tileCopy.address = operation.address;
    tileCopy.width = size.width;
    tileCopy.height = size.height;
    tileCopy.left = scaledOrigin(key.left, scale.x);
    tileCopy.top = scaledOrigin(key.top, scale.y);
    tileCopy.scaleXEnabled = 1;
    // A shift of 0 and a mask with every bit set leave texel coordinates unchanged. Copies made by
    // a reinterpretation get their shift and mask from the operation instead.
    tileCopy.texelShift[0] = tileCopy.texelShift[1] = 0;
    tileCopy.texelMask[0] = tileCopy.texelMask[1] = -1;
    // The region's origin in scaled pixels is kept as the dither offset. A reinterpretation of
    // this copy takes it over, so its dithering can follow the position in the framebuffer and not
    // in the copy.
    tileCopy.ditherOffset[0] = int32_t(tileCopy.left);
    tileCopy.ditherOffset[1] = int32_t(tileCopy.top);
    tileCopy.ditherPattern = key.ditherPattern;
    tileCopy.colorNeedsRAMCopy = tileCopy.depthNeedsRAMCopy = false;
    tileCopy.failed = false;
    prepareTileCopyTexture(worker, tileCopy, renderTargetManager.getUsesHDR(), true);

    const ScaledSize targetSize = computeScaledSize(framebuffer->width, framebuffer->height, scale);
    RenderTarget *color = renderTargetManager.get({framebuffer->address, framebuffer->width, framebuffer->siz, RenderTarget::Color});
    // When resize reports a change, the target is handed to the caller through resizedTargets, and
    // the flag makes recordTileCopy clear it and fill it from RAM before anything is copied out of
    // it.
    if (color->resize(worker, targetSize.width, targetSize.height)) {
        color->resolutionScale = scale;
        resizedTargets.insert(color);
        tileCopy.colorNeedsRAMCopy = true;
    }
    // The depth target gets the same size as the colour target because recordTileCopy copies a
    // region from depth to colour when the framebuffer was last modified as depth.
    if (framebuffer->usedAsDepth) {
        RenderTarget *depth = renderTargetManager.get({framebuffer->address, framebuffer->width, framebuffer->siz, RenderTarget::Depth});
        if (depth->resize(worker, targetSize.width, targetSize.height)) {
            depth->resolutionScale = scale;
            resizedTargets.insert(depth);
            tileCopy.depthNeedsRAMCopy = true;
        }
    }
}

// Sizes the destination so that it covers the same memory as the source in another pixel size.
// Each step up in siz halves the width and each step down doubles it, while the height stays. From
// siz 2 to 3 a source 320 wide gives 160 and a sampleScale of 2; from siz 2 to 0 it gives 1280 and
// 0.25. The scale is thus the number of source columns for one destination column.
void FramebufferManager::prepareReinterpretation(RenderWorker *worker, const FramebufferOperation &operation, bool usesHDR) {
    TileCopy &source = tileCopies[operation.srcTileCopyId];
    if (!source.texture) {
        source.failed = true;
        return;
    }
    source.failed = false;
    uint32_t width = source.width;
    const uint32_t height = source.height;
    float sampleScale = 1.0f;
    if (operation.srcSiz < operation.dstSiz) {
        width >>= operation.dstSiz - operation.srcSiz;
        sampleScale = float(1u << (operation.dstSiz - operation.srcSiz));
    } else if (operation.srcSiz > operation.dstSiz) {
        width <<= operation.srcSiz - operation.dstSiz;
        sampleScale = 1.0f / float(1u << (operation.srcSiz - operation.dstSiz));
    }
    // The source's values are read out before the destination entry is looked up and written, so
    // the source reference is not used after that lookup and equal ids would not mix old and new
    // values.
    const int32_t ditherOffset[2] = {source.ditherOffset[0], source.ditherOffset[1]};
    const uint32_t ditherPattern = source.ditherPattern;
    TileCopy &destination = tileCopies[operation.dstTileCopyId];
    destination.id = operation.dstTileCopyId;
    destination.scaleXEnabled = operation.scaleXEnabled;
    for (int i = 0; i < 2; i++) {
        destination.texelShift[i] = operation.texelShift[i];
        destination.texelMask[i] = operation.texelMask[i];
        destination.ditherOffset[i] = ditherOffset[i];
    }
    // The shift can bring a narrow source down to 0, as with a width of 1 halved once, and a
    // texture needs at least one pixel. Widening can also pass the largest target size, which the
    // upper bound cuts off.
    destination.width = std::clamp(width, 1u, RenderTargetMaxDimension);
    destination.height = std::clamp(height, 1u, RenderTargetMaxDimension);
    destination.sampleScale = sampleScale;
    destination.ditherPattern = ditherPattern;
    prepareTileCopyTexture(worker, destination, usesHDR, false);
}

// Draws a RAM image, already held in the pool under the operation's storage id, into the target
// the framebuffer was last modified as. Without a framebuffer, a modified kind or a stored image
// there is nothing to choose a target or pixels from, and the call does nothing.
void FramebufferManager::copyRAMImageToTarget(RenderWorker *worker, FramebufferStoragePool &pool, const FramebufferOperation &operation,
                                              RenderTargetManager &renderTargetManager, const ShaderLibrary *shaders) {
    Framebuffer *framebuffer = find(operation.address);
    if (framebuffer == nullptr || framebuffer->modifiedKind == 0) {
        return;
    }
    FramebufferStorage *storage = pool.find(operation.storageId);
    if (storage == nullptr) {
        return;
    }
    RenderTarget *target =
        renderTargetManager.get({framebuffer->address, framebuffer->width, framebuffer->siz, framebuffer->modifiedKind});
    // A target that has no size yet is left alone.
    if (!target->isEmpty()) {
        target->copyFromRAM(worker, *storage, framebuffer->width, framebuffer->height, 0, shaders);
    }
}

// Brings the colour target up to date and queues one draw that copies the region out of it. Work
// on the target itself is recorded at once, while the draw waits in the scratch lists so that
// resolveTileCopies can batch its barriers.
void FramebufferManager::recordTileCopy(RenderWorker *worker, const FramebufferOperation &operation, const RangedByteBuffer &ramImages,
                                        FramebufferStoragePool &pool, RenderTargetManager &renderTargetManager, uint32_t pairIndex,
                                        ResolveScratch &scratch, const ShaderLibrary *shaders) {
    TileCopy &tileCopy = tileCopies[operation.tileCopyId];
    Framebuffer *framebuffer = find(operation.address);
    if (tileCopy.failed || framebuffer == nullptr || !tileCopy.texture) {
        return;
    }
    RenderTarget *color = renderTargetManager.get({framebuffer->address, framebuffer->width, framebuffer->siz, RenderTarget::Color});
    // Uploads the framebuffer's RAM image over its full height and draws it into the target. When
    // the upload yields no storage, the target keeps just its cleared contents.
    auto refill = [&](RenderTarget *target, uint32_t kind) {
        FramebufferStorage *storage = framebuffer->uploadRAMChangesFromBuffer(worker, ramImages, pool, kind, framebuffer->format, pairIndex, 0,
                                                                              framebuffer->height, shaders);
        if (storage != nullptr) {
            target->copyFromRAM(worker, *storage, framebuffer->width, framebuffer->height, 0, shaders);
        }
    };
    // The clear comes before the refill, so the target has defined contents even when there is no
    // RAM image to draw.
    if (tileCopy.colorNeedsRAMCopy) {
        color->clearColorTarget(worker);
        refill(color, RenderTarget::Color);
    }
    // The depth target holds the latest pixels in this case. They are moved into the colour target
    // first, limited to the modified region, because the tile copy reads colour only. A resized
    // depth target must be refilled before that, or the cleared values would be copied over.
    if (framebuffer->modifiedKind == RenderTarget::Depth) {
        RenderTarget *depth = renderTargetManager.get({framebuffer->address, framebuffer->width, framebuffer->siz, RenderTarget::Depth});
        if (tileCopy.depthNeedsRAMCopy) {
            depth->clearDepthTarget(worker);
            refill(depth, RenderTarget::Depth);
        }
        const FixedRect &region = framebuffer->modifiedRegion;
        color->copyFromTarget(worker, depth, region.left(false), region.top(false), region.width(false, true), region.height(false, true),
                              shaders);
        framebuffer->discardRAMChanges();
    }
    // The draw samples the resolved texture, so this has to follow the last write to the colour
    // target above.
    color->resolveTarget(worker, shaders);
    // Several copies may read one target; listing it once gives it a single barrier in the batch.
    if (std::find(scratch.sourceTargets.begin(), scratch.sourceTargets.end(), color) == scratch.sourceTargets.end()) {
        scratch.sourceTargets.push_back(color);
    }
    if (tileCopy.textureCreated) {
        scratch.newTextures.push_back(tileCopy.texture.get());
        // Clearing the flag keeps a texture from being listed again when a later operation uses
        // the same copy.
        tileCopy.textureCreated = false;
    }
    // The set is made at the first copy out of a target and kept with it, so later copies share it
    // and the draw loop can skip binding it again.
    if (!color->tileCopyDescriptorSet) {
        color->tileCopyDescriptorSet = std::make_unique<TextureCopyDescriptorSet>(worker->device);
        color->tileCopyDescriptorSet->descriptorSet->setTexture(color->tileCopyDescriptorSet->gInput, color->getResolvedTexture(),
                                                                RenderTextureLayout::SHADER_READ, color->getResolvedTextureView());
    }
    // The copied size ends at the target's edge: with a target 640 wide, a region at 600 that is
    // 100 wide keeps 640 - 600 = 40 columns. Both terms are floats, so an origin beyond the edge
    // gives a negative size for the test below instead of wrapping round as an unsigned value.
    const float scaleX = float(std::min(color->width, tileCopy.left + tileCopy.width)) - float(tileCopy.left);
    const float scaleY = float(std::min(color->height, tileCopy.top + tileCopy.height)) - float(tileCopy.top);
    // A region outside the target has nothing to copy.
    if (scaleX <= 0.0f || scaleY <= 0.0f) {
        return;
    }
    TileCopyDraw draw;
    draw.source = color->getResolvedTexture();
    // The draw points into tileCopies, so the entry must stay where it is until resolveTileCopies
    // has recorded the draws.
    draw.tileCopy = &tileCopy;
    draw.descriptorSet = color->tileCopyDescriptorSet.get();
    draw.uvScroll[0] = float(tileCopy.left);
    draw.uvScroll[1] = float(tileCopy.top);
    draw.uvScale[0] = scaleX;
    draw.uvScale[1] = scaleY;
    scratch.draws.push_back(draw);
}

// Queues one compute dispatch that turns the source copy into the destination's pixel format. The
// size, sample scale and dither values come from prepareReinterpretation, and the formats straight
// from the operation.
void FramebufferManager::recordReinterpretation(RenderWorker *worker, const FramebufferOperation &operation, TextureCache *textureCache,
                                                uint64_t frame, bool usesHDR, ResolveScratch &scratch) {
    TileCopy &source = tileCopies[operation.srcTileCopyId];
    if (source.failed || !source.texture) {
        return;
    }
    TileCopy &destination = tileCopies[operation.dstTileCopyId];
    if (!destination.texture) {
        return;
    }
    FbReinterpretCB constants;
    constants.resolution[0] = destination.width;
    constants.resolution[1] = destination.height;
    constants.sampleScale = destination.sampleScale;
    constants.srcSiz = operation.srcSiz;
    constants.srcFmt = operation.srcFmt;
    constants.dstSiz = operation.dstSiz;
    constants.dstFmt = operation.dstFmt;
    // The format is stored one higher so that 0 is free to mean that there is no palette.
    constants.tlutFormat = operation.tlutHash != 0 ? operation.tlutFormat + 1 : 0;
    constants.ditherPattern = destination.ditherPattern;
    constants.ditherRandomSeed = uint32_t(operation.dstTileCopyId + modificationCounter);
    constants.ditherOffset[0] = destination.ditherOffset[0];
    constants.ditherOffset[1] = destination.ditherOffset[1];
    constants.usesHDR = usesHDR;
    if (destination.textureCreated) {
        scratch.newTextures.push_back(destination.texture.get());
        destination.textureCreated = false;
    }

    if (!dummyTLUT) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_1D;
        desc.width = 4;
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.multisampling.sampleCount = 1;
        desc.format = RenderFormat::R8_UINT;
        dummyTLUT = worker->device->createTexture(desc);
        const RenderTextureBarrier barrier{dummyTLUT.get(), RenderTextureLayout::SHADER_READ};
        worker->commandList->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &barrier, 1);
    }
    // Every dispatch takes its own descriptor set. They are all recorded before the first one
    // runs, so rewriting a shared set would change the textures of dispatches already queued. Sets
    // from earlier use are taken up again and only missing ones are created.
    if (reinterpretDescriptorSets.size() <= reinterpretSetCount) {
        reinterpretDescriptorSets.resize(reinterpretSetCount + 1);
    }
    std::unique_ptr<FramebufferReinterpretDescriptorSet> &slot = reinterpretDescriptorSets[reinterpretSetCount++];
    if (!slot) {
        slot = std::make_unique<FramebufferReinterpretDescriptorSet>(worker->device);
        // A palette the cache does not hold leaves the binding as it was; a new set starts valid.
        slot->descriptorSet->setTexture(slot->gInputTLUT, dummyTLUT.get(), RenderTextureLayout::SHADER_READ);
    }
    RenderDescriptorSet *set = slot->descriptorSet.get();
    set->setTexture(slot->gInputColor, source.texture.get(), RenderTextureLayout::SHADER_READ);
    set->setTexture(slot->gOutput, destination.texture.get(), RenderTextureLayout::GENERAL);
    // A reused set may still hold the palette of an earlier operation, so the dummy is bound again
    // when no palette is wanted.
    if (operation.tlutHash == 0) {
        set->setTexture(slot->gInputTLUT, dummyTLUT.get(), RenderTextureLayout::SHADER_READ);
    } else if (textureCache != nullptr) {
        uint32_t index = 0;
        if (textureCache->findTexture(operation.tlutHash, frame, index)) {
            if (Texture *tlut = textureCache->getTexture(index); tlut != nullptr && tlut->tmem) {
                set->setTexture(slot->gInputTLUT, tlut->tmem.get(), RenderTextureLayout::SHADER_READ);
            }
        }
    }
    // The dispatch keeps a plain pointer to the set. It stays valid when the vector grows, since
    // that moves the owning pointer and not the set.
    scratch.dispatches.push_back({destination.texture.get(), constants, slot.get()});
}

// Walks the operations once to record target work and collect draws and dispatches, then records
// these in batches: new textures, tile copy draws, reinterpretations. With the draws ahead of the
// dispatches, a reinterpretation reads a tile copy that is already filled.
void FramebufferManager::resolveTileCopies(RenderWorker *worker, FramebufferStoragePool &pool, const RangedByteBuffer &ramImages,
                                           const ShaderLibrary *shaders, TextureCache *textureCache,
                                           const std::vector<FramebufferOperation> &operations, RenderTargetManager &renderTargetManager,
                                           ResolutionScale, uint32_t pairIndex, uint64_t frame) {
    // Kept per thread so that the lists hold on to their memory between calls. They are emptied at
    // the start because their pointers belong to the earlier call.
    thread_local ResolveScratch scratch;
    scratch.draws.clear();
    scratch.sourceTargets.clear();
    scratch.dispatches.clear();
    scratch.newTextures.clear();
    std::vector<RenderTextureBarrier> &barriers = scratch.barriers;
    barriers.clear();
    for (const FramebufferOperation &operation : operations) {
        switch (operation.kind) {
        case FramebufferOperation::Reinterpret:
            recordReinterpretation(worker, operation, textureCache, frame, renderTargetManager.getUsesHDR(), scratch);
            break;
        case FramebufferOperation::MakeTileCopy:
            recordTileCopy(worker, operation, ramImages, pool, renderTargetManager, pairIndex, scratch, shaders);
            break;
        case FramebufferOperation::CopyRAMImage: copyRAMImageToTarget(worker, pool, operation, renderTargetManager, shaders); break;
        default: break;
        }
    }

    RenderCommandList *list = worker->commandList.get();
    // New textures have undefined contents. They go to the colour write layout first, as render
    // targets, and are then discarded, including those that only compute will write.
    if (!scratch.newTextures.empty()) {
        for (RenderTexture *texture : scratch.newTextures) {
            barriers.push_back({texture, RenderTextureLayout::COLOR_WRITE});
        }
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        for (RenderTexture *texture : scratch.newTextures) {
            list->discardTexture(texture);
        }
    }

    if (!scratch.draws.empty()) {
        barriers.clear();
        for (const TileCopyDraw &draw : scratch.draws) {
            barriers.push_back({draw.tileCopy->texture.get(), RenderTextureLayout::COLOR_WRITE});
        }
        for (RenderTarget *target : scratch.sourceTargets) {
            barriers.push_back({target->getResolvedTexture(), RenderTextureLayout::SHADER_READ});
        }
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        list->setPipeline(shaders->textureCopy.pipeline.get());
        list->setGraphicsPipelineLayout(shaders->textureCopy.pipelineLayout.get());
        const TextureCopyDescriptorSet *bound = nullptr;
        for (const TileCopyDraw &draw : scratch.draws) {
            list->setFramebuffer(draw.tileCopy->framebuffer.get());
            // The viewport covers just the copied part, not the whole texture, which is rounded up
            // and may be larger. The same size serves as uvScale, so one source pixel lands on one
            // destination pixel.
            const RenderViewport viewport{0.0f, 0.0f, draw.uvScale[0], draw.uvScale[1], 0.0f, 1.0f};
            const RenderRect scissor{0, 0, int32_t(std::lroundf(draw.uvScale[0])), int32_t(std::lroundf(draw.uvScale[1]))};
            list->setViewports(&viewport, 1);
            list->setScissors(&scissor, 1);
            if (draw.descriptorSet != bound) {
                list->setGraphicsDescriptorSet(draw.descriptorSet->descriptorSet.get(), 0);
                bound = draw.descriptorSet;
            }
            const TextureCopyCB constants{{draw.uvScroll[0], draw.uvScroll[1]}, {draw.uvScale[0], draw.uvScale[1]}};
            list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
            // Three vertices form one triangle that covers the viewport; no vertex buffer is bound
            // because the shader derives the positions.
            list->drawInstanced(3, 1, 0, 0);
        }
        barriers.clear();
        for (const TileCopyDraw &draw : scratch.draws) {
            barriers.push_back({draw.tileCopy->texture.get(), RenderTextureLayout::SHADER_READ});
        }
        // Both stages are named because the compute shader below reads these copies, and so may
        // later draws.
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }

    if (!scratch.dispatches.empty()) {
        barriers.clear();
        for (const ReinterpretDispatch &dispatch : scratch.dispatches) {
            barriers.push_back({dispatch.destination, RenderTextureLayout::GENERAL});
        }
        list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        list->setPipeline(shaders->fbReinterpret.pipeline.get());
        list->setComputePipelineLayout(shaders->fbReinterpret.pipelineLayout.get());
        for (const ReinterpretDispatch &dispatch : scratch.dispatches) {
            list->setComputeDescriptorSet(dispatch.descriptorSet->descriptorSet.get(), 0);
            list->setComputePushConstants(0, &dispatch.constants, 0, sizeof(dispatch.constants));
            // The shader works in groups of 8 by 8 pixels, and the count is rounded up so the last
            // partial group is covered: a width of 321 gives 41 groups, while plain division would
            // give 40 and miss the last column.
            list->dispatch((dispatch.constants.resolution[0] + 7) / 8, (dispatch.constants.resolution[1] + 7) / 8, 1);
        }
        barriers.clear();
        for (const ReinterpretDispatch &dispatch : scratch.dispatches) {
            barriers.push_back({dispatch.destination, RenderTextureLayout::SHADER_READ});
        }
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
}

// Runs both passes for one list of operations. The same list has to go to both, since the second
// reads the sizes, textures and flags the first has stored, and the counters are reset before
// either starts.
void FramebufferManager::prepareForPresent(RenderWorker *worker, FramebufferStoragePool &pool, const RangedByteBuffer &ramImages,
                                           const ShaderLibrary *shaders, TextureCache *textureCache,
                                           const std::vector<FramebufferOperation> &operations, RenderTargetManager &renderTargetManager,
                                           ResolutionScale resolutionScale, uint32_t pairIndex, uint64_t frame,
                                           std::unordered_set<RenderTarget *> &resizedTargets) {
    resetOperationCount();
    processOperations(worker, operations, resolutionScale, renderTargetManager, resizedTargets);
    resolveTileCopies(worker, pool, ramImages, shaders, textureCache, operations, renderTargetManager, resolutionScale, pairIndex, frame);
}

} // namespace Tolvo
