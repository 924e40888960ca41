/*
 * Creates the renderer's fixed compute and full-screen pipelines and stores them in ShaderLibrary.
 * A pass goes through the same steps each time: fill the layout builder, create the shader stage,
 * then let createCompute() or createGraphics() put the layout and pipeline into the entry.
 * setupCommonShaders() makes the samplers and the pipelines that do not depend on a sample count;
 * setupMultisampledShaders() makes the ones that do, together with the passes beside them. The
 * common setup should run first, since the second one hands the library, samplers included, to its
 * descriptor sets. Shader objects are released once their pipelines exist.
 */
#include "tolvo/shader_library.h"

#include "tolvo/descriptor_sets.h"
#include "tolvo/render_target.h"
#include "tolvo/shader_program.h"
#include "tolvo_shaders_shaders.h"

namespace Tolvo {

namespace {

using namespace drenn;

// Pastes the name into four generated symbols: PROGRAM(idleCS) yields Programs::idleCS,
// idleCSSize, idleCSDXIL and idleCSDXILSize, so both binary forms travel together and the format
// decides later which one is used.
#define PROGRAM(name) ShaderProgram{Programs::name, Programs::name##Size, Programs::name##DXIL, Programs::name##DXILSize}

// Creates the stages of programs in the form the interface asks for.
struct ShaderFactory {
    RenderDevice *device;
    RenderShaderFormat format;

    // The entry point name is fixed per stage, so a vertex program has to define VSMain, and
    // likewise PSMain and CSMain below.
    std::unique_ptr<RenderShader> vertex(const ShaderProgram &program) const {
        return createProgramShader(device, program, "VSMain", format);
    }
    std::unique_ptr<RenderShader> pixel(const ShaderProgram &program) const {
        return createProgramShader(device, program, "PSMain", format);
    }
    std::unique_ptr<RenderShader> compute(const ShaderProgram &program) const {
        return createProgramShader(device, program, "CSMain", format);
    }
};

// Layouts: begin, the push constants of one stage, then the sets the caller adds.
void beginLayout(PipelineLayoutBuilder &builder, uint32_t pushConstantSize, uint32_t stage) {
    builder.begin(false, false);
    // A size of 0 means no push constants; an empty range is not declared, as Vulkan does not
    // accept one.
    if (pushConstantSize > 0) {
        builder.addPushConstant(0, 0, 0, pushConstantSize, stage);
    }
}

void beginCompute(PipelineLayoutBuilder &builder, uint32_t pushConstantSize) {
    beginLayout(builder, pushConstantSize, RenderShaderStageFlag::COMPUTE);
}

void beginPixel(PipelineLayoutBuilder &builder, uint32_t pushConstantSize) {
    beginLayout(builder, pushConstantSize, RenderShaderStageFlag::PIXEL);
}

// A layout with the push constants of one stage and the given descriptor sets, in order.
template <typename... Sets>
void computeLayout(PipelineLayoutBuilder &builder, uint32_t pushConstantSize, const Sets &...sets) {
    // The sets are added from left to right, so argument order decides set order and has to agree
    // with the shader. With no sets, as for idle, the pack expands to nothing.
    beginCompute(builder, pushConstantSize);
    (builder.addDescriptorSet(sets.desc), ...);
    builder.end();
}

template <typename... Sets>
void pixelLayout(PipelineLayoutBuilder &builder, uint32_t pushConstantSize, const Sets &...sets) {
    beginPixel(builder, pushConstantSize);
    (builder.addDescriptorSet(sets.desc), ...);
    builder.end();
}

// The entry owns its layout as well as its pipeline, so programs sharing one builder still get a
// layout each. Callers pass a shader from a temporary that is destroyed when their statement ends;
// it is needed during pipeline creation alone.
void createCompute(RenderDevice *device, ShaderLibrary::Shader &entry, const PipelineLayoutBuilder &builder,
                   const RenderShader *shader) {
    entry.pipelineLayout = device->createPipelineLayout(builder.desc);
    entry.pipeline = device->createComputePipeline({.pipelineLayout = entry.pipelineLayout.get(), .computeShader = shader});
}

// The common state of a full-screen pass into one colour target.
RenderGraphicsPipelineDesc fullScreenDesc(const RenderShader *vertexShader, const RenderShader *pixelShader,
                                          RenderFormat target) {
    const RenderStencilFaceDesc keep = {.passOp = RenderStencilOp::KEEP,
                                        .failOp = RenderStencilOp::KEEP,
                                        .depthFailOp = RenderStencilOp::KEEP,
                                        .compareFunction = RenderComparisonFunction::ALWAYS};
    // No vertex inputs are described, so the vertex shader has to produce the positions itself.
    // Culling is off, which makes the winding irrelevant. The sample count of 1 is a default that
    // callers overwrite for a multisampled target.
    RenderGraphicsPipelineDesc desc = {
        .vertexShader = vertexShader,
        .pixelShader = pixelShader,
        .depthFunction = RenderComparisonFunction::NEVER,
        .depthClipEnabled = false,
        .depthEnabled = false,
        .depthWriteEnabled = false,
        .stencilEnabled = false,
        .stencilReadMask = 0xFF,
        .stencilWriteMask = 0xFF,
        .stencilFrontFace = keep,
        .stencilBackFace = keep,
        .multisampling = {.sampleCount = 1},
        .primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST,
        .cullMode = RenderCullMode::NONE,
        .frontFace = RenderFrontFace::CLOCKWISE,
        .renderTargetCount = 1,
        .logicOpEnabled = false,
    };
    desc.renderTargetFormat[0] = target;
    desc.renderTargetBlend[0] = {
        .blendEnabled = false,
        .srcBlend = RenderBlend::ONE,
        .dstBlend = RenderBlend::ZERO,
        .blendOp = RenderBlendOperation::ADD,
        .srcBlendAlpha = RenderBlend::ONE,
        .dstBlendAlpha = RenderBlend::ZERO,
        .blendOpAlpha = RenderBlendOperation::ADD,
        .renderTargetWriteMask = RenderColorWriteEnable::ALL,
    };
    return desc;
}

// Expects colour that is not premultiplied. With source alpha 0.25 over a target alpha of 0.5,
// colour becomes 0.25 of the source plus 0.75 of the target, and alpha becomes 0.25 + 0.5 * 0.75 =
// 0.625. Alpha uses ONE for the source so that coverage adds up instead of being squared.
void enableAlphaBlending(RenderGraphicsPipelineDesc &desc) {
    desc.renderTargetBlend[0] = {
        .blendEnabled = true,
        .srcBlend = RenderBlend::SRC_ALPHA,
        .dstBlend = RenderBlend::INV_SRC_ALPHA,
        .blendOp = RenderBlendOperation::ADD,
        .srcBlendAlpha = RenderBlend::ONE,
        .dstBlendAlpha = RenderBlend::INV_SRC_ALPHA,
        .blendOpAlpha = RenderBlendOperation::ADD,
        .renderTargetWriteMask = RenderColorWriteEnable::ALL,
    };
}

// Depth is written just while the depth test is enabled, so the test is switched on and set to
// ALWAYS to let every pixel through. The NEVER from fullScreenDesc() would reject them all.
void enableDepthWrite(RenderGraphicsPipelineDesc &desc) {
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthFunction = RenderComparisonFunction::ALWAYS;
    desc.depthTargetFormat = RenderTarget::depthBufferFormat();
}

// The description is taken by value: the layout pointer goes into the copy, and callers can keep
// changing theirs for the next pipeline.
void createGraphics(RenderDevice *device, ShaderLibrary::Shader &entry, const PipelineLayoutBuilder &builder,
                    RenderGraphicsPipelineDesc desc) {
    entry.pipelineLayout = device->createPipelineLayout(builder.desc);
    desc.pipelineLayout = entry.pipelineLayout.get();
    entry.pipeline = device->createGraphicsPipeline(desc);
}

struct MultisampledPrograms {
    // The order matters, as multisampledPrograms() fills the fields by position.
    ShaderProgram colorToDepth, depthToColor, textureCopy;
};

// The multisampled-input programs for a sample count; false for counts without them.
bool multisampledPrograms(uint32_t sampleCount, MultisampledPrograms &programs) {
    // A count of 1 lands in the default case and leaves programs as it was, so callers have to
    // test the result before using them.
    switch (sampleCount) {
    case 2:
        programs = {PROGRAM(rtCopyColorToDepthMS2PS), PROGRAM(rtCopyDepthToColorMS2PS), PROGRAM(textureCopyMS2PS)};
        return true;
    case 4:
        programs = {PROGRAM(rtCopyColorToDepthMS4PS), PROGRAM(rtCopyDepthToColorMS4PS), PROGRAM(textureCopyMS4PS)};
        return true;
    case 8:
        programs = {PROGRAM(rtCopyColorToDepthMS8PS), PROGRAM(rtCopyDepthToColorMS8PS), PROGRAM(textureCopyMS8PS)};
        return true;
    default: return false;
    }
}

} // namespace

ShaderLibrary::ShaderLibrary(bool usesHDR, bool usesHardwareResolve)
    : usesHDR(usesHDR), usesHardwareResolve(usesHardwareResolve) {}

void ShaderLibrary::setupCommonShaders(RenderInterface *renderInterface, RenderDevice *device) {
    const ShaderFactory shaders = {device, renderInterface->getCapabilities().shaderFormat};
    // Shared by the full-screen passes below, so it has to outlive the last createGraphics() call.
    const std::unique_ptr<RenderShader> fullScreenVS = shaders.vertex(PROGRAM(fullScreenVS));
    // Samplers come first because the video interface layouts below take one of them, and other
    // sets are given the library itself.
    createSamplers(device, nearestSamplers, RenderFilter::NEAREST, false);
    createSamplers(device, linearSamplers, RenderFilter::LINEAR, true);
    const RenderFormat colorFormat = RenderTarget::colorBufferFormat(usesHDR);
    PipelineLayoutBuilder builder;

    // Sizes are in bytes and have to match the block the shader declares: 16 is room for four
    // 32-bit values, the 36 further down for nine.
    computeLayout(builder, 16, BicubicDescriptorSet(this));
    createCompute(device, bicubicScaling, builder, shaders.compute(PROGRAM(bicubicCS)).get());

    computeLayout(builder, 24, BoxFilterDescriptorSet());
    createCompute(device, boxFilter, builder, shaders.compute(PROGRAM(boxFilterCS)).get());

    {
        pixelLayout(builder, 0, ComposeDescriptorSet(this));
        const auto pixelShader = shaders.pixel(PROGRAM(composePS));
        // The target is 32-bit float whatever usesHDR says, and blending lets successive draws
        // accumulate in it.
        RenderGraphicsPipelineDesc desc = fullScreenDesc(fullScreenVS.get(), pixelShader.get(),
                                                         RenderFormat::R32G32B32A32_FLOAT);
        enableAlphaBlending(desc);
        createGraphics(device, compose, builder, desc);
    }

    computeLayout(builder, 0);
    createCompute(device, idle, builder, shaders.compute(PROGRAM(idleCS)).get());

    computeLayout(builder, 0, OutputCountDescriptorSet());
    createCompute(device, outputCountClear, builder, shaders.compute(PROGRAM(outputCountClearCS)).get());

    computeLayout(builder, 36, FramebufferChangesDescriptorSet(), FramebufferChangesOutputDescriptorSet());
    createCompute(device, fbChangesCompare, builder, shaders.compute(PROGRAM(fbChangesCompareCS)).get());
    createCompute(device, fbChangesNew, builder, shaders.compute(PROGRAM(fbChangesNewCS)).get());

    computeLayout(builder, 52, FramebufferReinterpretDescriptorSet());
    createCompute(device, fbReinterpret, builder, shaders.compute(PROGRAM(fbReinterpretCS)).get());

    computeLayout(builder, 36, FramebufferWriteDescriptorSet(), FramebufferReadDescriptorSet());
    createCompute(device, fbWriteColor, builder, shaders.compute(PROGRAM(fbWriteColorCS)).get());
    createCompute(device, fbWriteDepth, builder, shaders.compute(PROGRAM(fbWriteDepthCS)).get());
    createCompute(device, fbWriteDepthMS, builder, shaders.compute(PROGRAM(fbWriteDepthMSCS)).get());

    computeLayout(builder, 16, TextureCSDescriptorSet(this));
    createCompute(device, textureFilter, builder, shaders.compute(PROGRAM(textureFilterCS)).get());

    computeLayout(builder, 20, HistogramAverageDescriptorSet());
    createCompute(device, histogramAverage, builder, shaders.compute(PROGRAM(histogramAverageCS)).get());

    computeLayout(builder, 0, HistogramClearDescriptorSet());
    createCompute(device, histogramClear, builder, shaders.compute(PROGRAM(histogramClearCS)).get());

    computeLayout(builder, 4, HistogramSetDescriptorSet());
    createCompute(device, histogramSet, builder, shaders.compute(PROGRAM(histogramSetCS)).get());

    computeLayout(builder, 16, LuminanceHistogramDescriptorSet());
    createCompute(device, luminanceHistogram, builder, shaders.compute(PROGRAM(luminanceHistogramCS)).get());

    computeLayout(builder, 4, RSPModifyDescriptorSet());
    createCompute(device, rspModify, builder, shaders.compute(PROGRAM(rspModifyCS)).get());

    computeLayout(builder, 16, RSPProcessDescriptorSet());
    createCompute(device, rspProcess, builder, shaders.compute(PROGRAM(rspProcessCS)).get());

    computeLayout(builder, 8, RSPSmoothNormalDescriptorSet());
    createCompute(device, rspSmoothNormal, builder, shaders.compute(PROGRAM(rspSmoothNormalCS)).get());

    computeLayout(builder, 16, RSPWorldDescriptorSet());
    createCompute(device, rspWorld, builder, shaders.compute(PROGRAM(rspWorldCS)).get());

    {
        // The same layout as textureCopyMS in setupMultisampledShaders(), so both copies take the
        // same constants and bindings.
        pixelLayout(builder, 16, TextureCopyDescriptorSet());
        const auto pixelShader = shaders.pixel(PROGRAM(textureCopyPS));
        createGraphics(device, textureCopy, builder, fullScreenDesc(fullScreenVS.get(), pixelShader.get(), colorFormat));
    }

    computeLayout(builder, 32, TextureDecodeDescriptorSet());
    createCompute(device, textureDecode, builder, shaders.compute(PROGRAM(textureDecodeCS)).get());

    {
        const auto videoInterfacePS = shaders.pixel(PROGRAM(videoInterfacePS));
        const auto pixelScalingPS = shaders.pixel(PROGRAM(videoInterfacePixelScalingPS));
        // The pipelines are made for this format, so the swap chain they draw into has to use it
        // too.
        const RenderFormat swapChainFormat = device->getCapabilities().preferredSwapChainFormat;
        // Each program with and without gamma correction.
        const RenderSpecConstant noGamma = {.index = 0, .value = 0};
        // The first pipeline keeps the shader's default for constant 0, the second sets it to 0.
        // The builder is captured by reference, so both use the layout filled most recently before
        // the call.
        const auto createBoth = [&](Shader &withGamma, Shader &withoutGamma, const RenderShader *pixelShader) {
            RenderGraphicsPipelineDesc desc = fullScreenDesc(fullScreenVS.get(), pixelShader, swapChainFormat);
            createGraphics(device, withGamma, builder, desc);
            desc.specConstants = &noGamma;
            desc.specConstantsCount = 1;
            createGraphics(device, withoutGamma, builder, desc);
        };
        pixelLayout(builder, 20, VideoInterfaceDescriptorSet(nearestSamplers.borderBorder.get()));
        createBoth(videoInterfaceNearest, videoInterfaceNearestNoGamma, videoInterfacePS.get());
        pixelLayout(builder, 20, VideoInterfaceDescriptorSet(linearSamplers.borderBorder.get()));
        createBoth(videoInterfaceLinear, videoInterfaceLinearNoGamma, videoInterfacePS.get());
        // Pixel scaling runs on the layout with the linear sampler, so it has to stay after that
        // pixelLayout() call.
        createBoth(videoInterfacePixelScaling, videoInterfacePixelScalingNoGamma, pixelScalingPS.get());
    }
}

// Creates the pipelines for a given sample count. rtCopyDepthToColorMS, rtCopyColorToDepthMS and
// textureCopyMS are made for 2, 4 or 8 samples; for other counts they are left as they are, so
// callers should not bind them then.
void ShaderLibrary::setupMultisampledShaders(RenderInterface *renderInterface, RenderDevice *device,
                                             const RenderMultisampling &multisampling) {
    const ShaderFactory shaders = {device, renderInterface->getCapabilities().shaderFormat};
    const RenderDeviceCapabilities &capabilities = device->getCapabilities();
    // The one from setupCommonShaders() was released when that call returned.
    const std::unique_ptr<RenderShader> fullScreenVS = shaders.vertex(PROGRAM(fullScreenVS));
    const RenderFormat colorFormat = RenderTarget::colorBufferFormat(usesHDR);
    MultisampledPrograms msPrograms = {};
    const bool multisampled = multisampledPrograms(multisampling.sampleCount, msPrograms);
    PipelineLayoutBuilder builder;

    {
        pixelLayout(builder, 8, FramebufferChangesDrawDescriptorSet());
        const auto colorPS = shaders.pixel(PROGRAM(fbChangesDrawColorPS));
        const auto depthPS = shaders.pixel(PROGRAM(fbChangesDrawDepthPS));
        RenderGraphicsPipelineDesc desc = fullScreenDesc(fullScreenVS.get(), colorPS.get(), colorFormat);
        desc.multisampling = multisampling;
        // The colour pipeline has to be created before enableDepthWrite() changes the shared
        // description, or it would be set up for a depth target as well.
        createGraphics(device, fbChangesDrawColor, builder, desc);
        desc.pixelShader = depthPS.get();
        enableDepthWrite(desc);
        createGraphics(device, fbChangesDrawDepth, builder, desc);
    }

    {
        pixelLayout(builder, 4, RenderTargetCopyDescriptorSet());
        const auto depthToColorPS = shaders.pixel(PROGRAM(rtCopyDepthToColorPS));
        const auto colorToDepthPS = shaders.pixel(PROGRAM(rtCopyColorToDepthPS));
        // The plain copy stays at one sample; the multisampled one below uses both a program for
        // that count and a target with it.
        createGraphics(device, rtCopyDepthToColor, builder,
                       fullScreenDesc(fullScreenVS.get(), depthToColorPS.get(), colorFormat));
        if (multisampled) {
            const auto pixelShader = shaders.pixel(msPrograms.depthToColor);
            RenderGraphicsPipelineDesc desc = fullScreenDesc(fullScreenVS.get(), pixelShader.get(), colorFormat);
            desc.multisampling = multisampling;
            createGraphics(device, rtCopyDepthToColorMS, builder, desc);
        }
        // Depth is added to the single colour target of fullScreenDesc(), which stays in place, so
        // both formats have to match the framebuffer.
        RenderGraphicsPipelineDesc toDepth = fullScreenDesc(fullScreenVS.get(), colorToDepthPS.get(), colorFormat);
        enableDepthWrite(toDepth);
        createGraphics(device, rtCopyColorToDepth, builder, toDepth);
        if (multisampled) {
            const auto pixelShader = shaders.pixel(msPrograms.colorToDepth);
            toDepth.pixelShader = pixelShader.get();
            toDepth.multisampling = multisampling;
            createGraphics(device, rtCopyColorToDepthMS, builder, toDepth);
        }
    }

    {
        pixelLayout(builder, 0, PostProcessDescriptorSet(this));
        const auto pixelShader = shaders.pixel(PROGRAM(postProcessPS));
        RenderGraphicsPipelineDesc desc = fullScreenDesc(fullScreenVS.get(), pixelShader.get(), colorFormat);
        enableAlphaBlending(desc);
        desc.multisampling = multisampling;
        createGraphics(device, postProcess, builder, desc);
    }

    {
        // Built step by step because addRasterDescriptorSets() adds its own sets, given the
        // device's capabilities.
        beginPixel(builder, 0);
        addRasterDescriptorSets(builder, this, capabilities);
        builder.end();
        // The choice has to follow the same capability as the descriptor sets above, or shader and
        // layout would disagree.
        const auto pixelShader = shaders.pixel(capabilities.descriptorIndexing ? PROGRAM(visualizationIndexingPS)
                                                                               : PROGRAM(visualizationPS));
        RenderGraphicsPipelineDesc desc = fullScreenDesc(fullScreenVS.get(), pixelShader.get(), colorFormat);
        enableAlphaBlending(desc);
        desc.multisampling = multisampling;
        createGraphics(device, visualization, builder, desc);
    }

    // Both variants are created for any sample count, since they share one layout and need no
    // program per count.
    computeLayout(builder, 24, RSPVertexTestZDescriptorSet(), RasterParamsDescriptorSet());
    createCompute(device, rspVertexTestZ, builder, shaders.compute(PROGRAM(rspVertexTestZCS)).get());
    createCompute(device, rspVertexTestZMS, builder, shaders.compute(PROGRAM(rspVertexTestZMSCS)).get());

    if (multisampled) {
        pixelLayout(builder, 16, TextureCopyDescriptorSet());
        const auto pixelShader = shaders.pixel(msPrograms.textureCopy);
        // The input is multisampled but the target is not: the description keeps one sample,
        // unlike the MS copies above.
        createGraphics(device, textureCopyMS, builder, fullScreenDesc(fullScreenVS.get(), pixelShader.get(), colorFormat));
    }
}

} // namespace Tolvo
