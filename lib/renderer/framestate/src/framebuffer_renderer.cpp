/*
 * Creates and releases the objects a framebuffer renderer keeps between frames: its uploader,
 * frame constants, main raster set and small dummy targets. The constructor also records whether
 * the device lacks descriptor indexing, which selects the texture binding path used by submit.
 * prepareDummyTargets starts a new round by emptying the command lists and refreshing the
 * constants, and builds a dummy only if none exists. The ready flags it clears make
 * recordBufferUploads move new dummies into a readable layout.
 */
#include "tolvo/framebuffer_renderer.h"

#include "tolvo/render_target.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"

#include <algorithm>

namespace Tolvo {

using namespace drenn;

FramebufferRendererDescriptorSets::FramebufferRendererDescriptorSets(RenderDevice *device) {
    processSet = std::make_unique<RSPProcessDescriptorSet>(device);
    modifySet = std::make_unique<RSPModifyDescriptorSet>(device);
}

FramebufferRendererDescriptorSets::~FramebufferRendererDescriptorSets() {
    modifySet.reset();
    processSet.reset();
}

FramebufferRenderer::FramebufferRenderer(RenderDevice *device, const ShaderLibrary *shaderLibrary) : shaderLibrary(shaderLibrary) {
    uploader = std::make_unique<BufferUploader>(device);
    // These defaults hold until prepareDummyTargets overwrites all but frameCount.
    frameParams.frameCount = 0;
    frameParams.viewUbershaders = 0;
    frameParams.ditherNoiseStrength = 1.0f;
    frameParams.scaleLOD = 0;
    const RenderDeviceCapabilities &capabilities = device->getCapabilities();
    rasterMainSet = std::make_unique<RasterMainDescriptorSet>(shaderLibrary, capabilities.raytracing, device);
    noDescriptorIndexing = !capabilities.descriptorIndexing;
}

FramebufferRenderer::~FramebufferRenderer() {
    // The uploader's thread may still copy into the upload targets: stop it first.
    uploader.reset();
}

// A 4x4 stand-in target with a view over all of it.
static void createDummy(RenderDevice *device, RenderFormat format, uint32_t flags, const RenderMultisampling &multisampling,
                        const char *name, std::unique_ptr<RenderTexture> &texture, std::unique_ptr<RenderTextureView> &view) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = 4;
    desc.height = 4;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.multisampling = multisampling;
    desc.format = format;
    desc.flags = flags;
    desc.committed = true;
    texture = device->createTexture(desc);
    texture->setName(name);
    RenderTextureViewDesc viewDesc;
    viewDesc.format = format;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    viewDesc.mipLevels = 0xFFFFFFFF;
    viewDesc.mipSlice = 0;
    viewDesc.arraySize = 0xFFFFFFFF;
    viewDesc.arrayIndex = 0;
    view = texture->createTextureView(viewDesc);
}

// The sample count and colour format take effect only when a dummy is created. After either
// changes, call releaseDummyTargets first, or the existing textures are kept as they are.
void FramebufferRenderer::prepareDummyTargets(RenderWorker *worker, uint32_t viewUbershaders, float ditherNoiseStrength, bool scaleLOD,
                                              const RenderMultisampling &multisampling) {
    commands.clear();
    renderIndices.clear();
    clearRects.clear();
    // Only the low 8 bits survive: 0x1FF is stored as 0xFF.
    frameParams.viewUbershaders = viewUbershaders & 0xFF;
    frameParams.ditherNoiseStrength = ditherNoiseStrength;
    frameParams.scaleLOD = scaleLOD ? 1 : 0;
    pairRecordCount = 0;
    if (colorDummy == nullptr) {
        createDummy(worker->device, RenderTarget::colorBufferFormat(shaderLibrary->usesHDR), RenderTextureFlag::RENDER_TARGET, multisampling,
                    "Framebuffer Renderer Color Dummy", colorDummy, colorDummyView);
        // A new texture has not been through a layout barrier yet; the cleared flag makes
        // recordBufferUploads issue one.
        colorDummyReady = false;
    }
    if (depthDummy == nullptr) {
        createDummy(worker->device, RenderTarget::depthBufferFormat(), RenderTextureFlag::DEPTH_TARGET, multisampling,
                    "Framebuffer Renderer Depth Dummy", depthDummy, depthDummyView);
        depthDummyReady = false;
    }
}

// Views go before the textures they refer to. The ready flags are left alone because
// prepareDummyTargets clears them when it creates replacements.
void FramebufferRenderer::releaseDummyTargets() {
    colorDummyView.reset();
    depthDummyView.reset();
    colorDummy.reset();
    depthDummy.reset();
}

} // namespace Tolvo
