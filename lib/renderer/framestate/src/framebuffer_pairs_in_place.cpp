// With renderToRAM the full sync renders the frame's framebuffer pairs itself, at native
// resolution, in batches: a pair that reads what earlier pairs drew first has them rendered,
// waited for and written back into RDRAM.

#include "tolvo/state.h"

#include "tolvo/buffer_uploader.h"
#include "tolvo/pair_target_images.h"
#include "tolvo/configuration.h"
#include "tolvo/raster_shader_cache.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/texture_cache.h"

#include <algorithm>

namespace Tolvo {

namespace {

uint32_t pixelsOf(int32_t edge) {
    // Negative edges become 0 before the cast; -3 would otherwise wrap to a huge unsigned size.
    return uint32_t(std::max(edge, 0));
}

} // namespace

// Fills pairContext with the framebuffers, sizes and row ranges of one pair. The context holds a
// single pair, so each loop calls this again for its own index. On false the fields still describe
// an earlier pair and must not be used.
bool State::prepareFramebufferPair(uint32_t pairIndex) {
    FramebufferPairContext &context = pairContext;
    const FramebufferPair &pair = context.workload->framebufferPairs[pairIndex];
    const FixedRect &colorArea = pair.drawColorArea;
    if (colorArea.isEmpty()) {
        return false;
    }
    context.colorHeight = pixelsOf(colorArea.bottom(true));
    context.colorWidth = pair.colorWidth;
    // With a single row, the width stops at the right edge of what was drawn, so the write-back
    // leaves the rest of that row in RDRAM alone. For colorWidth 320, a right edge of 100 and
    // height 1 the width is 100; from height 2 on it is 320.
    if (context.colorHeight < 2) {
        context.colorWidth = std::min<uint32_t>(pixelsOf(colorArea.right(true)), pair.colorWidth);
    }
    context.colorFramebuffer = &framebufferManager.get(pair.colorAddress, pair.colorSiz, context.colorWidth, context.colorHeight);
    context.depthFramebuffer = nullptr;
    context.depthWidth = 0;
    const FixedRect &depthArea = pair.drawDepthArea;
    if (pair.depthRead || pair.depthWrite) {
        // depthWidth stays 0 if the pair uses depth but its depth area is empty. The depth
        // framebuffer then still takes part in rendering, while the copy and read-back of depth
        // are skipped.
        if (!depthArea.isEmpty()) {
            context.depthWidth = depthArea.bottom(true) <= 1 ? std::min<uint32_t>(pixelsOf(depthArea.right(true)), pair.colorWidth)
                                                             : pair.colorWidth;
        }
        context.depthFramebuffer = &framebufferManager.get(pair.depthAddress, 2, pair.colorWidth, context.colorHeight);
        context.depthFramebuffer->usedAsDepth = true;
    }
    context.colorTop = pixelsOf(colorArea.top(false));
    context.colorBottom = pixelsOf(colorArea.bottom(true));
    context.depthTop = context.depthWidth != 0 ? pixelsOf(depthArea.top(false)) : 0;
    context.depthBottom = context.depthWidth != 0 ? pixelsOf(depthArea.bottom(true)) : 0;
    return true;
}

// Adds render targets to what prepareFramebufferPair found, and the size they need. That size is
// the larger of the pair's and the target's own, so a 240-row target is not shrunk by a 200-row
// pair. Depth is included in the maximum because colour and depth are attached together.
bool State::resolvePairTargets(uint32_t pairIndex) {
    if (!prepareFramebufferPair(pairIndex)) {
        return false;
    }
    FramebufferPairContext &context = pairContext;
    const Framebuffer &color = *context.colorFramebuffer;
    context.framebufferKey = {};
    context.framebufferKey.colorKey = RenderTargetKey(color.address, color.width, color.siz, RenderTarget::Color);
    context.colorTarget = renderTargetManager.get(context.framebufferKey.colorKey, false);
    context.targetWidth = std::max(color.width, context.colorTarget->width);
    context.targetHeight = std::max(context.colorHeight, context.colorTarget->height);
    context.depthTarget = nullptr;
    if (const Framebuffer *depth = context.depthFramebuffer) {
        context.framebufferKey.depthKey = RenderTargetKey(depth->address, depth->width, depth->siz, RenderTarget::Depth);
        context.depthTarget = renderTargetManager.get(context.framebufferKey.depthKey, false);
        context.targetWidth = std::max({context.targetWidth, depth->width, context.depthTarget->width});
        context.targetHeight = std::max(context.targetHeight, context.depthTarget->height);
    }
    return true;
}

// Cached framebuffers refer to their targets, so those built on a resized target are removed and
// get built anew on next use. With resizeDepth, depth targets are first matched to their colour
// partners, which can add more targets to the set.
void State::dropResizedTargets(bool resizeDepth) {
    FramebufferPairContext &context = pairContext;
    if (resizeDepth) {
        for (const auto &[color, depth] : context.targetCouples) {
            if (depth->resize(setupRecord.worker, color->width, color->height)) {
                context.resizedTargets.insert(depth);
            }
        }
    }
    for (RenderTarget *target : context.resizedTargets) {
        renderFramebufferManager->removeTarget(target);
    }
    context.resizedTargets.clear();
}

// Opens the command list and starts the per-batch counters again. It must run before each batch,
// and only once the previous one has been waited for, since it also hands the storage pool out
// afresh.
void State::beginRecordingCycle(Workload &workload) {
    storagePool.resetUsage();
    setupRecord.worker->commandList->begin();
    framebufferManager.resetOperationCount();
    framebufferRenderer->prepareDummyTargets(setupRecord.worker, 0, workload.extendedScale, workload.scaleLOD != 0,
                                             renderTargetManager.getMultisampling());
    pairContext.processedPairCount = 0;
}

// Renders the pairs from nextPairIndex up to, but not including, index. Operations that may resize
// targets come first, then recording, uploads, replay, execution and the write to RDRAM. It needs
// a list opened by beginRecordingCycle and leaves it closed and finished. An empty range still
// submits uploads.
void State::processFramebufferPairsUpTo(uint32_t index) {
    FramebufferPairContext &context = pairContext;
    Workload &workload = *context.workload;
    RenderWorker *worker = setupRecord.worker;
    const ShaderLibrary *shaders = setupRecord.shaderLibrary;
    TextureCache &cache = *textureCache();
    const ResolutionScale nativeScale;
    const uint32_t first = context.nextPairIndex;

    for (uint32_t k = first; k < index; k++) {
        const FramebufferPair &pair = workload.framebufferPairs[k];
        framebufferManager.processOperations(worker, pair.startFbOperations, nativeScale, renderTargetManager, context.resizedTargets);
        framebufferManager.processOperations(worker, pair.endFbOperations, nativeScale, renderTargetManager, context.resizedTargets);
    }
    // Runs after the operations of the whole batch and before the first framebuffer lookup below,
    // so that no framebuffer with a replaced texture is recorded.
    dropResizedTargets(!context.resizedTargets.empty());

    const EmulatorConfiguration &emulator = emulatorConfig();
    for (uint32_t k = first; k < index; k++) {
        if (!resolvePairTargets(k)) {
            continue;
        }
        // A pair without depth gets the dummy target, which renderPairsInPlace has created and
        // sized beforehand.
        RenderTarget *depth = context.depthTarget != nullptr ? context.depthTarget : dummyDepthTarget.get();
        FramebufferPairInput input;
        input.worker = worker;
        input.renderFramebuffer = &renderFramebufferManager->get(context.framebufferKey, context.colorTarget, depth);
        input.workload = &workload;
        input.pairIndex = k;
        input.framebufferWidth = workload.framebufferPairs[k].colorWidth;
        input.targetWidth = workload.framebufferPairs[k].colorWidth;
        input.targetHeight = context.colorHeight;
        input.shaderCache = setupRecord.rasterShaderCache;
        input.postBlendNoise = emulator.dither.postBlendNoise;
        input.postBlendNoiseNegative = emulator.dither.postBlendNoiseNegative;
        // Pairs that draw nothing are skipped and get no record. The replay loop skips on the same
        // test, which keeps its processedPairCount in step with the records.
        framebufferRenderer->recordFramebufferPair(input);
    }

    // The snapshot is taken after pending uploads, so that textures still on their way are part of
    // it.
    cache.waitForUploads();
    framebufferRenderer->takeTextureCacheSnapshot(cache);
    context.batchUploaders.clear();
    // Every raster pipeline reads the tiles' buffer, so a batch without tiles still makes it.
    const bool noTilesBuffer = workload.drawDataBuffers[Workload::GPUTilesBuffer].buffer == nullptr;
    if (context.firstTileNotUploaded < context.tileCounter || noTilesBuffer) {
        // Only tiles added since the last batch go up. With firstTileNotUploaded 10 and
        // tileCounter 14, tiles 10 to 13 are uploaded and the next batch starts at 14.
        const uint32_t from = context.firstTileNotUploaded, to = context.tileCounter;
        if (from < to) {
            framebufferRenderer->addTextureUploads(workload.drawCallTiles.data() + from, to - from, workload.gpuTiles.data() + from,
                                                   framebufferManager, cache, workload.frame);
        }
        setupRecord.uploaders[2]->submit(worker, {{.data = workload.gpuTiles.data(), .begin = from, .end = to, .stride = sizeof(GPUTile),
                                                   .bufferFlags = drenn::RenderBufferFlag::STORAGE, .formats = {},
                                                   .bufferPair = &workload.drawDataBuffers[Workload::GPUTilesBuffer]}});
        context.batchUploaders.push_back(setupRecord.uploaders[2]);
        context.firstTileNotUploaded = to;
    }
    FramebufferRendererDescriptorSets *sets = nullptr;
    // The frame's draw data is uploaded and its descriptor sets are filled with the first batch
    // only. Later batches pass null sets and reuse what is bound.
    if (!context.drawDataBound) {
        context.batchUploaders.push_back(setupRecord.uploaders[0]);
        context.batchUploaders.push_back(setupRecord.uploaders[1]);
        sets = rendererDescriptorSets.get();
        context.drawDataBound = true;
    }
    const VertexOutputs outputs = VertexOutputs::of(workload);
    framebufferRenderer->submit(worker, workload, outputs);
    framebufferRenderer->recordBufferUploads(worker, context.batchUploaders, sets, outputs);

    // Called with the start operations before a pair draws and with the end operations after it,
    // so that each copy sees the target contents of its own moment.
    const auto resolveTileCopies = [&](uint32_t k, const std::vector<FramebufferOperation> &operations) {
        framebufferManager.resolveTileCopies(worker, workload.storagePool, workload.ramImages, shaders, &cache, operations,
                                             renderTargetManager, nativeScale, k, workload.frame);
    };
    const RDRAMSpan rdramImage = rdramSpan();
    const PairImageSources images{.worker = worker, .shaders = shaders, .renderTargetManager = &renderTargetManager,
                                  .storagePool = &storagePool, .ramImages = &workload.ramImages, .rdram = &rdramImage};
    for (uint32_t k = first; k < index; k++) {
        const FramebufferPair &pair = workload.framebufferPairs[k];
        resolveTileCopies(k, pair.startFbOperations);
        // A pair that draws nothing still resolves the tile copies it ends with.
        if (!resolvePairTargets(k)) {
            resolveTileCopies(k, pair.endFbOperations);
            continue;
        }
        Framebuffer &color = *context.colorFramebuffer;
        Framebuffer *depth = context.depthFramebuffer;
        // Target images are refreshed before the replay, since the pair draws on top of what they
        // hold.
        refreshTargetImage(images, k, color, *context.colorTarget, RenderTarget::Color, pair.colorChanged, pair.colorFormat, pair.colorWidth);
        bool depthLoaded = false;
        if (depth != nullptr) {
            depthLoaded = refreshTargetImage(images, k, *depth, *context.depthTarget, RenderTarget::Depth, pair.depthChanged, 5, pair.colorWidth);
        }
        framebufferRenderer->replayFramebufferPair(worker, context.processedPairCount++);
        markPairDrawn(framebufferManager, pair, &color, depth, depthLoaded, nativeScale);
        // This records a GPU copy only; RDRAM itself is written by readBackToRAM after the wait.
        // The counter gives each copy its own number, across colour and depth alike.
        color.copyTargetToRAM(worker, context.colorTarget, context.colorWidth, context.colorTop, context.colorBottom, pair.colorFormat,
                              ramUploadCounter++, shaders);
        // A nonzero depthWidth implies a depth framebuffer, as prepareFramebufferPair sets it only
        // in the branch that also fetches one, so depth can be dereferenced here.
        if (context.depthWidth != 0) {
            depth->copyTargetToRAM(worker, context.depthTarget, context.depthWidth, context.depthTop, context.depthBottom, 5,
                                   ramUploadCounter++, shaders);
        }
        resolveTileCopies(k, pair.endFbOperations);
    }

    worker->commandList->end();
    // The recorded commands read the uploaded buffers, so the uploads must be complete before the
    // list executes. The wait after execution is what lets the CPU read the copied pixels below.
    framebufferRenderer->waitForUploads();
    worker->execute();
    worker->wait();

    // Framebuffers and row ranges are enough here, so the render targets are not looked up again.
    // Going through the pairs in order lets a later pair's pixels win where two overlap in RDRAM.
    for (uint32_t k = first; k < index; k++) {
        if (!prepareFramebufferPair(k)) {
            continue;
        }
        Framebuffer &color = *context.colorFramebuffer;
        // The last row is capped at the framebuffer's height: with height 240 and colorBottom 243,
        // reading stops at 240.
        color.readBackToRAM(rdramImage, context.colorWidth, context.colorTop, std::min(color.height, context.colorBottom));
        if (context.depthWidth != 0) {
            Framebuffer &depth = *context.depthFramebuffer;
            depth.readBackToRAM(rdramImage, context.depthWidth, context.depthTop, std::min(depth.height, context.depthBottom));
        }
    }
    context.nextPairIndex = index;
}

// Works in two passes. The first grows the targets to what the whole frame needs, before any
// drawing is recorded; the second replays the texture memory loads pair by pair and renders a
// batch whenever a pair needs earlier results in RDRAM.
void State::renderPairsInPlace(Workload &workload) {
    FramebufferPairContext &context = pairContext;
    RenderWorker *worker = setupRecord.worker;
    context.resizedTargets.clear();
    context.targetCouples.clear();

    const auto grow = [&](RenderTarget *target, Framebuffer *framebuffer) {
        if (target->resize(worker, context.targetWidth, context.targetHeight)) {
            context.resizedTargets.insert(target);
            if (framebuffer != nullptr) {
                // A resized target no longer holds the uploaded rows, so the count goes back to 0
                // and they are loaded again.
                framebuffer->uploadedHeight = 0;
            }
        }
    };
    for (uint32_t i = 0; i < workload.framebufferPairCount; i++) {
        if (!resolvePairTargets(i)) {
            continue;
        }
        context.colorFramebuffer->uploadRing.reset();
        if (context.depthFramebuffer != nullptr) {
            context.depthFramebuffer->uploadRing.reset();
        }
        grow(context.colorTarget, context.colorFramebuffer);
        if (context.depthFramebuffer == nullptr) {
            // Made on first need and kept for later frames, where it only grows. It has no
            // framebuffer behind it, hence the null argument to grow.
            if (dummyDepthTarget == nullptr) {
                dummyDepthTarget = std::make_unique<RenderTarget>(0, RenderTarget::Depth, renderTargetManager.getMultisampling(), usesHDR());
                dummyDepthTarget->setupDepth(worker, context.targetWidth, context.targetHeight);
            } else {
                grow(dummyDepthTarget.get(), nullptr);
            }
            context.targetCouples.emplace_back(context.colorTarget, dummyDepthTarget.get());
        } else {
            context.targetCouples.emplace_back(context.colorTarget, context.depthTarget);
            grow(context.depthTarget, context.depthFramebuffer);
        }
    }
    // Depth is matched once more after the loop, because a colour target may have grown for a
    // later pair. If one pair needs 100 rows and a later one with the same colour target 240, the
    // first pair's depth target would otherwise stay at 100.
    dropResizedTargets(true);

    TextureCache &cache = *textureCache();
    cache.retainEvicted();
    beginRecordingCycle(workload);
    const bool copyWithGPU = emulatorConfig().framebuffer.copyWithGPU;
    for (uint32_t i = 0; i < workload.framebufferPairCount; i++) {
        FramebufferPair &pair = workload.framebufferPairs[i];
        if (!copyWithGPU) {
            // Without GPU copies, each pair after the first forces a sync. Three pairs then render
            // as pair 0 at i = 1, pair 1 at i = 2, and pair 2 in the final call.
            pair.syncRequired = i > 0 ? 1 : 0;
        }
        // A first pair that needs a sync still runs an empty batch: it binds and uploads the draw data.
        if (pair.syncRequired) {
            processFramebufferPairsUpTo(i);
            beginRecordingCycle(workload);
        }
        // Comes after the sync, so that loads read RDRAM with the earlier pairs already written
        // back, and the batch just rendered holds no tiles of this pair.
        replayTMEMLoads(workload, pair, context.loadCounter, context.tileCounter);
    }
    // Renders what is left since the last sync; without any sync this is the whole frame in one
    // batch.
    processFramebufferPairsUpTo(workload.framebufferPairCount);
}

} // namespace Tolvo
