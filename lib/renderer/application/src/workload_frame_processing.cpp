/*
 * Renders one frame's workloads on the GPU into render targets. The frame is interpolated once,
 * then each listed workload goes through the same path: size its targets, prepare resources and
 * draws, start uploads, record the framebuffer pairs, submit and wait. Because each submission is
 * waited for, the command list, the pools and the scratch lists held as members can be reused by
 * the next workload. resolvePairTargets() is the common base: the sizing, preparing and recording
 * passes each call it per pair and rely on it choosing the same pairs.
 */
#include "tolvo/workload_frame_processing.h"

#include "tolvo/buffer_uploader.h"
#include "tolvo/framebuffer_renderer.h"
#include "tolvo/pair_target_images.h"
#include "tolvo/render_target.h"
#include "tolvo/render_target_manager.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/texture_cache.h"

#include <algorithm>
#include <cmath>

namespace Tolvo {

namespace {

// A negative edge becomes 0; converted directly to unsigned it would turn into a huge height.
uint32_t pixelsOf(int32_t edge) {
    return uint32_t(std::max(edge, 0));
}

} // namespace

// Works out which framebuffers and targets a pair draws to and at what size. False means that the
// pair draws nothing; then only the scale and downsample multiplier are valid, and the remaining
// fields may still belong to an earlier pair.
bool WorkloadQueue::resolvePairTargets(PairTargets &r, const WorkloadFrame &frame, Workload &workload, uint32_t pairIndex) {
    SharedRenderState &shared = *setup.sharedState;
    const FramebufferPair &pair = workload.framebufferPairs[pairIndex];
    // Set before the early return because callers still use the scale for the framebuffer
    // operations of a pair that draws nothing.
    r.pairScale = {frame.params->resolutionScale[0], frame.params->resolutionScale[1]};
    r.downsampleMultiplier = std::max(frame.params->downsampleMultiplier, 1u);
    // A pair of an image without width has nothing to scale (display lists are outside input).
    if (pair.drawColorArea.isEmpty() || pair.colorWidth == 0) {
        return false;
    }
    r.colorFramebuffer = r.depthFramebuffer = nullptr;
    r.colorTarget = r.depthTarget = nullptr;
    r.width = pair.colorWidth;
    // The height runs from row 0 to the lowest drawn edge, not just over the drawn rows, and the
    // depth area can extend it.
    r.height = pixelsOf(pair.drawColorArea.bottom(true));
    if (!pair.drawDepthArea.isEmpty()) {
        r.height = std::max(r.height, pixelsOf(pair.drawDepthArea.bottom(true)));
    }

    // Tall framebuffers are drawn at half the scale.
    const uint32_t viHeight = workload.displayRectangle.height;
    // One and a half times the displayed height: 240 rows give 360, which is also the value used
    // when no display height is known. A 480-row pair at scale 4 with multiplier 2 is then drawn
    // at scale 2 with multiplier 1. The limits of 1 keep the halving from going below the original
    // size.
    const uint32_t threshold = viHeight != 0 ? viHeight * 3 / 2 : 360;
    if (r.height >= threshold && r.pairScale.y >= 2.0f) {
        r.pairScale = {std::max(r.pairScale.x / 2.0f, 1.0f), std::max(r.pairScale.y / 2.0f, 1.0f)};
        r.downsampleMultiplier = std::max(r.downsampleMultiplier / 2, 1u);
    }

    FramebufferManager &framebuffers = shared.framebufferManager;
    RenderTargetManager &targets = shared.renderTargetManager;
    // A pair whose colour and depth addresses coincide is handled as depth only: it gets no colour
    // framebuffer, and its depth target takes over the role of main target below.
    const bool colorIsDepth = pair.colorAddress == pair.depthAddress;
    if (pair.depthRead != 0 || pair.depthWrite != 0 || colorIsDepth) {
        r.depthFramebuffer = &framebuffers.get(colorIsDepth ? pair.colorAddress : pair.depthAddress, 2, r.width, r.height);
        r.depthFramebuffer->usedAsDepth = true;
    }
    r.framebufferKey = {};
    if (!colorIsDepth) {
        r.colorFramebuffer = &framebuffers.get(pair.colorAddress, pair.colorSiz, r.width, r.height);
        r.colorFramebuffer->standIn = workload.standIn != 0;
        const Framebuffer &color = *r.colorFramebuffer;
        r.framebufferKey.colorKey = RenderTargetKey(color.address, color.width, color.siz, RenderTarget::Color);
        r.colorTarget = targets.get(r.framebufferKey.colorKey, false);
        // With an override in place, the lookup for the displayed key yields the frame's own
        // target. The key alone then no longer tells which texture is meant, so the target's index
        // is added to keep the cached render framebuffers apart.
        if (frame.frameTarget != nullptr && r.colorTarget == frame.frameTarget) {
            r.framebufferKey.discriminator = frame.frameTargetIndex;
        }
    }

    // Comes after the halving, so the sizes and the values stored on the targets below derive from
    // the final scale.
    r.pairScale = adjustScale(r.pairScale, r.width);
    const ScaledSize size = computeScaledSize(r.width, r.height, r.pairScale);
    r.scaledWidth = size.width;
    r.scaledHeight = size.height;
    r.misalignment = size.horizontalMisalignment;
    // The maximum starts from what this pair needs and is raised to what the targets already have,
    // since a target may have been enlarged for another pair.
    r.maxWidth = r.scaledWidth;
    r.maxHeight = r.scaledHeight;
    if (const Framebuffer *depth = r.depthFramebuffer) {
        r.framebufferKey.depthKey = RenderTargetKey(depth->address, depth->width, depth->siz, RenderTarget::Depth);
        r.depthTarget = targets.get(r.framebufferKey.depthKey, false);
        r.depthTarget->resolutionScale = r.pairScale;
        r.maxWidth = std::max(r.maxWidth, r.depthTarget->width);
        r.maxHeight = std::max(r.maxHeight, r.depthTarget->height);
    }
    if (r.colorTarget != nullptr) {
        r.maxWidth = std::max(r.maxWidth, r.colorTarget->width);
        r.maxHeight = std::max(r.maxHeight, r.colorTarget->height);
    }
    // The colour target carries the pair's scaling data; depth stands in only when there is no
    // colour target.
    if (RenderTarget *main = r.colorTarget != nullptr ? r.colorTarget : r.depthTarget) {
        main->resolutionScale = r.pairScale;
        main->downsampleMultiplier = r.downsampleMultiplier;
        main->horizontalMisalignment = r.misalignment;
        // The remainder up to one scaled pixel: a vertical scale of 4 with a misalignment of 1
        // gives 3. Without misalignment it stays 0.
        main->downsampleMisalignment = r.misalignment != 0 ? int32_t(std::lroundf(r.pairScale.y)) - r.misalignment : 0;
    }
    return true;
}

// What stays the same for the workloads of one frame. It refers to the queue and the frame without
// owning them, so it must not outlive processWorkloadFrame().
struct GPUFrameProcessor::FrameContext {
    WorkloadQueue &queue;
    const WorkloadFrame &frame;
    uint32_t sampleCount = 1;
    InterpolationFrameParams interpolation;
    // True only when there is a previous frame and it was matched. It gates the world transform
    // work in three places, preparation, upload waiting and dispatch, which have to agree.
    bool previousMatched = false;
    // Result of interpolateFrame(), filled in after construction; it decides whether the first
    // workload waits for the projection uploads.
    bool projectionsRan = false;
};

// What the steps share about the workload in progress. The limits are set in processWorkload()
// before the first step reads them.
struct GPUFrameProcessor::WorkloadPass {
    Workload &workload;
    // Its place in the frame's list.
    uint32_t position = 0;
    VertexOutputs outputs;
    // The pairs and draw calls within the frame's present cut.
    uint32_t pairLimit = 0;
    // Counted over the whole workload, not per pair; prepareDraws() spends it pair by pair.
    uint32_t drawLimit = 0;
};

// Holds the present target lock from start to end, so a reader of those targets waits until the
// whole frame is finished.
void GPUFrameProcessor::processWorkloadFrame(WorkloadQueue &queue, const WorkloadFrame &frame) {
    SharedRenderState &shared = *queue.setup.sharedState;
    RenderTargetManager &targets = shared.renderTargetManager;

    // 1. The targets are this thread's until the frame is done.
    std::lock_guard presentTargets(shared.presentTargetMutex);
    uint32_t sampleCount = 1;
    {
        // Taken while presentTargetMutex is held and released right after the read. Code that
        // needs both locks must take them in this order to avoid a deadlock.
        std::lock_guard lock(shared.targetMutex);
        sampleCount = targets.sampleCount();
    }
    queue.recordTimer.start();

    // 2. The draw data at the frame's weight.
    FrameContext context{.queue = queue,
                         .frame = frame,
                         .sampleCount = sampleCount,
                         .interpolation = {.worker = queue.setup.worker,
                                           .workloads = &queue.workloads,
                                           .current = frame.current,
                                           .previous = frame.previous,
                                           .weight = frame.weight,
                                           .previousWeight = frame.previousWeight,
                                           .aspectFactor = frame.params->aspectRatioScale},
                         .previousMatched = frame.previous != nullptr && frame.previous->matched != 0};
    // Runs once per frame and ahead of the workloads, whose draws use the interpolated data. The
    // uploads it starts are waited for in the first workload.
    context.projectionsRan = interpolateFrame(context.interpolation, queue.interpolationGroups, frame.tilesMatched, frame.lookAtsMatched);

    // 3-4.
    shared.framebufferManager.resetFrameFlags();
    // With a single sample, the displayed framebuffer can be drawn straight into the frame's
    // target by redirecting its key. With two or more samples, drawing goes to the ordinary target
    // and recordPairs() resolves it into the frame's target.
    const bool overridden = sampleCount < 2 && frame.frameTarget != nullptr;
    if (overridden) {
        targets.setOverride(frame.displayedKey, frame.frameTarget);
    }

    // 5. Every listed workload.
    const std::vector<uint32_t> &listed = frame.current->workloadIndices;
    for (size_t position = 0; position < listed.size(); position++) {
        processWorkload(context, queue.workloads[listed[position]], uint32_t(position));
    }

    // 6.
    if (overridden) {
        // Removed once the last workload is done; left in place, the key would go on leading to
        // this frame's target.
        targets.removeOverride(frame.displayedKey);
    }
    queue.framebufferRenderer->nextFrame();
    queue.recordTimer.end();
    queue.recordTimer.log();
    queue.recordTimer.reset();
}

// The order of the steps matters: targets get their final size before framebuffers are built on
// them, draws are prepared before they are replayed, and the wait list is complete before
// recording starts.
void GPUFrameProcessor::processWorkload(const FrameContext &c, Workload &workload, uint32_t position) {
    WorkloadQueue &queue = c.queue;
    const WorkloadFrame &frame = c.frame;
    RenderWorker *worker = queue.setup.worker;
    WorkloadPass pass{.workload = workload, .position = position, .outputs = VertexOutputs::of(workload)};

    // 5.1 Draw buffers.
    workload.resetDrawBufferOffsets();
    FramebufferRenderer::bindDrawBuffers(*queue.descriptorSets, {.worker = worker,
                                                                 .workload = &workload,
                                                                 .outputs = pass.outputs,
                                                                 .prevFrameWeight = frame.previousWeight,
                                                                 .curFrameWeight = frame.weight});
    // Without a matched previous frame there is nothing to blend world transforms with, so the
    // second set of draw buffers is left alone. The dispatch in recordPairs() depends on the same
    // condition.
    if (c.previousMatched) {
        workload.resetSecondDrawBufferOffsets();
        queue.worldTransformDispatch->prepare(c.interpolation, workload);
    }

    // 5.2 A partial presentation ends the frame early.
    const uint32_t pairCount = workload.framebufferPairCount;
    // The cut holds indices and the limits hold counts, hence the added 1; a negative index means
    // no cut. In a workload of 5 pairs, index 2 gives 3, index 9 gives 5 and -1 gives 5.
    pass.pairLimit = frame.presentCut.lastPairIndex >= 0 ? std::min(uint32_t(frame.presentCut.lastPairIndex) + 1, pairCount) : pairCount;
    pass.drawLimit = frame.presentCut.lastDrawCallIndex >= 0 ? uint32_t(frame.presentCut.lastDrawCallIndex) + 1 : workload.drawCallCount;

    prepareTargets(c, pass);
    prepareFrameResources(c, pass);
    prepareDraws(c, pass);
    uploadDrawCallTiles(c, pass);
    addFirstWorkloadUploaders(c, pass);

    // 5.12-5.15 Recorded, submitted and waited for under the command list's lock.
    std::lock_guard commandList(queue.commandListMutex);
    recordPairs(c, pass);
    submitWorkload(c);
}

// 5.3-5.5 Targets at the frame's scale, then the pairs' framebuffer work; depth covers its colour
// target, and resized targets lose their render framebuffers.
void GPUFrameProcessor::prepareTargets(const FrameContext &c, const WorkloadPass &pass) {
    WorkloadQueue &queue = c.queue;
    RenderWorker *worker = queue.setup.worker;
    SharedRenderState &shared = *queue.setup.sharedState;
    FramebufferManager &framebuffers = shared.framebufferManager;
    RenderTargetManager &targets = shared.renderTargetManager;
    Workload &workload = pass.workload;
    // These lists are members reused by each workload; old entries would resize or drop targets
    // that this one does not concern.
    resizedTargets.clear();
    targetPairs.clear();
    PairTargets pt;
    // A resized target is noted so that its render framebuffers are dropped below. Resetting
    // uploadedHeight marks the framebuffer's rows as not yet uploaded, since the new texture does
    // not have them.
    const auto grow = [&](RenderTarget *target, Framebuffer *framebuffer, uint32_t width, uint32_t height) {
        if (target->resize(worker, width, height)) {
            resizedTargets.insert(target);
            if (framebuffer != nullptr) {
                framebuffer->uploadedHeight = 0;
            }
        }
    };
    for (uint32_t j = 0; j < pass.pairLimit; j++) {
        if (queue.resolvePairTargets(pt, c.frame, workload, j)) {
            if (pt.colorFramebuffer != nullptr) {
                // The previous workload's GPU work has ended by now, as submitWorkload() waits for
                // it, so the ring can start over.
                pt.colorFramebuffer->uploadRing.reset();
            }
            if (pt.depthFramebuffer != nullptr) {
                pt.depthFramebuffer->uploadRing.reset();
            }
            if (pt.colorTarget != nullptr) {
                grow(pt.colorTarget, pt.colorFramebuffer, pt.scaledWidth, pt.scaledHeight);
            }
            if (pt.depthFramebuffer != nullptr) {
                if (pt.depthTarget != nullptr) {
                    if (pt.colorTarget != nullptr) {
                        // Remembered for the second pass, because the colour target may still grow
                        // while later pairs are handled.
                        targetPairs.emplace_back(pt.colorTarget, pt.depthTarget);
                    }
                    grow(pt.depthTarget, pt.depthFramebuffer, pt.scaledWidth, pt.scaledHeight);
                }
            } else {
                // A pair without depth still needs a depth attachment. One dummy target, created
                // on first need and enlarged as required, serves these pairs, and prepareDraws()
                // picks the same one.
                if (queue.dummyDepthTarget == nullptr) {
                    queue.dummyDepthTarget =
                        std::make_unique<RenderTarget>(0, RenderTarget::Depth, targets.getMultisampling(), targets.getUsesHDR());
                    queue.dummyDepthTarget->setupDepth(worker, pt.scaledWidth, pt.scaledHeight);
                }
                grow(queue.dummyDepthTarget.get(), nullptr, pt.scaledWidth, pt.scaledHeight);
                if (pt.colorTarget != nullptr) {
                    targetPairs.emplace_back(pt.colorTarget, queue.dummyDepthTarget.get());
                }
            }
        }
        const FramebufferPair &pair = workload.framebufferPairs[j];
        // Done for pairs that draw nothing as well, which is why the scale must be valid even when
        // resolvePairTargets() returns false. The operations can add further entries to
        // resizedTargets.
        framebuffers.processOperations(worker, pair.startFbOperations, pt.pairScale, targets, resizedTargets);
        framebuffers.processOperations(worker, pair.endFbOperations, pt.pairScale, targets, resizedTargets);
    }

    // Needs the final colour sizes. If pair 0 uses a 640x480 colour target with one depth target,
    // and pair 1 enlarges that colour target to 1280x960 with another, the first depth target is
    // brought up to size only here.
    for (const auto &[color, depth] : targetPairs) {
        if (depth->resize(worker, color->width, color->height)) {
            resizedTargets.insert(depth);
        }
    }
    // Must precede prepareDraws(), which fetches render framebuffers; a cached one would still
    // refer to the texture from before the resize.
    for (RenderTarget *target : resizedTargets) {
        queue.renderFramebufferManager->removeTarget(target);
    }
}

// 5.6-5.8 Evicted textures live until the frame's GPU work is done; framebuffers the frame state
// let go of are removed; the renderer's dummy targets.
void GPUFrameProcessor::prepareFrameResources(const FrameContext &c, const WorkloadPass &pass) {
    WorkloadQueue &queue = c.queue;
    SharedRenderState &shared = *queue.setup.sharedState;
    FramebufferManager &framebuffers = shared.framebufferManager;
    TextureCache *cache = queue.setup.textureCache;
    Workload &workload = pass.workload;
    // Emptied here, filled by uploadDrawCallTiles() and addFirstWorkloadUploaders(), and consumed
    // by recordPairs().
    waitUploaders.clear();
    if (cache != nullptr) {
        // Paired with releaseEvicted() in submitWorkload(). Retaining starts before the snapshot
        // is taken, so textures in the snapshot that are evicted meanwhile stay alive until the
        // GPU has finished.
        cache->retainEvicted();
        queue.framebufferRenderer->takeTextureCacheSnapshot(*cache);
    }
    for (uint32_t j = 0; j < pass.pairLimit; j++) {
        framebuffers.removeFramebuffers(workload.framebufferPairs[j].ramChangeAddresses);
    }
    queue.storagePool.resetUsage();
    framebuffers.resetOperationCount();
    queue.framebufferRenderer->prepareDummyTargets(queue.setup.worker, queue.ubershadersVisible.load() ? 1 : 0, workload.extendedScale,
                                                   workload.scaleLOD != 0, shared.renderTargetManager.getMultisampling());
}

// 5.9 The pairs' draws, within the cut's budget.
void GPUFrameProcessor::prepareDraws(const FrameContext &c, const WorkloadPass &pass) {
    WorkloadQueue &queue = c.queue;
    const FrameParameters &params = *c.frame.params;
    Workload &workload = pass.workload;
    PairTargets pt;
    // Draw calls of the pairs passed so far, including pairs that are not drawn, because the limit
    // counts across the whole workload.
    uint32_t drawn = 0;
    for (uint32_t j = 0; j < pass.pairLimit; j++) {
        const FramebufferPair &pair = workload.framebufferPairs[j];
        if (queue.resolvePairTargets(pt, c.frame, workload, j)) {
            RenderTarget *depth = pt.depthTarget != nullptr ? pt.depthTarget : queue.dummyDepthTarget.get();
            FramebufferPairInput input;
            input.worker = queue.setup.worker;
            // The key, the colour target and this depth target have to belong together; the
            // fallback to the dummy mirrors the choice made in prepareTargets().
            input.renderFramebuffer = &queue.renderFramebufferManager->get(pt.framebufferKey, pt.colorTarget, depth);
            input.workload = &workload;
            input.pairIndex = j;
            // The framebuffer width is unscaled, whereas the target width and height are in scaled
            // pixels.
            input.framebufferWidth = pt.width;
            input.targetWidth = pt.scaledWidth;
            input.targetHeight = pt.scaledHeight;
            input.shaderCache = queue.setup.rasterShaderCache;
            input.resolutionScale[0] = pt.pairScale.x;
            input.resolutionScale[1] = pt.pairScale.y;
            input.gameAspect = params.gameAspectRatio;
            input.outputAspect = params.targetAspectRatio;
            input.extensionWeight = params.extAspectPercentage;
            input.horizontalMisalignment = float(pt.misalignment);
            input.ubershadersOnly = queue.ubershadersOnly.load() ? 1 : 0;
            input.postBlendNoise = params.postBlendNoise ? 1 : 0;
            input.postBlendNoiseNegative = params.postBlendNoiseNegative ? 1 : 0;
            // With a limit of 8 and pairs of 5, 6 and 4 calls, the pairs get 5, 3 and 0. The
            // comparison comes first because the unsigned subtraction would wrap once the limit is
            // passed.
            input.drawLimit = pass.drawLimit > drawn ? std::min(pass.drawLimit - drawn, pair.drawCallCount) : 0;
            // Entries are stored in call order, and recordPairs() replays them by that order, so
            // both loops must skip the same pairs.
            queue.framebufferRenderer->recordFramebufferPair(input);
        }
        drawn += pair.drawCallCount;
    }
}

// 5.10 Draw-call tiles with their textures.
void GPUFrameProcessor::uploadDrawCallTiles(const FrameContext &c, const WorkloadPass &pass) {
    const WorkloadQueue::Setup &setup = c.queue.setup;
    TextureCache *cache = setup.textureCache;
    Workload &workload = pass.workload;
    if (workload.gpuTiles.empty() || cache == nullptr) {
        return;
    }
    // The two arrays are walked in parallel, so the shorter one sets the count.
    const size_t count = std::min(workload.gpuTiles.size(), workload.drawCallTiles.size());
    // Comes before the submission, which reads gpuTiles: the entries have to be final by then and
    // must stay unchanged until the upload has been waited for.
    c.queue.framebufferRenderer->addTextureUploads(workload.drawCallTiles.data(), count, workload.gpuTiles.data(),
                                                   setup.sharedState->framebufferManager, *cache, workload.frame);
    setup.uploaders[2]->submit(setup.worker, {{.data = workload.gpuTiles.data(), .begin = 0, .end = count, .stride = sizeof(GPUTile),
                                               .bufferFlags = drenn::RenderBufferFlag::STORAGE, .formats = {},
                                               .bufferPair = &workload.drawDataBuffers[Workload::GPUTilesBuffer]}});
    waitUploaders.push_back(setup.uploaders[2]);
}

// 5.11 The first workload waits for the frame matching's and the interpolation's uploads.
void GPUFrameProcessor::addFirstWorkloadUploaders(const FrameContext &c, const WorkloadPass &pass) {
    // These uploads happen once per frame. Later workloads start after the first has completed, so
    // they find the data in place.
    if (pass.position != 0) {
        return;
    }
    if (c.frame.deltasUploaded) {
        waitUploaders.push_back(c.queue.setup.uploaders[1]);
    }
    // Only groups that ran this frame are waited for, and a group without an uploader is passed
    // over.
    const auto addGroup = [&](InterpolationUploadKind kind, bool ran) {
        if (ran && c.queue.interpolationGroups[kind].uploader != nullptr) {
            waitUploaders.push_back(c.queue.interpolationGroups[kind].uploader.get());
        }
    };
    addGroup(ProjectionUploads, c.projectionsRan);
    addGroup(WorldTransformUploads, c.previousMatched);
    addGroup(TileUploads, c.frame.tilesMatched);
    addGroup(LookAtUploads, c.frame.lookAtsMatched);
}

// 5.12-5.13 Recording; each pair: tile copies, target images, draws, frame-target resolve, what
// it drew.
void GPUFrameProcessor::recordPairs(const FrameContext &c, const WorkloadPass &pass) {
    WorkloadQueue &queue = c.queue;
    const WorkloadFrame &frame = c.frame;
    RenderWorker *worker = queue.setup.worker;
    const ShaderLibrary *shaders = queue.setup.shaderLibrary;
    FramebufferRenderer &renderer = *queue.framebufferRenderer;
    FramebufferManager &framebuffers = queue.setup.sharedState->framebufferManager;
    RenderTargetManager &targets = queue.setup.sharedState->renderTargetManager;
    TextureCache *cache = queue.setup.textureCache;
    Workload &workload = pass.workload;
    drenn::RenderCommandList *list = worker->commandList.get();
    list->begin();
    // The queries must be reset before they are written again. The first timestamp is taken here,
    // the second in submitWorkload().
    list->resetQueryPool(queue.queryPool.get(), 0, 2);
    list->writeTimestamp(queue.queryPool.get(), 0);
    renderer.submit(worker, workload, pass.outputs);
    renderer.recordBufferUploads(worker, waitUploaders, queue.descriptorSets.get(), pass.outputs);
    // Recorded after the buffer uploads, whose data it works on, and before the draws that use its
    // results.
    if (c.previousMatched) {
        queue.worldTransformDispatch->dispatch(worker, shaders, workload);
    }

    const PairImageSources images{.worker = worker, .shaders = shaders, .renderTargetManager = &targets,
                                  .storagePool = &queue.storagePool, .ramImages = &workload.ramImages, .rdram = nullptr};
    PairTargets pt;
    // Counts replayed pairs, which is not the same as j. If pair 1 of 0, 1 and 2 draws nothing,
    // pair 2 is replayed as entry 1.
    uint32_t recorded = 0;
    for (uint32_t j = 0; j < pass.pairLimit; j++) {
        const FramebufferPair &pair = workload.framebufferPairs[j];
        const bool drawnPair = queue.resolvePairTargets(pt, frame, workload, j);
        const auto resolveTileCopies = [&](const std::vector<FramebufferOperation> &operations) {
            framebuffers.resolveTileCopies(worker, workload.storagePool, workload.ramImages, shaders, cache, operations, targets,
                                           pt.pairScale, j, workload.frame);
        };
        // Start operations are resolved before the pair draws, so its draws can use those copies;
        // end operations follow the draws and see their result. A pair without draws still
        // resolves both lists, as other pairs may need the copies.
        resolveTileCopies(pair.startFbOperations);
        if (!drawnPair) {
            resolveTileCopies(pair.endFbOperations);
            continue;
        }
        Framebuffer *color = pt.colorFramebuffer;
        Framebuffer *depth = pt.depthFramebuffer;
        if (color != nullptr && pt.colorTarget != nullptr) {
            // Brings the target's content up to date before drawing, so the pair draws over the
            // current image instead of a stale one.
            refreshTargetImage(images, j, *color, *pt.colorTarget, RenderTarget::Color, pair.colorChanged, pair.colorFormat, pair.colorWidth);
        }
        bool depthLoaded = false;
        if (depth != nullptr && pt.depthTarget != nullptr) {
            depthLoaded = refreshTargetImage(images, j, *depth, *pt.depthTarget, RenderTarget::Depth, pair.depthChanged, 5, pair.colorWidth);
        }
        renderer.replayFramebufferPair(worker, recorded);
        drenn::RenderTextureBarrier barriers[2];
        uint32_t barrierCount = 0;
        // Moves what was drawn to a readable layout for the resolve and the copies that follow. At
        // most two barriers are needed; the dummy depth target is not among them, because
        // depthTarget is null when it is used.
        for (RenderTarget *target : {pt.colorTarget, pt.depthTarget}) {
            if (target != nullptr && !target->isEmpty()) {
                barriers[barrierCount++] = {target->texture.get(), drenn::RenderTextureLayout::SHADER_READ};
            }
        }
        if (barrierCount != 0) {
            list->barriers(drenn::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, barrierCount);
        }
        // The multisampled counterpart of the override. It applies only right after the displayed
        // pair of the displayed workload, before later pairs can draw over the image, and sizes
        // the frame's target to match first.
        if (frame.frameTarget != nullptr && c.sampleCount >= 2 && int32_t(pass.position) == frame.displayedWorkload &&
            int32_t(j) == frame.displayedPair && pt.colorTarget != nullptr) {
            frame.frameTarget->resize(worker, pt.colorTarget->width, pt.colorTarget->height);
            frame.frameTarget->resolveFromTarget(worker, pt.colorTarget, shaders);
        }
        markPairDrawn(framebuffers, pair, color, depth, depthLoaded, pt.pairScale);
        // Must advance only for pairs that were replayed, or the following ones would replay the
        // wrong entry.
        recorded++;
        resolveTileCopies(pair.endFbOperations);
    }
}

// 5.14-5.15 Submission, GPU time, evicted textures.
void GPUFrameProcessor::submitWorkload(const FrameContext &c) {
    WorkloadQueue &queue = c.queue;
    RenderWorker *worker = queue.setup.worker;
    drenn::RenderCommandList *list = worker->commandList.get();
    list->writeTimestamp(queue.queryPool.get(), 1);
    list->end();
    // The uploads have to be complete before execution starts, since the recorded commands read
    // their buffers.
    queue.framebufferRenderer->waitForUploads();
    worker->execute();
    // Waiting here makes the timestamps readable and allows the next workload to reuse the command
    // list and upload memory.
    worker->wait();
    queue.queryPool->queryResults();
    const uint64_t *results = queue.queryPool->getResults();
    // Overwritten by each workload, so after the frame these hold the times of the last one.
    queue.frameTimestamps[0] = results[0];
    queue.frameTimestamps[1] = results[1];
    // A difference of 2,500,000 is logged as 2.5. An end before the start gives 0, as the unsigned
    // subtraction would wrap to an enormous duration.
    queue.gpuTimer.logValue(results[1] >= results[0] ? double(results[1] - results[0]) / 1000000.0 : 0.0);
    if (TextureCache *cache = queue.setup.textureCache) {
        // Only after the wait, because the commands just executed may still have been sampling
        // these textures.
        cache->releaseEvicted();
    }
}

} // namespace Tolvo
