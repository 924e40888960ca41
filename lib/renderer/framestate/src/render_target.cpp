/*
 * Owns the textures, views, framebuffers and descriptor sets of color and depth render targets,
 * and records the commands that fill, copy, clear, resolve and downsample them. resize has to come
 * first, since it creates the main texture the other steps use; framebuffers, the dummy color
 * texture and descriptor sets are made on first use and dropped together by releaseTextures.
 * Copies and clears set needsResolve, and resolveTarget then refreshes the single-sample copy that
 * downsampleTarget reads. Commands go to the worker's command list together with the barriers they
 * need, except in drawTextureCopy, which leaves barriers to its caller.
 */
#include "tolvo/render_target.h"

#include "tolvo/framebuffer_storage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace Tolvo {

using namespace drenn;

namespace {

// Brings a rounded size into the range 1 to RenderTargetMaxDimension. Zero and negative values
// become 1, so a tiny scale or an empty image still ends up with a usable texture size.
uint32_t clampDimension(long value) {
    if (value > long(RenderTargetMaxDimension)) {
        return RenderTargetMaxDimension;
    }
    return value < 2 ? 1u : uint32_t(value);
}

// Push constants of the fixed pipelines, laid out as their shaders declare them.
struct RenderTargetCopyCB {
    uint32_t usesHDR;
};

struct FbChangesDrawCommonCB {
    uint32_t Resolution[2];
};

struct TextureCopyCB {
    float uvScroll[2];
    float uvScale[2];
};

struct BoxFilterCB {
    int32_t resolution[2];
    int32_t resolutionScale[2];
    int32_t misalignment[2];
};

// Per-thread scratch list, cleared and reused on every call.
std::vector<RenderTextureBarrier> &barrierScratch() {
    thread_local std::vector<RenderTextureBarrier> barriers;
    // The returned list is shared by all callers on this thread, so it has to be filled and
    // recorded before barrierScratch is called again.
    barriers.clear();
    return barriers;
}

void recordBarriers(RenderWorker *worker, uint32_t stages, const std::vector<RenderTextureBarrier> &barriers) {
    worker->commandList->barriers(stages, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
}

void bindShader(RenderCommandList *list, const ShaderLibrary::Shader &shader) {
    list->setPipeline(shader.pipeline.get());
    list->setGraphicsPipelineLayout(shader.pipelineLayout.get());
}

void setRegion(RenderCommandList *list, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const RenderViewport viewport{float(left), float(top), float(right - left), float(bottom - top), 0.0f, 1.0f};
    const RenderRect scissor{left, top, right, bottom};
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
}

} // namespace

// Each size is rounded and clamped on its own axis. squareWidth is the width the image would have
// if the vertical scale applied to both axes; half the difference to the real width is the margin
// on one side.
ScaledSize computeScaledSize(uint32_t width, uint32_t height, ResolutionScale scale) {
    ScaledSize size;
    size.width = clampDimension(std::lroundf(float(width) * scale.x));
    size.height = clampDimension(std::lroundf(float(height) * scale.y));
    const uint32_t squareWidth = clampDimension(std::lroundf(float(width) * scale.y));
    long m = std::lroundf(scale.y);
    if (m < 2) {
        m = 1;
    }
    const long halfExtra = std::labs(long(size.width) - long(squareWidth)) / 2;
    // Gives the pixels needed to bring that margin up to a multiple of m. Width 320 at scales
    // 5.3333 and 4 gives 1707 against 1280, so the margin is 213, 213 % 4 is 1 and the result is
    // 3. The outer modulo turns m into 0 when nothing is missing.
    size.horizontalMisalignment = int32_t((m - halfExtra % m) % m);
    return size;
}

// Raises the horizontal scale until the scaled width is even: 320 at 5.3333 gives 1707, so the
// scale becomes 1708 / 320 = 5.3375. width is the divisor and must not be zero.
ResolutionScale adjustScale(ResolutionScale scale, uint32_t width) {
    const uint32_t scaled = clampDimension(std::lroundf(scale.x * float(width)));
    scale.x = float(scaled + (scaled & 1u)) / float(width);
    return scale;
}

RenderTarget::RenderTarget(uint32_t address, uint32_t kind, const RenderMultisampling &multisampling, bool usesHDR)
    : multisampling(multisampling), address(address), kind(kind), usesHDR(usesHDR) {}

RenderTarget::~RenderTarget() { release(); }

void RenderTarget::release() { releaseTextures(); }

// Descriptor sets, framebuffers and views refer to the textures, so they go first and the textures
// last. Objects made on first use are dropped too, which makes later calls rebuild them against
// the new textures.
void RenderTarget::releaseTextures() {
    copyDescriptorSet.reset();
    tileCopyDescriptorSet.reset();
    resolveDescriptorSet.reset();
    boxFilterDescriptorSet.reset();
    readDescriptorSet.reset();
    framebuffer.reset();
    resolvedFramebuffer.reset();
    textureView.reset();
    resolvedTextureView.reset();
    texture.reset();
    resolvedTexture.reset();
    dummyTexture.reset();
    downsampledTexture.reset();
}

// Only grows, and each side on its own: 320 by 240 asked for 200 by 300 becomes 320 by 300. True
// means that the textures were recreated and their old contents are gone.
bool RenderTarget::resize(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight) {
    if (width >= newWidth && height >= newHeight) {
        return false;
    }
    const uint32_t w = std::max(width, newWidth);
    const uint32_t h = std::max(height, newHeight);
    if (kind == Depth) {
        setupDepth(worker, w, h);
    } else {
        setupColor(worker, w, h);
    }
    return true;
}

std::unique_ptr<RenderTexture> RenderTarget::createTexture(RenderWorker *worker, uint32_t sampleCount, RenderFormat textureFormat,
                                                           const RenderClearValue *clearValue, uint32_t flags) const {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    // Reads the size from the members, so the setup methods store width and height before they
    // call this.
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.multisampling = multisampling;
    if (sampleCount == 1) {
        // A single-sample texture takes default settings, so nothing of the target's multisample
        // setup carries over to the resolved copy.
        desc.multisampling = RenderMultisampling{};
    }
    desc.multisampling.sampleCount = std::max(sampleCount, 1u);
    desc.format = textureFormat;
    desc.textureArrangement = RenderTextureArrangement::UNKNOWN;
    desc.optimizedClearValue = clearValue;
    desc.flags = flags;
    desc.committed = true;
    return worker->device->createTexture(desc);
}

static std::unique_ptr<RenderTextureView> wholeView(RenderTexture *texture, RenderFormat format) {
    RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    return texture->createTextureView(desc);
}

void RenderTarget::setupDepth(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight) {
    releaseTextures();
    width = newWidth;
    height = newHeight;
    downsampledTextureMultiplier = 0;
    format = depthBufferFormat();
    RenderClearValue clear;
    clear.format = format;
    clear.depth = 1.0f;
    clear.stencil = 0;
    texture = createTexture(worker, multisampling.sampleCount, format, &clear, RenderTextureFlag::DEPTH_TARGET);
    textureView = wholeView(texture.get(), format);
    texture->setName("Render Target Depth #" + std::to_string(address));
    // Changes with each new texture; RenderFramebufferManager records the value beside the
    // framebuffers it builds.
    textureGeneration++;
}

void RenderTarget::setupColor(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight) {
    releaseTextures();
    width = newWidth;
    height = newHeight;
    downsampledTextureMultiplier = 0;
    format = colorBufferFormat(usesHDR);
    RenderClearValue clear;
    clear.format = format;
    clear.color = RenderColor{0.0f, 0.0f, 0.0f, 1.0f};
    texture = createTexture(worker, multisampling.sampleCount, format, &clear, RenderTextureFlag::RENDER_TARGET);
    textureView = wholeView(texture.get(), format);
    texture->setName("Render Target Color #" + std::to_string(address));
    textureGeneration++;
    // Only multisampled color targets get a resolved copy, so other methods use its presence as
    // the sign that resolving applies.
    if (multisampling.sampleCount >= 2) {
        resolvedTexture = createTexture(worker, 1, format, &clear, RenderTextureFlag::RENDER_TARGET);
        resolvedTextureView = wholeView(resolvedTexture.get(), format);
        resolvedTexture->setName("Render Target Color Resolved #" + std::to_string(address));
    }
}

void RenderTarget::setupDummy(RenderWorker *worker) {
    if (dummyTexture) {
        return;
    }
    // Serves as the color attachment when a depth target is bound. It shares size and sample count
    // with the depth texture, since attachments of one framebuffer have to match.
    dummyTexture = createTexture(worker, multisampling.sampleCount, colorBufferFormat(usesHDR), nullptr, RenderTextureFlag::RENDER_TARGET);
    dummyTexture->setName("Render Target Dummy");
}

void RenderTarget::setupFramebuffer(RenderWorker *worker) {
    if (framebuffer) {
        return;
    }
    RenderFramebufferDesc desc;
    const RenderTexture *color = texture.get();
    // A depth texture goes to the depth slot and the dummy takes the color slot. The framebuffer
    // is kept until releaseTextures drops it along with the textures it refers to.
    if (format == depthBufferFormat()) {
        setupDummy(worker);
        color = dummyTexture.get();
        desc.depthAttachment = texture.get();
    }
    desc.colorAttachments = &color;
    desc.colorAttachmentsCount = 1;
    framebuffer = worker->device->createFramebuffer(desc);
}

void RenderTarget::setupResolvedFramebuffer(RenderWorker *worker) {
    if (resolvedFramebuffer) {
        return;
    }
    const RenderTexture *color = resolvedTexture.get();
    RenderFramebufferDesc desc;
    desc.colorAttachments = &color;
    desc.colorAttachmentsCount = 1;
    resolvedFramebuffer = worker->device->createFramebuffer(desc);
}

void RenderTarget::copyFromTarget(RenderWorker *worker, RenderTarget *source, int32_t x, int32_t y, int32_t regionWidth,
                                  int32_t regionHeight, const ShaderLibrary *shaders) {
    const int32_t targetWidth = int32_t(width), targetHeight = int32_t(height);
    // Clips the region to this target. With x = -10 and a width of 50, left is 0 and right is 40;
    // a negative width ends with right equal to left and counts as empty.
    const int32_t left = std::min(std::max(x, 0), targetWidth);
    const int32_t top = std::min(std::max(y, 0), targetHeight);
    const int32_t right = std::min(std::max(int32_t(int64_t(x) + regionWidth), left), targetWidth);
    const int32_t bottom = std::min(std::max(int32_t(int64_t(y) + regionHeight), top), targetHeight);
    if (left == right || top == bottom) {
        return;
    }

    const bool multisampled = source->multisampling.sampleCount >= 2;
    const ShaderLibrary::Shader *shader = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
    bool colorToDepth = false;
    // Only copies between color and depth are drawn; two targets of the same kind leave without
    // recording a command. The shader variant follows the source's sample count, while the source
    // format is compared using this target's usesHDR.
    if (format == colorBufferFormat(usesHDR) && source->format == depthBufferFormat()) {
        shader = multisampled ? &shaders->rtCopyDepthToColorMS : &shaders->rtCopyDepthToColor;
        layout = RenderTextureLayout::COLOR_WRITE;
    } else if (format == depthBufferFormat() && source->format == colorBufferFormat(usesHDR)) {
        shader = multisampled ? &shaders->rtCopyColorToDepthMS : &shaders->rtCopyColorToDepth;
        layout = RenderTextureLayout::DEPTH_WRITE;
        colorToDepth = true;
        setupDummy(worker);
    } else {
        return;
    }

    setupFramebuffer(worker);
    // The set is cached on the source because it is bound to the source's texture, and the
    // source's releaseTextures drops both together.
    if (!source->copyDescriptorSet) {
        source->copyDescriptorSet = std::make_unique<RenderTargetCopyDescriptorSet>(worker->device);
        source->copyDescriptorSet->descriptorSet->setTexture(source->copyDescriptorSet->gInput, source->texture.get(),
                                                             RenderTextureLayout::SHADER_READ, source->textureView.get());
    }

    RenderCommandList *list = worker->commandList.get();
    std::vector<RenderTextureBarrier> &barriers = barrierScratch();
    barriers.push_back({texture.get(), layout});
    barriers.push_back({source->texture.get(), RenderTextureLayout::SHADER_READ});
    if (colorToDepth) {
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    recordBarriers(worker, RenderBarrierStage::GRAPHICS, barriers);
    list->setFramebuffer(framebuffer.get());
    setRegion(list, left, top, right, bottom);
    bindShader(list, *shader);
    list->setGraphicsDescriptorSet(source->copyDescriptorSet->descriptorSet.get(), 0);
    const RenderTargetCopyCB constants{uint32_t(usesHDR)};
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    list->drawInstanced(3, 1, 0, 0);
    // The resolved copy is now out of date; resolveTarget does nothing unless this is set.
    needsResolve = true;
}

void RenderTarget::copyFromRAM(RenderWorker *worker, const FramebufferStorage &storage, uint32_t imageWidth, uint32_t imageHeight,
                               uint32_t rowOffset, const ShaderLibrary *shaders) {
    const ShaderLibrary::Shader *shader = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
    const bool depth = format == depthBufferFormat();
    if (format == colorBufferFormat(usesHDR)) {
        shader = &shaders->fbChangesDrawColor;
        layout = RenderTextureLayout::COLOR_WRITE;
    } else if (depth) {
        setupDummy(worker);
        shader = &shaders->fbChangesDrawDepth;
        layout = RenderTextureLayout::DEPTH_WRITE;
    } else {
        return;
    }
    setupFramebuffer(worker);

    std::vector<RenderTextureBarrier> &barriers = barrierScratch();
    barriers.push_back({texture.get(), layout});
    // Either storage texture may be absent and then gets no barrier, but drawDescriptorSet is used
    // without a test and must exist.
    if (storage.texture) {
        barriers.push_back({storage.texture.get(), RenderTextureLayout::SHADER_READ});
    }
    if (storage.booleanTexture) {
        barriers.push_back({storage.booleanTexture.get(), RenderTextureLayout::SHADER_READ});
    }
    if (depth) {
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    recordBarriers(worker, RenderBarrierStage::GRAPHICS, barriers);
    RenderCommandList *list = worker->commandList.get();
    list->setFramebuffer(framebuffer.get());

    // The image keeps its aspect at the smaller of the two scales.
    const float sx = resolutionScale.x, sy = resolutionScale.y;
    const float w = float(imageWidth), h = float(imageHeight);
    RenderViewport viewport;
    // The axis with the larger scale gets equal margins. An image of 320 by 240 at scales 5 and 4
    // is drawn 1280 by 960 starting at x = 800 - 640 = 160; at 4 and 5 it starts at y = 600 - 480
    // = 120 plus the row offset. The row offset is scaled by sy in both cases.
    if (sx > sy) {
        viewport = {0.5f * w * sx - 0.5f * w * sy, float(rowOffset) * sy, w * sy, h * sy, 0.0f, 1.0f};
    } else {
        viewport = {0.0f, float(rowOffset) * sy + 0.5f * h * sy - 0.5f * h * sx, w * sx, h * sx, 0.0f, 1.0f};
    }
    // Rounds outward so that pixels the viewport covers only in part are not cut off: x from 0.5
    // to 10.5 gives a scissor from 0 to 11.
    const RenderRect scissor{int32_t(std::floor(viewport.x)), int32_t(std::floor(viewport.y)), int32_t(std::ceil(viewport.x + viewport.width)),
                             int32_t(std::ceil(viewport.y + viewport.height))};
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
    bindShader(list, *shader);
    const FbChangesDrawCommonCB constants{{imageWidth, imageHeight}};
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    list->setGraphicsDescriptorSet(storage.drawDescriptorSet->descriptorSet.get(), 0);
    list->drawInstanced(3, 1, 0, 0);
    needsResolve = true;
}

// Draws into the resolved texture if there is one, otherwise into the main texture. The caller
// records the barriers first and sets multisampledSource to match the texture in the descriptor
// set.
void RenderTarget::drawTextureCopy(RenderWorker *worker, TextureCopyDescriptorSet *descriptorSet, int32_t x, int32_t y, int32_t regionWidth,
                                   int32_t regionHeight, const ShaderLibrary *shaders, bool multisampledSource) {
    RenderCommandList *list = worker->commandList.get();
    if (resolvedTexture) {
        setupResolvedFramebuffer(worker);
        list->setFramebuffer(resolvedFramebuffer.get());
    } else {
        setupFramebuffer(worker);
        list->setFramebuffer(framebuffer.get());
    }
    bindShader(list, multisampledSource ? shaders->textureCopyMS : shaders->textureCopy);
    setRegion(list, x, y, x + regionWidth, y + regionHeight);
    list->setGraphicsDescriptorSet(descriptorSet->descriptorSet.get(), 0);
    const TextureCopyCB constants{{float(x), float(y)}, {float(regionWidth), float(regionHeight)}};
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    list->drawInstanced(3, 1, 0, 0);
}

void RenderTarget::resolveTarget(RenderWorker *worker, const ShaderLibrary *shaders) {
    // Nothing to do for a target without a resolved copy, or when no copy or clear came after the
    // last resolve.
    if (!needsResolve || !resolvedTexture) {
        return;
    }
    // The two paths need different layouts and barrier stages: a hardware resolve counts as a
    // copy, the shader path as a draw that reads the multisampled texture.
    if (shaders->usesHardwareResolve) {
        const std::vector<RenderTextureBarrier> barriers = {{texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                            {resolvedTexture.get(), RenderTextureLayout::RESOLVE_DEST}};
        recordBarriers(worker, RenderBarrierStage::COPY, barriers);
        worker->commandList->resolveTexture(resolvedTexture.get(), texture.get());
    } else {
        const std::vector<RenderTextureBarrier> barriers = {{texture.get(), RenderTextureLayout::SHADER_READ},
                                                            {resolvedTexture.get(), RenderTextureLayout::COLOR_WRITE}};
        recordBarriers(worker, RenderBarrierStage::GRAPHICS, barriers);
        if (!resolveDescriptorSet) {
            resolveDescriptorSet = std::make_unique<TextureCopyDescriptorSet>(worker->device);
            resolveDescriptorSet->descriptorSet->setTexture(resolveDescriptorSet->gInput, texture.get(), RenderTextureLayout::SHADER_READ,
                                                            textureView.get());
        }
        drawTextureCopy(worker, resolveDescriptorSet.get(), 0, 0, int32_t(width), int32_t(height), shaders, true);
    }
    needsResolve = false;
}

// The device offers no region resolve, so a resolve into another target is always drawn.
void RenderTarget::resolveFromTarget(RenderWorker *worker, RenderTarget *source, const ShaderLibrary *shaders) {
    // Covers the area both targets share: 640 by 480 into 800 by 400 draws 640 by 400.
    const int32_t regionWidth = int32_t(std::min(source->width, width));
    const int32_t regionHeight = int32_t(std::min(source->height, height));
    const std::vector<RenderTextureBarrier> barriers = {{source->texture.get(), RenderTextureLayout::SHADER_READ},
                                                        {texture.get(), RenderTextureLayout::COLOR_WRITE}};
    recordBarriers(worker, RenderBarrierStage::GRAPHICS, barriers);
    // Shared with the source's own resolveTarget, which binds the same texture and view, so
    // whichever runs first fills it.
    if (!source->resolveDescriptorSet) {
        source->resolveDescriptorSet = std::make_unique<TextureCopyDescriptorSet>(worker->device);
        source->resolveDescriptorSet->descriptorSet->setTexture(source->resolveDescriptorSet->gInput, source->texture.get(),
                                                                RenderTextureLayout::SHADER_READ, source->textureView.get());
    }
    drawTextureCopy(worker, source->resolveDescriptorSet.get(), 0, 0, regionWidth, regionHeight, shaders,
                    source->multisampling.sampleCount >= 2);
    // This target now holds the source's image, so it takes over the scale and alignment values
    // that go with it.
    resolutionScale = source->resolutionScale;
    downsampleMultiplier = source->downsampleMultiplier;
    horizontalMisalignment = source->horizontalMisalignment;
    downsampleMisalignment = source->downsampleMisalignment;
}

void RenderTarget::clearColorTarget(RenderWorker *worker) {
    setupFramebuffer(worker);
    const std::vector<RenderTextureBarrier> barriers = {{texture.get(), RenderTextureLayout::COLOR_WRITE}};
    recordBarriers(worker, RenderBarrierStage::GRAPHICS, barriers);
    // The clear acts on the bound framebuffer. Its color equals the optimized clear value given in
    // setupColor.
    worker->commandList->setFramebuffer(framebuffer.get());
    worker->commandList->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
    needsResolve = true;
}

void RenderTarget::clearDepthTarget(RenderWorker *worker) {
    // The dummy is in the barrier list and in the framebuffer, so it must exist before both. The
    // depth of 1.0 matches the clear value from setupDepth.
    setupDummy(worker);
    setupFramebuffer(worker);
    const std::vector<RenderTextureBarrier> barriers = {{texture.get(), RenderTextureLayout::DEPTH_WRITE},
                                                        {dummyTexture.get(), RenderTextureLayout::COLOR_WRITE}};
    recordBarriers(worker, RenderBarrierStage::GRAPHICS, barriers);
    worker->commandList->setFramebuffer(framebuffer.get());
    worker->commandList->clearDepthStencil(true, false, 1.0f, 0, nullptr, 0);
    needsResolve = true;
}

void RenderTarget::downsampleTarget(RenderWorker *worker, const ShaderLibrary *shaders) {
    // The box filter reads the resolved texture, so pending writes have to be resolved first.
    resolveTarget(worker, shaders);
    const uint32_t m = std::max(downsampleMultiplier, 1u);
    // The texture size depends on m, so a new multiplier drops the old texture; a changed target
    // size is handled by releaseTextures.
    if (downsampledTextureMultiplier != m) {
        downsampledTexture.reset();
        downsampledTextureMultiplier = 0;
    }
    // Division truncates but the result stays at least 1: 1283 / 4 is 320, and a width of 2 with m
    // = 4 gives 1.
    const uint32_t outputWidth = width < m ? 1 : width / m;
    const uint32_t outputHeight = height < m ? 1 : height / m;
    if (!downsampledTexture) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = outputWidth;
        desc.height = outputHeight;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.multisampling.sampleCount = 1;
        desc.format = colorBufferFormat(usesHDR);
        desc.flags = RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;
        downsampledTexture = worker->device->createTexture(desc);
        downsampledTexture->setName("Render Target Downsampled");
        downsampledTextureMultiplier = m;
    }
    if (!boxFilterDescriptorSet) {
        boxFilterDescriptorSet = std::make_unique<BoxFilterDescriptorSet>(worker->device);
    }
    RenderDescriptorSet *set = boxFilterDescriptorSet->descriptorSet.get();
    // Written on every call, because the set outlives a downsampled texture that was replaced for
    // a new multiplier.
    set->setTexture(boxFilterDescriptorSet->gInput, getResolvedTexture(), RenderTextureLayout::SHADER_READ, getResolvedTextureView());
    set->setTexture(boxFilterDescriptorSet->gOutput, downsampledTexture.get(), RenderTextureLayout::GENERAL);

    const BoxFilterCB constants{{int32_t(width), int32_t(height)}, {int32_t(m), int32_t(m)}, {downsampleMisalignment, 0}};
    const std::vector<RenderTextureBarrier> barriers = {{getResolvedTexture(), RenderTextureLayout::SHADER_READ},
                                                        {downsampledTexture.get(), RenderTextureLayout::GENERAL}};
    recordBarriers(worker, RenderBarrierStage::COMPUTE, barriers);
    RenderCommandList *list = worker->commandList.get();
    list->setPipeline(shaders->boxFilter.pipeline.get());
    list->setComputePipelineLayout(shaders->boxFilter.pipelineLayout.get());
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(set, 0);
    // Rounds up to groups of eight, so a partial group is still dispatched: an output of 320 needs
    // 40 groups, 321 needs 41.
    const uint32_t groupsX = width < m ? 1 : (width / m + 7) / 8;
    const uint32_t groupsY = height < m ? 1 : (height / m + 7) / 8;
    list->dispatch(groupsX, groupsY, 1);
}

} // namespace Tolvo
