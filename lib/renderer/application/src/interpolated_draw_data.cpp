/*
 * Builds the tiles, look-at vectors and matrices for one in-between frame on the CPU, uploads
 * them, and records the compute pass that writes world-space vertex data. interpolateFrame drives
 * the CPU part: an interpolate function fills arrays in the workloads and the upload function
 * paired with it sends them, so the interpolate step must come first. The game's own tiles,
 * look-ats and matrices are read but not changed; blended copies stand beside them.
 * WorldTransformDispatch binds the matrix buffers in prepare and records the work in dispatch, in
 * that order.
 */
#include "tolvo/interpolated_draw_data.h"

#include "tolvo/descriptor_sets.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"

#include <cmath>

namespace Tolvo {

namespace {

using namespace drenn;

// Guards the lookup of previousWorkload: the frame needs a predecessor and the workload a slot
// that was paired. One index serves both the workload list and slots, and slots may be the
// shorter.
bool slotHasPrevious(const InterpolationFrameParams &p, uint32_t workload) {
    return p.previous != nullptr && p.current->slots.size() > workload && p.current->slots[workload].hasPrevious;
}

bool finite3(const float4 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// -row3 x inverse(upper 3x3): where the camera of a view matrix sits.
float4 cameraPosition(const float4x4 &view) {
    // Clearing the fourth row and column except the corner makes the 4x4 inverse contain the 3x3
    // one. With an identity rotation and a last row of 0, 0, -10 the result is 0, 0, 10. A
    // rotation that can't be inverted may give non-finite values, which the caller tests with
    // finite3.
    float4x4 rotation = view;
    rotation.m[0][3] = rotation.m[1][3] = rotation.m[2][3] = 0.0f;
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    rotation.m[3][3] = 1.0f;
    const float4x4 inv = Math::inverse(rotation);
    float4 e;
    for (int j = 0; j < 3; j++) {
        const float v = -(view.m[3][0] * inv.m[0][j] + view.m[3][1] * inv.m[1][j] + view.m[3][2] * inv.m[2][j]);
        (j == 0 ? e.x : j == 1 ? e.y : e.z) = v;
    }
    return e;
}

// Translation row = -(p x R), R the upper 3x3 of view; the row's w stays.
void placeCamera(float4x4 &view, const float4 &p) {
    for (int j = 0; j < 3; j++) {
        view.m[3][j] = -(p.x * view.m[0][j] + p.y * view.m[1][j] + p.z * view.m[2][j]);
    }
}

// Vectors multiply from the left, so column 0 alone produces clip-space x and scaling it leaves y
// and depth as they are. The matrix comes by value, so the caller's copy is unchanged.
float4x4 scaledXColumn(float4x4 m, float f) {
    for (auto &row : m.m) {
        row[0] *= f;
    }
    return m;
}

// Decides whether a projection with no explicit aspect setting spans the draw area from left to
// right and so can take the aspect scale. The clipped viewport must reach both sides and be wider
// than high; its height isn't compared with the draw area. A transform without viewport data
// counts as not covering.
bool viewportCoversPair(const Workload &w, const FramebufferPair &pair, const Projection &projection, uint32_t t) {
    if (t >= w.rspViewports.size() || 4 * size_t(t) + 4 > w.viewportClipRatios.size() || t >= w.viewportOrigins.size()) {
        return false;
    }
    const RSPViewport &v = w.rspViewports[t];
    const int16_t *clip = &w.viewportClipRatios[4 * t];
    // Edges are in quarter units, like the scissor rectangle they are intersected with. Translate
    // 160 and scale 160 give 0 for a ratio of 1 and 1280 for -1, so min and max are needed to put
    // the corners in order.
    auto edge = [](float translate, float c, float scale) { return int32_t(std::lround((translate - c * scale) * 4.0f)); };
    const int32_t x0 = edge(v.translate[0], clip[0], v.scale[0]), x1 = edge(v.translate[0], clip[2], v.scale[0]);
    const int32_t y0 = edge(v.translate[1], clip[1], v.scale[1]), y1 = edge(v.translate[1], clip[3], v.scale[1]);
    const FixedRect viewport(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    const FixedRect r = viewport.intersection(projection.scissorArea);
    return !r.isEmpty() && r.ulx <= pair.drawArea.ulx && r.lrx >= pair.drawArea.lrx && r.width(true, true) > r.height(true, true) &&
           w.viewportOrigins[t] == 0x800;
}

// Holds pointers to the vector's storage and to the buffer pair, so neither may move before the
// upload is submitted. count isn't checked against the vector; callers pass the length of the
// source array whose entries the data mirrors.
template <typename T>
BufferUploader::Upload storageUpload(const std::vector<T> &data, size_t count, BufferPair &pair) {
    return {.data = data.data(), .begin = 0, .end = count, .stride = sizeof(T), .bufferFlags = RenderBufferFlag::STORAGE, .formats = {},
            .bufferPair = &pair};
}

// Uploads the interpolated copy of one draw-data array for every workload with a previous frame,
// as many entries as the game's own array holds.
template <typename T>
void uploadInterpolated(const InterpolationFrameParams &p, InterpolationUploadGroup &group, std::vector<T> Workload::*interpolated,
                        std::vector<T> Workload::*source, uint32_t buffer) {
    group.uploads.clear();
    for (uint32_t index : p.current->workloadIndices) {
        // Same test as in the interpolate functions, so a copy that was not refreshed for this
        // frame is not sent.
        if (slotHasPrevious(p, index)) {
            Workload &w = (*p.workloads)[index];
            group.uploads.push_back(storageUpload(w.*interpolated, (w.*source).size(), w.drawDataBuffers[buffer]));
        }
    }
    if (!group.uploads.empty()) {
        group.submit(p.worker);
    }
}

} // namespace

InterpolationUploadGroup::~InterpolationUploadGroup() {
    uploads.clear();
    uploader.reset();
}

void InterpolationUploadGroup::createUploader(drenn::RenderDevice *device) {
    uploader = std::make_unique<BufferUploader>(device);
}

void InterpolationUploadGroup::submit(RenderWorker *worker) {
    // Until createUploader has run, a submit does nothing.
    if (uploader != nullptr) {
        uploader->submit(worker, uploads);
    }
}

// Inverse transpose, which keeps normals perpendicular to surfaces under uneven scaling: a matrix
// that doubles x halves the x of normals. The whole 4x4 is inverted, so a translation leaves terms
// in the fourth column of the result.
float4x4 normalTransform(const float4x4 &m) {
    const float4x4 inv = Math::inverse(m);
    float4x4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r.m[i][j] = inv.m[j][i];
        }
    }
    return r;
}

void interpolateTiles(const InterpolationFrameParams &p) {
    if (p.current->workloadIndices.empty() || p.previous == nullptr) {
        return;
    }
    for (uint32_t index : p.current->workloadIndices) {
        if (!slotHasPrevious(p, index)) {
            continue;
        }
        Workload &w = (*p.workloads)[index];
        const WorkloadInterpolation &slot = p.current->slots[index];
        w.interpolatedRDPTiles = w.rdpTiles;
        for (size_t i = 0; i < w.interpolatedRDPTiles.size() && i < slot.tiles.size(); i++) {
            const TileInterpolation &t = slot.tiles[i];
            if (!t.interpolate) {
                continue;
            }
            float *coordinates[4] = {&w.interpolatedRDPTiles[i].uls, &w.interpolatedRDPTiles[i].ult, &w.interpolatedRDPTiles[i].lrs,
                                     &w.interpolatedRDPTiles[i].lrt};
            // A start of 10 and an end of 14 give 11 at weight 0.25. matchTile sets both ends, and
            // its smoothing may stop short of the game's coordinate, so weight 1 need not give the
            // raw tile.
            for (int k = 0; k < 4; k++) {
                *coordinates[k] = t.start[k] + (t.end[k] - t.start[k]) * p.weight;
            }
        }
    }
}

void uploadTiles(const InterpolationFrameParams &p, InterpolationUploadGroup &group) {
    uploadInterpolated(p, group, &Workload::interpolatedRDPTiles, &Workload::rdpTiles, Workload::RDPTilesBuffer);
}

void interpolateLookAts(const InterpolationFrameParams &p) {
    if (p.current->workloadIndices.empty() || p.previous == nullptr) {
        return;
    }
    for (uint32_t index : p.current->workloadIndices) {
        if (!slotHasPrevious(p, index)) {
            continue;
        }
        Workload &w = (*p.workloads)[index];
        const WorkloadInterpolation &slot = p.current->slots[index];
        w.interpolatedLookAts = w.rspLookAts;
        // The deltas lead back from the current vectors: weight 1 subtracts nothing, weight 0.25
        // subtracts three quarters of them.
        const float back = 1.0f - p.weight;
        for (size_t i = 0; i < w.interpolatedLookAts.size() && i < slot.lookAts.size(); i++) {
            const LookAtInterpolation &l = slot.lookAts[i];
            if (!l.interpolate) {
                continue;
            }
            RSPLookAt &out = w.interpolatedLookAts[i];
            const RSPLookAt &in = w.rspLookAts[i];
            const float d0[3] = {l.delta0.x, l.delta0.y, l.delta0.z};
            const float d1[3] = {l.delta1.x, l.delta1.y, l.delta1.z};
            for (int k = 0; k < 3; k++) {
                out.x[k] = in.x[k] - back * d0[k];
                out.y[k] = in.y[k] - back * d1[k];
            }
        }
    }
}

void uploadLookAts(const InterpolationFrameParams &p, InterpolationUploadGroup &group) {
    uploadInterpolated(p, group, &Workload::interpolatedLookAts, &Workload::rspLookAts, Workload::RSPLookAtsBuffer);
}

void interpolateWorldTransforms(const InterpolationFrameParams &p) {
    for (uint32_t index : p.current->workloadIndices) {
        Workload &w = (*p.workloads)[index];
        // Refilled in the order of worldTransforms, so one index fits them all. With no previous
        // frame the first two stay empty and uploadWorldTransforms sends the raw matrices instead.
        w.worldTransformsAtWeight.clear();
        w.worldTransformsAtPreviousWeight.clear();
        w.normalTransforms.clear();
        if (slotHasPrevious(p, index)) {
            const WorkloadInterpolation &slot = p.current->slots[index];
            const Workload &previous = (*p.workloads)[slot.previousWorkload];
            for (size_t i = 0; i < w.worldTransforms.size(); i++) {
                const float4x4 &C = w.worldTransforms[i];
                // An unmatched transform keeps the current matrix at both weights and so shows no
                // motion between them.
                float4x4 M = C, M0 = C;
                if (i < slot.worldTransforms.size() && slot.worldTransforms[i].matched) {
                    const TransformInterpolation &r = slot.worldTransforms[i];
                    const float4x4 &P = previous.worldTransforms[r.previousIndex];
                    M = interpolateTransform(r, p.weight, P, C, true);
                    M0 = interpolateTransform(r, p.previousWeight, P, C, true);
                }
                w.worldTransformsAtWeight.push_back(M);
                w.worldTransformsAtPreviousWeight.push_back(M0);
                w.normalTransforms.push_back(normalTransform(M));
            }
        } else {
            if (p.previous != nullptr) {
                w.worldTransformsAtWeight = w.worldTransforms;
                w.worldTransformsAtPreviousWeight = w.worldTransforms;
            }
            for (const float4x4 &C : w.worldTransforms) {
                w.normalTransforms.push_back(normalTransform(C));
            }
        }
    }
}

void uploadWorldTransforms(const InterpolationFrameParams &p, InterpolationUploadGroup &group) {
    group.uploads.clear();
    for (uint32_t index : p.current->workloadIndices) {
        Workload &w = (*p.workloads)[index];
        const size_t count = w.worldTransforms.size();
        const bool raw = p.previous == nullptr;
        // Both branches name existing vectors of one type, so the conditional yields a reference
        // and the stored pointer stays valid. A temporary in either branch would be gone before
        // submit reads it.
        group.uploads.push_back(storageUpload(raw ? w.worldTransforms : w.worldTransformsAtWeight, count,
                                              w.drawDataBuffers[Workload::WorldTransformsBuffer]));
        group.uploads.push_back(storageUpload(raw ? w.worldTransforms : w.worldTransformsAtPreviousWeight, count, w.previousWorldTransformsBuffer));
        group.uploads.push_back(storageUpload(w.normalTransforms, count, w.normalTransformsBuffer));
    }
    group.submit(p.worker);
}

void interpolateProjections(const InterpolationFrameParams &p) {
    for (uint32_t index : p.current->workloadIndices) {
        Workload &w = (*p.workloads)[index];
        // Fresh copies are needed each time, because interpolateTransformGroup takes its input
        // from these arrays and writes the result back. Without the reset the aspect scale would
        // be applied again to matrices already scaled. Transforms outside the groups keep the raw
        // values.
        w.viewTransformsAtWeight = w.viewTransforms;
        w.projTransformsAtWeight = w.projTransforms;
        w.viewProjTransformsAtWeight = w.viewProjTransforms;
        w.viewTransformsAtPreviousWeight = w.viewTransforms;
        w.projTransformsAtPreviousWeight = w.projTransforms;
        w.viewProjTransformsAtPreviousWeight = w.viewProjTransforms;
    }
    const std::vector<TransformGroup> &perspectiveGroups = p.current->typeOneGroups;
    // The position in this list is compared with a debugger camera's targetIndex, so the order of
    // the groups matters.
    for (uint32_t position = 0; position < perspectiveGroups.size(); position++) {
        interpolateTransformGroup(p, perspectiveGroups[position], position);
    }
    for (const TransformGroup &group : p.current->typeTwoGroups) {
        interpolateTransformGroup(p, group, NotPerspective);
    }
}

void interpolateTransformGroup(const InterpolationFrameParams &p, const TransformGroup &group, uint32_t perspectivePosition) {
    for (const ProjectionRef &member : group.members) {
        Workload &W = (*p.workloads)[member.workload];
        const FramebufferPair &pair = W.framebufferPairs[member.pair];
        const Projection &projection = pair.projections[member.projection];
        const uint32_t t = projection.transformIndex;
        if (projection.scissorArea.isNull()) {
            continue;
        }
        const DebuggerCamera &camera = W.debuggerCamera;
        const TransformInterpolation *r = nullptr;
        const Workload *previous = nullptr;
        // An enabled debugger camera leaves r null for the whole workload, so nothing is blended
        // with the previous frame and both weights get the same matrices.
        if (slotHasPrevious(p, member.workload) && !camera.enabled) {
            const WorkloadInterpolation &slot = p.current->slots[member.workload];
            if (t < slot.projectionTransforms.size() && slot.projectionTransforms[t].matched) {
                r = &slot.projectionTransforms[t];
                previous = &(*p.workloads)[slot.previousWorkload];
            }
        }
        // Aspect 2 forces the scale, 0 leaves it to the viewport test and other values refuse it.
        // An aspectFactor of 1.333 gives f = 0.75, which pulls x towards the centre so that a
        // wider picture isn't stretched.
        const uint8_t aspect = W.transformGroups[W.viewProjTransformGroups[t]].aspect;
        float f = 1.0f;
        if (aspect == 2 || (aspect == 0 && projection.is3D() && viewportCoversPair(W, pair, projection, t))) {
            f = 1.0f / p.aspectFactor;
        }
        float4x4 &view = W.viewTransformsAtWeight[t];
        float4x4 &proj = W.projTransformsAtWeight[t];
        float4x4 &previousView = W.viewTransformsAtPreviousWeight[t];
        float4x4 &previousProj = W.projTransformsAtPreviousWeight[t];
        // Must come before the scaling below, so that the substituted projection gets the aspect
        // correction too.
        if (camera.enabled && projection.type == 1 && perspectivePosition == camera.targetIndex) {
            view = camera.view;
            proj = camera.projection;
        }
        proj = scaledXColumn(proj, f);
        if (r != nullptr) {
            const float4x4 &Pv = previous->viewTransforms[r->previousIndex];
            // The old projection gets the same factor as the new one; otherwise the blend would
            // also animate a change of aspect.
            const float4x4 Pp = scaledXColumn(previous->projTransforms[r->previousIndex], f);
            // Copies, because view and proj refer to the entries about to be overwritten and the
            // second blend still needs the current matrices.
            const float4x4 V = view;
            const float4x4 P = proj;
            view = interpolateTransform(*r, p.weight, Pv, V, true);
            previousView = interpolateTransform(*r, p.previousWeight, Pv, V, true);
            // A view's translation row depends on its rotation, so blending the row by itself
            // would bend the camera's path. The positions are blended along a straight line
            // instead and converted back with each blended rotation. If either isn't finite, the
            // translation from interpolateTransform stays.
            const float4 ePrevious = cameraPosition(Pv);
            const float4 eCurrent = cameraPosition(V);
            if (finite3(ePrevious) && finite3(eCurrent)) {
                auto position = [&](float weight) {
                    // The camera then sits at its current place even while its rotation is
                    // blended.
                    if (!r->interpolateTranslation) {
                        return eCurrent;
                    }
                    return float4{ePrevious.x + (eCurrent.x - ePrevious.x) * weight, ePrevious.y + (eCurrent.y - ePrevious.y) * weight,
                                  ePrevious.z + (eCurrent.z - ePrevious.z) * weight, 0.0f};
                };
                placeCamera(view, position(p.weight));
                placeCamera(previousView, position(p.previousWeight));
            }
            if (r->interpolateTranslation || r->interpolateRotation) {
                proj = Math::lerpMatrix(Pp, P, p.weight);
                previousProj = Math::lerpMatrix(Pp, P, p.previousWeight);
            } else {
                previousProj = P;
            }
        } else {
            previousView = view;
            previousProj = proj;
        }
        // View comes first because vectors multiply from the left. The products copied by
        // interpolateProjections are out of date once either factor has changed above.
        W.viewProjTransformsAtWeight[t] = view * proj;
        W.viewProjTransformsAtPreviousWeight[t] = previousView * previousProj;
    }
}

void uploadViewProjections(const InterpolationFrameParams &p, InterpolationUploadGroup &group) {
    group.uploads.clear();
    for (uint32_t index : p.current->workloadIndices) {
        Workload &w = (*p.workloads)[index];
        group.uploads.push_back(storageUpload(w.viewProjTransformsAtWeight, w.viewProjTransforms.size(),
                                              w.drawDataBuffers[Workload::ViewProjTransformsBuffer]));
    }
    group.submit(p.worker);
}

bool interpolateFrame(const InterpolationFrameParams &p, InterpolationUploadGroup (&groups)[UploadKindCount], bool tileFlag,
                      bool lookAtFlag) {
    const bool previousMatched = p.previous != nullptr && p.previous->matched;
    bool projections = false;
    // Projections can be left alone only with no aspect change, no matched previous frame and no
    // camera override. The return value tells the caller whether the blended projection arrays
    // were refreshed.
    if (!(std::fabs(p.aspectFactor - 1.0f) <= 1e-6f && !previousMatched && !p.current->hasCameraOverride(*p.workloads))) {
        interpolateProjections(p);
        uploadViewProjections(p, groups[ProjectionUploads]);
        projections = true;
    }
    if (previousMatched) {
        interpolateWorldTransforms(p);
        uploadWorldTransforms(p, groups[WorldTransformUploads]);
    }
    // Tiles and look-ats don't wait for previousMatched; their functions test each workload's slot
    // themselves.
    if (tileFlag) {
        interpolateTiles(p);
        uploadTiles(p, groups[TileUploads]);
    }
    if (lookAtFlag) {
        interpolateLookAts(p);
        uploadLookAts(p, groups[LookAtUploads]);
    }
    return projections;
}

WorldTransformDispatch::WorldTransformDispatch(drenn::RenderDevice *device)
    : descriptorSet(std::make_unique<RSPWorldDescriptorSet>(device)) {}

WorldTransformDispatch::~WorldTransformDispatch() = default;

void WorldTransformDispatch::prepare(const InterpolationFrameParams &params, Workload &w) {
    // Continues after the vertices already handled, at 16 bytes each: offset 1600 with 250
    // vertices gives first 100 and count 150, and the offset moves on to 4000. The inner min turns
    // an offset beyond the end into count 0 rather than an unsigned wrap. The position buffer's
    // offset stands for all three outputs, so they must advance together.
    firstVertex = uint32_t(w.worldPosBuffer.writeOffset / 16);
    vertexCount = w.vertexCount() - std::min(w.vertexCount(), firstVertex);
    previousWeight = params.previousWeight;
    weight = params.weight;
    for (OutputBuffer *output : {&w.worldPosBuffer, &w.worldNormBuffer, &w.worldVelBuffer}) {
        output->writeOffset += uint64_t(vertexCount) * 16;
    }
    RenderDescriptorSet *set = descriptorSet->descriptorSet.get();
    if (set == nullptr) {
        return;
    }
    auto formatted = [&](uint32_t slot, const BufferPair &pair, size_t view) {
        const RenderBufferFormattedView *formattedView = pair.formattedViews.size() > view ? pair.formattedViews[view].get() : nullptr;
        set->setBuffer(slot, pair.buffer.get(), 0, nullptr, formattedView);
    };
    auto structured = [&](uint32_t slot, const RenderBuffer *buffer, uint32_t stride) {
        const RenderBufferStructuredView view{stride, 0};
        set->setBuffer(slot, buffer, 0, &view);
    };
    formatted(descriptorSet->srcPos, w.drawDataBuffers[Workload::SrcPos], 0);
    formatted(descriptorSet->srcVel, w.drawDataBuffers[Workload::SrcVel], 0);
    // Normals are read from the colour buffer through its second formatted view.
    formatted(descriptorSet->srcNorm, w.drawDataBuffers[Workload::SrcCol], 1);
    formatted(descriptorSet->srcIndices, w.drawDataBuffers[Workload::SrcWorldIndices], 0);
    // Stride 64 is a matrix of sixteen floats, 16 a vector of four. The matrices come from the
    // buffers uploadWorldTransforms fills; a buffer object replaced after this point would have to
    // be bound again.
    structured(descriptorSet->worldMats, w.drawDataBuffers[Workload::WorldTransformsBuffer].buffer.get(), 64);
    structured(descriptorSet->invTWorldMats, w.normalTransformsBuffer.buffer.get(), 64);
    structured(descriptorSet->prevWorldMats, w.previousWorldTransformsBuffer.buffer.get(), 64);
    structured(descriptorSet->dstPos, w.worldPosBuffer.buffer.get(), 16);
    structured(descriptorSet->dstNorm, w.worldNormBuffer.buffer.get(), 16);
    structured(descriptorSet->dstVel, w.worldVelBuffer.buffer.get(), 16);
}

void WorldTransformDispatch::dispatch(RenderWorker *worker, const ShaderLibrary *library, Workload &w) const {
    if (vertexCount == 0) {
        return;
    }
    RenderCommandList *list = worker->commandList.get();
    RenderBufferBarrier barriers[3] = {{w.worldPosBuffer.buffer.get(), RenderBufferAccess::WRITE},
                                       {w.worldNormBuffer.buffer.get(), RenderBufferAccess::WRITE},
                                       {w.worldVelBuffer.buffer.get(), RenderBufferAccess::WRITE}};
    // The outputs go to write access before the shader runs and to read access after it, so that
    // later reads see finished results.
    list->barriers(RenderBarrierStage::COMPUTE, barriers, 3, nullptr, 0);
    list->setPipeline(library->rspWorld.pipeline.get());
    list->setComputePipelineLayout(library->rspWorld.pipelineLayout.get());
    // The constants are read from the start of this object, so its leading fields must keep the
    // layout the shader expects. A field put in front of them or a first virtual method would
    // shift them.
    list->setComputePushConstants(0, this, 0, 0);
    list->setComputeDescriptorSet(descriptorSet->descriptorSet.get(), 0);
    // Rounds up to groups of 64: 150 vertices need 3 groups, the last one partly used.
    list->dispatch((vertexCount + 63) / 64, 1, 1);
    for (RenderBufferBarrier &barrier : barriers) {
        barrier.accessBits = RenderBufferAccess::READ;
    }
    list->barriers(RenderBarrierStage::COMPUTE, barriers, 3, nullptr, 0);
}

} // namespace Tolvo
