#pragma once

// A framebuffer pair's target images before and after its draws, shared by the full sync's
// in-place rendering and the workload thread: the target is brought up to date from the other
// kind's target or from the RAM image, and what the pair drew is remembered on its framebuffers.

#include "tolvo/framebuffer_manager.h"
#include "tolvo/framebuffer_storage.h"
#include "tolvo/render_target.h"

#include <cstdint>

namespace Tolvo {

class RenderTargetManager;
struct FramebufferPair;
struct RenderWorker;
struct ShaderLibrary;

struct PairImageSources {
    RenderWorker *worker = nullptr;
    const ShaderLibrary *shaders = nullptr;
    RenderTargetManager *renderTargetManager = nullptr;
    FramebufferStoragePool *storagePool = nullptr;
    // RAM images tagged by pair index.
    RangedByteBuffer *ramImages = nullptr;
    // When given, the rows not yet on the GPU are snapshotted from here first; otherwise only
    // the snapshots already in ramImages are used.
    const RDRAMSpan *rdram = nullptr;
};

// Brings the framebuffer's image on its target up to date before the pair draws into it: a
// changed image is cleared, newer drawing on the other kind's target is copied over, and the
// rows of the RAM image not yet on the GPU are drawn in. True when rows were loaded.
bool refreshTargetImage(const PairImageSources &sources, uint32_t pairIndex, Framebuffer &framebuffer, RenderTarget &target, uint32_t kind,
                        bool changed, uint8_t fmt, uint32_t pixels);

// After the pair's draws: its rectangles, scaled to target pixels, join the modified regions of
// the framebuffers it drew, which become the last-written kind. The depth framebuffer takes part
// when it was loaded, last written as colour, or written; without a colour framebuffer it takes
// the colour rectangle.
void markPairDrawn(FramebufferManager &manager, const FramebufferPair &pair, Framebuffer *color, Framebuffer *depth, bool depthLoaded,
                   ResolutionScale scale);

} // namespace Tolvo
