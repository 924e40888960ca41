/*
 * Brings a render target up to date with its framebuffer and records what a framebuffer pair drew.
 * markPairDrawn stores kind, region and a counter on the framebuffers; a later refreshTargetImage
 * uses that kind and region to copy newer pixels from the target of the other kind, then uploads
 * the rows of console memory still lacking. uploadedHeight counts the rows already taken over, and
 * clearing sets it back to 0.
 */
#include "tolvo/pair_target_images.h"

#include "tolvo/render_target_manager.h"
#include "tolvo/workload.h"

namespace Tolvo {

// Returns false when no rows were left to take from memory. With uploadedHeight 200 and height
// 240, only the 40 rows from row 200 on are sent.
bool refreshTargetImage(const PairImageSources &sources, uint32_t pairIndex, Framebuffer &framebuffer, RenderTarget &target, uint32_t kind,
                        bool changed, uint8_t fmt, uint32_t pixels) {
    RenderWorker *worker = sources.worker;
    const ShaderLibrary *shaders = sources.shaders;
    const auto clear = [&] {
        if (kind == RenderTarget::Depth) {
            target.clearDepthTarget(worker);
        } else {
            target.clearColorTarget(worker);
        }
        framebuffer.uploadedHeight = 0;
    };
    if (changed) {
        framebuffer.discardRAMChanges();
        clear();
    } else {
        bool copied = false;
        if (framebuffer.hasRAMChanges(kind)) {
            // Drawn last as the other kind: that target of the same image holds the newer pixels.
            RenderTarget *other = sources.renderTargetManager->get(
                RenderTargetKey(framebuffer.address, framebuffer.width, framebuffer.siz, framebuffer.modifiedKind), false);
            if (other != nullptr && !other->isEmpty()) {
                const FixedRect &region = framebuffer.modifiedRegion;
                target.copyFromTarget(worker, other, region.left(false), region.top(false), region.width(false, true),
                                      region.height(false, true), shaders);
                framebuffer.discardRAMChanges();
                copied = true;
            }
        }
        // Pixels just copied must not be wiped, so the clear is kept for a target that has
        // received nothing so far.
        if (!copied && framebuffer.uploadedHeight == 0) {
            clear();
        }
    }
    if (framebuffer.uploadedHeight >= framebuffer.height) {
        return false;
    }
    const uint32_t firstRow = framebuffer.uploadedHeight;
    const uint32_t rows = framebuffer.height - firstRow;
    // With rdram null nothing is appended, and the upload works from what ramImages already holds.
    if (sources.rdram != nullptr) {
        const uint32_t rowBytes = Framebuffer::imageRowBytes(pixels, framebuffer.siz);
        sources.ramImages->appendFromRDRAM(pairIndex, *sources.rdram, uint32_t(framebuffer.address + uint64_t(firstRow) * rowBytes),
                                           rows * rowBytes);
    }
    if (const FramebufferStorage *storage = framebuffer.uploadRAMChangesFromBuffer(worker, *sources.ramImages, *sources.storagePool, kind,
                                                                                   fmt, pairIndex, firstRow, rows, shaders)) {
        target.copyFromRAM(worker, *storage, framebuffer.width, rows, firstRow, shaders);
    }
    framebuffer.uploadedHeight = framebuffer.height;
    return true;
}

void markPairDrawn(FramebufferManager &manager, const FramebufferPair &pair, Framebuffer *color, Framebuffer *depth, bool depthLoaded,
                   ResolutionScale scale) {
    // Colour and depth drawn by the same pair share one counter value.
    const uint64_t counter = manager.nextModificationCounter();
    const auto mark = [&](Framebuffer &framebuffer, const FixedRect &area, uint32_t kind, uint8_t format) {
        framebuffer.modifiedRegion.merge(area.scaled(scale.x, scale.y));
        framebuffer.modifiedKind = kind;
        framebuffer.format = format;
        framebuffer.modificationCounter = counter;
    };
    if (color != nullptr) {
        mark(*color, pair.drawColorArea, RenderTarget::Color, pair.colorFormat);
        // Beside a colour image, depth is marked only if its area isn't empty and it was loaded,
        // was last drawn as colour, or is written by the pair.
        if (depth != nullptr && !pair.drawDepthArea.isEmpty() &&
            (depthLoaded || depth->modifiedKind == RenderTarget::Color || pair.depthWrite != 0)) {
            mark(*depth, pair.drawDepthArea, RenderTarget::Depth, 5);
        }
    } else if (depth != nullptr && !pair.drawColorArea.isEmpty()) {
        mark(*depth, pair.drawColorArea, RenderTarget::Depth, 5);
    }
}

} // namespace Tolvo
