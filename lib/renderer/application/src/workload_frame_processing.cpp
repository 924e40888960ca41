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

uint32_t pixelsOf(int32_t edge) {
    return uint32_t(std::max(edge, 0));
}

} // namespace

bool WorkloadQueue::resolvePairTargets(PairTargets &r, const WorkloadFrame &frame, Workload &workload, uint32_t pairIndex) {
    SharedRenderState &shared = *setup.sharedState;
    const FramebufferPair &pair = workload.framebufferPairs[pairIndex];
    r.pairScale = {frame.params->resolutionScale[0], frame.params->resolutionScale[1]};
    r.downsampleMultiplier = std::max(frame.params->downsampleMultiplier, 1u);
    // A pair of an image without width has nothing to scale (display lists are outside input).
    if (pair.drawColorArea.isEmpty() || pair.colorWidth == 0) {
        return false;
    }
    r.colorFramebuffer = r.depthFramebuffer = nullptr;
    r.colorTarget = r.depthTarget = nullptr;
    r.width = pair.colorWidth;
    r.height = pixelsOf(pair.drawColorArea.bottom(true));
    if (!pair.drawDepthArea.isEmpty()) {
        r.height = std::max(r.height, pixelsOf(pair.drawDepthArea.bottom(true)));
    }

    // Tall framebuffers are drawn at half the scale.
    const uint32_t viHeight = workload.displayRectangle.height;
    const uint32_t threshold = viHeight != 0 ? viHeight * 3 / 2 : 360;
    if (r.height >= threshold && r.pairScale.y >= 2.0f) {
        r.pairScale = {std::max(r.pairScale.x / 2.0f, 1.0f), std::max(r.pairScale.y / 2.0f, 1.0f)};
        r.downsampleMultiplier = std::max(r.downsampleMultiplier / 2, 1u);
    }

    FramebufferManager &framebuffers = shared.framebufferManager;
    RenderTargetManager &targets = shared.renderTargetManager;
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
        if (frame.frameTarget != nullptr && r.colorTarget == frame.frameTarget) {
            r.framebufferKey.discriminator = frame.frameTargetIndex;
        }
    }

    r.pairScale = adjustScale(r.pairScale, r.width);
    const ScaledSize size = computeScaledSize(r.width, r.height, r.pairScale);
    r.scaledWidth = size.width;
    r.scaledHeight = size.height;
    r.misalignment = size.horizontalMisalignment;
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
    if (RenderTarget *main = r.colorTarget != nullptr ? r.colorTarget : r.depthTarget) {
        main->resolutionScale = r.pairScale;
        main->downsampleMultiplier = r.downsampleMultiplier;
        main->horizontalMisalignment = r.misalignment;
        main->downsampleMisalignment = r.misalignment != 0 ? int32_t(std::lroundf(r.pairScale.y)) - r.misalignment : 0;
    }
    return true;
}

void GPUFrameProcessor::processWorkloadFrame(WorkloadQueue &queue, const WorkloadFrame &frame) {
    const WorkloadQueue::Setup &setup = queue.setup;
    SharedRenderState &shared = *setup.sharedState;
    RenderWorker *worker = setup.worker;
    const ShaderLibrary *shaders = setup.shaderLibrary;
    FramebufferRenderer &renderer = *queue.framebufferRenderer;
    FramebufferManager &framebuffers = shared.framebufferManager;
    RenderTargetManager &targets = shared.renderTargetManager;
    TextureCache *cache = setup.textureCache;
    const FrameParameters &params = *frame.params;

    // 1. The targets are this thread's until the frame is done.
    std::lock_guard presentTargets(shared.presentTargetMutex);
    uint32_t sampleCount = 1;
    {
        std::lock_guard lock(shared.targetMutex);
        sampleCount = targets.sampleCount();
    }
    queue.recordTimer.start();

    // 2. The draw data at the frame's weight.
    const InterpolationFrameParams interpolation{.worker = worker,
                                                 .workloads = &queue.workloads,
                                                 .current = frame.current,
                                                 .previous = frame.previous,
                                                 .weight = frame.weight,
                                                 .previousWeight = frame.previousWeight,
                                                 .aspectFactor = params.aspectRatioScale};
    const bool previousMatched = frame.previous != nullptr && frame.previous->matched != 0;
    const bool projectionsRan = interpolateFrame(interpolation, queue.interpolationGroups, frame.tilesMatched, frame.lookAtsMatched);

    // 3-4.
    framebuffers.resetFrameFlags();
    const bool overridden = sampleCount < 2 && frame.frameTarget != nullptr;
    if (overridden) {
        targets.setOverride(frame.displayedKey, frame.frameTarget);
    }

    // 5. Every listed workload.
    const std::vector<uint32_t> &listed = frame.current->workloadIndices;
    for (size_t position = 0; position < listed.size(); position++) {
        Workload &workload = queue.workloads[listed[position]];
        const VertexOutputs outputs = VertexOutputs::of(workload);

        // 5.1 Draw buffers.
        workload.resetDrawBufferOffsets();
        FramebufferRenderer::bindDrawBuffers(*queue.descriptorSets, {.worker = worker,
                                                                     .workload = &workload,
                                                                     .outputs = outputs,
                                                                     .prevFrameWeight = frame.previousWeight,
                                                                     .curFrameWeight = frame.weight});
        if (previousMatched) {
            workload.resetSecondDrawBufferOffsets();
            queue.worldTransformDispatch->prepare(interpolation, workload);
        }

        // 5.2 A partial presentation ends the frame early.
        const uint32_t pairCount = workload.framebufferPairCount;
        const uint32_t n = frame.presentCut.lastPairIndex >= 0 ? std::min(uint32_t(frame.presentCut.lastPairIndex) + 1, pairCount) : pairCount;
        const uint32_t d = frame.presentCut.lastDrawCallIndex >= 0 ? uint32_t(frame.presentCut.lastDrawCallIndex) + 1 : workload.drawCallCount;

        // 5.3-5.4 Targets at the frame's scale, then the pairs' framebuffer work.
        resizedTargets.clear();
        targetPairs.clear();
        PairTargets pt;
        const auto grow = [&](RenderTarget *target, Framebuffer *framebuffer, uint32_t width, uint32_t height) {
            if (target->resize(worker, width, height)) {
                resizedTargets.insert(target);
                if (framebuffer != nullptr) {
                    framebuffer->uploadedHeight = 0;
                }
            }
        };
        for (uint32_t j = 0; j < n; j++) {
            if (queue.resolvePairTargets(pt, frame, workload, j)) {
                if (pt.colorFramebuffer != nullptr) {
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
                            targetPairs.emplace_back(pt.colorTarget, pt.depthTarget);
                        }
                        grow(pt.depthTarget, pt.depthFramebuffer, pt.scaledWidth, pt.scaledHeight);
                    }
                } else {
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
            framebuffers.processOperations(worker, pair.startFbOperations, pt.pairScale, targets, resizedTargets);
            framebuffers.processOperations(worker, pair.endFbOperations, pt.pairScale, targets, resizedTargets);
        }

        // 5.5 Depth covers its colour target; resized targets lose their render framebuffers.
        for (const auto &[color, depth] : targetPairs) {
            if (depth->resize(worker, color->width, color->height)) {
                resizedTargets.insert(depth);
            }
        }
        for (RenderTarget *target : resizedTargets) {
            queue.renderFramebufferManager->removeTarget(target);
        }

        // 5.6 Evicted textures live until the frame's GPU work is done.
        waitUploaders.clear();
        if (cache != nullptr) {
            cache->retainEvicted();
            renderer.takeTextureCacheSnapshot(*cache);
        }

        // 5.7-5.8
        for (uint32_t j = 0; j < n; j++) {
            framebuffers.removeFramebuffers(workload.framebufferPairs[j].ramChangeAddresses);
        }
        queue.storagePool.resetUsage();
        framebuffers.resetOperationCount();
        renderer.prepareDummyTargets(worker, queue.ubershadersVisible.load() ? 1 : 0, workload.extendedScale, workload.scaleLOD != 0,
                                     targets.getMultisampling());

        // 5.9 The pairs' draws, within the cut's budget.
        uint32_t drawn = 0;
        for (uint32_t j = 0; j < n; j++) {
            const FramebufferPair &pair = workload.framebufferPairs[j];
            if (queue.resolvePairTargets(pt, frame, workload, j)) {
                RenderTarget *depth = pt.depthTarget != nullptr ? pt.depthTarget : queue.dummyDepthTarget.get();
                FramebufferPairInput input;
                input.worker = worker;
                input.renderFramebuffer = &queue.renderFramebufferManager->get(pt.framebufferKey, pt.colorTarget, depth);
                input.workload = &workload;
                input.pairIndex = j;
                input.framebufferWidth = pt.width;
                input.targetWidth = pt.scaledWidth;
                input.targetHeight = pt.scaledHeight;
                input.shaderCache = setup.rasterShaderCache;
                input.resolutionScale[0] = pt.pairScale.x;
                input.resolutionScale[1] = pt.pairScale.y;
                input.gameAspect = params.gameAspectRatio;
                input.outputAspect = params.targetAspectRatio;
                input.extensionWeight = params.extAspectPercentage;
                input.horizontalMisalignment = float(pt.misalignment);
                input.ubershadersOnly = queue.ubershadersOnly.load() ? 1 : 0;
                input.postBlendNoise = params.postBlendNoise ? 1 : 0;
                input.postBlendNoiseNegative = params.postBlendNoiseNegative ? 1 : 0;
                input.drawLimit = d > drawn ? std::min(d - drawn, pair.drawCallCount) : 0;
                renderer.recordFramebufferPair(input);
            }
            drawn += pair.drawCallCount;
        }

        // 5.10 Draw-call tiles with their textures.
        if (!workload.gpuTiles.empty() && cache != nullptr) {
            const size_t count = std::min(workload.gpuTiles.size(), workload.drawCallTiles.size());
            renderer.addTextureUploads(workload.drawCallTiles.data(), count, workload.gpuTiles.data(), framebuffers, *cache, workload.frame);
            setup.uploaders[2]->submit(worker, {{.data = workload.gpuTiles.data(), .begin = 0, .end = count, .stride = sizeof(GPUTile),
                                                 .bufferFlags = drenn::RenderBufferFlag::STORAGE, .formats = {},
                                                 .bufferPair = &workload.drawDataBuffers[Workload::GPUTilesBuffer]}});
            waitUploaders.push_back(setup.uploaders[2]);
        }

        // 5.11 The first workload waits for the frame matching's and the interpolation's uploads.
        if (position == 0) {
            if (frame.deltasUploaded) {
                waitUploaders.push_back(setup.uploaders[1]);
            }
            const auto addGroup = [&](InterpolationUploadKind kind, bool ran) {
                if (ran && queue.interpolationGroups[kind].uploader != nullptr) {
                    waitUploaders.push_back(queue.interpolationGroups[kind].uploader.get());
                }
            };
            addGroup(ProjectionUploads, projectionsRan);
            addGroup(WorldTransformUploads, previousMatched);
            addGroup(TileUploads, frame.tilesMatched);
            addGroup(LookAtUploads, frame.lookAtsMatched);
        }

        // 5.12 Recording.
        std::lock_guard commandList(queue.commandListMutex);
        drenn::RenderCommandList *list = worker->commandList.get();
        list->begin();
        list->resetQueryPool(queue.queryPool.get(), 0, 2);
        list->writeTimestamp(queue.queryPool.get(), 0);
        renderer.submit(worker, workload, outputs);
        renderer.recordBufferUploads(worker, waitUploaders, queue.descriptorSets.get(), outputs);
        if (previousMatched) {
            queue.worldTransformDispatch->dispatch(worker, shaders, workload);
        }

        // 5.13 Each pair: tile copies, target images, draws, frame-target resolve, what it drew.
        const PairImageSources images{.worker = worker, .shaders = shaders, .renderTargetManager = &targets,
                                      .storagePool = &queue.storagePool, .ramImages = &workload.ramImages, .rdram = nullptr};
        uint32_t recorded = 0;
        for (uint32_t j = 0; j < n; j++) {
            const FramebufferPair &pair = workload.framebufferPairs[j];
            const bool drawnPair = queue.resolvePairTargets(pt, frame, workload, j);
            const auto resolveTileCopies = [&](const std::vector<FramebufferOperation> &operations) {
                framebuffers.resolveTileCopies(worker, workload.storagePool, workload.ramImages, shaders, cache, operations, targets,
                                               pt.pairScale, j, workload.frame);
            };
            resolveTileCopies(pair.startFbOperations);
            if (!drawnPair) {
                resolveTileCopies(pair.endFbOperations);
                continue;
            }
            Framebuffer *color = pt.colorFramebuffer;
            Framebuffer *depth = pt.depthFramebuffer;
            if (color != nullptr && pt.colorTarget != nullptr) {
                refreshTargetImage(images, j, *color, *pt.colorTarget, RenderTarget::Color, pair.colorChanged, pair.colorFormat, pair.colorWidth);
            }
            bool depthLoaded = false;
            if (depth != nullptr && pt.depthTarget != nullptr) {
                depthLoaded = refreshTargetImage(images, j, *depth, *pt.depthTarget, RenderTarget::Depth, pair.depthChanged, 5, pair.colorWidth);
            }
            renderer.replayFramebufferPair(worker, recorded);
            drenn::RenderTextureBarrier barriers[2];
            uint32_t barrierCount = 0;
            for (RenderTarget *target : {pt.colorTarget, pt.depthTarget}) {
                if (target != nullptr && !target->isEmpty()) {
                    barriers[barrierCount++] = {target->texture.get(), drenn::RenderTextureLayout::SHADER_READ};
                }
            }
            if (barrierCount != 0) {
                list->barriers(drenn::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, barrierCount);
            }
            if (frame.frameTarget != nullptr && sampleCount >= 2 && int32_t(position) == frame.displayedWorkload &&
                int32_t(j) == frame.displayedPair && pt.colorTarget != nullptr) {
                frame.frameTarget->resize(worker, pt.colorTarget->width, pt.colorTarget->height);
                frame.frameTarget->resolveFromTarget(worker, pt.colorTarget, shaders);
            }
            markPairDrawn(framebuffers, pair, color, depth, depthLoaded, pt.pairScale);
            recorded++;
            resolveTileCopies(pair.endFbOperations);
        }

        // 5.14-5.15 Submission, GPU time, evicted textures.
        list->writeTimestamp(queue.queryPool.get(), 1);
        list->end();
        renderer.waitForUploads();
        worker->execute();
        worker->wait();
        queue.queryPool->queryResults();
        const uint64_t *results = queue.queryPool->getResults();
        queue.frameTimestamps[0] = results[0];
        queue.frameTimestamps[1] = results[1];
        queue.gpuTimer.logValue(results[1] >= results[0] ? double(results[1] - results[0]) / 1000000.0 : 0.0);
        if (cache != nullptr) {
            cache->releaseEvicted();
        }
    }

    // 6.
    if (overridden) {
        targets.removeOverride(frame.displayedKey);
    }
    renderer.nextFrame();
    queue.recordTimer.end();
    queue.recordTimer.log();
    queue.recordTimer.reset();
}

} // namespace Tolvo
