#pragma once

// One output frame of the workload thread on the GPU: the draw data at the frame's weight, every
// framebuffer pair's targets at the frame's scale with the frame state's framebuffer work and RAM
// images, the pairs' draws through the queue's framebuffer renderer, submitted and waited for.
// An interpolated frame may draw its displayed image into a frame target of the shared state.

#include "tolvo/workload_queue.h"

#include <unordered_set>
#include <utility>
#include <vector>

namespace Tolvo {

class GPUFrameProcessor final : public FrameProcessor {
public:
    // Runs on the workload thread with the queue's processing mutex held.
    void processWorkloadFrame(WorkloadQueue &queue, const WorkloadFrame &frame) override;

private:
    // What every workload of the frame shares: the frame, its sample count and interpolation.
    struct FrameContext;
    // One workload of the frame within the frame's present cut.
    struct WorkloadPass;

    void processWorkload(const FrameContext &c, Workload &workload, uint32_t position);
    void prepareTargets(const FrameContext &c, const WorkloadPass &pass);
    void prepareFrameResources(const FrameContext &c, const WorkloadPass &pass);
    void prepareDraws(const FrameContext &c, const WorkloadPass &pass);
    void uploadDrawCallTiles(const FrameContext &c, const WorkloadPass &pass);
    void addFirstWorkloadUploaders(const FrameContext &c, const WorkloadPass &pass);
    // Needs the queue's command-list lock, through the submission.
    void recordPairs(const FrameContext &c, const WorkloadPass &pass);
    void submitWorkload(const FrameContext &c);

    // Scratch of one workload, kept for its storage.
    std::unordered_set<RenderTarget *> resizedTargets;
    std::vector<std::pair<RenderTarget *, RenderTarget *>> targetPairs;
    std::vector<BufferUploader *> waitUploaders;
};

} // namespace Tolvo
