#pragma once

// The newest workload's draw data at the weight of one shown frame: projections, world and
// normal transforms, scrolled tiles and moved lookAts, and their uploads.

#include "tolvo/buffer_uploader.h"
#include "tolvo/interpolation_state.h"

#include <memory>
#include <vector>

namespace drenn {
class RenderDevice;
}

namespace Tolvo {

struct RenderWorker;
struct RSPWorldDescriptorSet;
struct ShaderLibrary;

struct InterpolationFrameParams {
    RenderWorker *worker = nullptr;
    WorkloadSlots *workloads = nullptr;
    const InterpolationState *current = nullptr;
    // Null when the frame is not interpolated.
    const InterpolationState *previous = nullptr;
    float weight = 1.0f;
    float previousWeight = 0.0f;
    // Target aspect ratio over the game's; corrected projections divide their x column by it.
    float aspectFactor = 1.0f;
};

struct InterpolationUploadGroup {
    std::unique_ptr<BufferUploader> uploader;
    std::vector<BufferUploader::Upload> uploads;

    InterpolationUploadGroup() = default;
    ~InterpolationUploadGroup();
    InterpolationUploadGroup(const InterpolationUploadGroup &) = delete;
    InterpolationUploadGroup &operator=(const InterpolationUploadGroup &) = delete;
    void createUploader(drenn::RenderDevice *device);
    // Submits the uploads when an uploader exists.
    void submit(RenderWorker *worker);
};

// The workload queue's groups, in this order.
enum InterpolationUploadKind : uint32_t { TileUploads, LookAtUploads, WorldTransformUploads, ProjectionUploads, UploadKindCount };

void interpolateProjections(const InterpolationFrameParams &params);
// perspectivePosition: the group's place in the list of perspective groups, which the debugger
// camera's targetIndex names; NotPerspective for the orthographic groups.
inline constexpr uint32_t NotPerspective = UINT32_MAX;
void interpolateTransformGroup(const InterpolationFrameParams &params, const TransformGroup &group, uint32_t perspectivePosition);
void uploadViewProjections(const InterpolationFrameParams &params, InterpolationUploadGroup &group);
void interpolateWorldTransforms(const InterpolationFrameParams &params);
void uploadWorldTransforms(const InterpolationFrameParams &params, InterpolationUploadGroup &group);
void interpolateTiles(const InterpolationFrameParams &params);
void uploadTiles(const InterpolationFrameParams &params, InterpolationUploadGroup &group);
void interpolateLookAts(const InterpolationFrameParams &params);
void uploadLookAts(const InterpolationFrameParams &params, InterpolationUploadGroup &group);
// Transpose of the inverse; a singular matrix gives non-finite values.
float4x4 normalTransform(const float4x4 &m);

// Steps 1-4 of a shown frame: projections (skipped when nothing can change them), world
// transforms, tiles and lookAts as the matching found them; true when the projections ran.
bool interpolateFrame(const InterpolationFrameParams &params, InterpolationUploadGroup (&groups)[UploadKindCount],
                      bool tileFlag, bool lookAtFlag);

// The compute pass that moves one workload's vertices by their velocities.
struct WorldTransformDispatch {
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    float previousWeight = 0.0f;
    float weight = 1.0f;
    std::unique_ptr<RSPWorldDescriptorSet> descriptorSet;

    explicit WorldTransformDispatch(drenn::RenderDevice *device);
    ~WorldTransformDispatch();
    // Takes the vertices past the workload's second draw-buffer offsets.
    void prepare(const InterpolationFrameParams &params, Workload &workload);
    void dispatch(RenderWorker *worker, const ShaderLibrary *library, Workload &workload) const;
};

} // namespace Tolvo
