#include "tolvo/descriptor_sets.h"

#include "tolvo/shader_library.h"

namespace Tolvo {

using Range = drenn::RenderDescriptorRangeType;

namespace {

uint32_t addSampler(DescriptorSetRecord &record, uint32_t binding, const drenn::RenderSampler *sampler) {
    return record.addImmutableSampler(binding, &sampler);
}

// The nine wrap/mirror/clamp members in their order, borderBorder left out.
void nineSamplers(const SamplerSet &set, const drenn::RenderSampler *out[9]) {
    const std::unique_ptr<drenn::RenderSampler> *members[9] = {
        &set.wrapWrap,   &set.wrapMirror, &set.wrapClamp,  &set.mirrorWrap, &set.mirrorMirror,
        &set.mirrorClamp, &set.clampWrap, &set.clampMirror, &set.clampClamp,
    };
    for (int i = 0; i < 9; i++) {
        out[i] = members[i]->get();
    }
}

} // namespace

BicubicDescriptorSet::BicubicDescriptorSet(const ShaderLibrary *library, drenn::RenderDevice *device) {
    reset();
    gInput = addRange(Range::TEXTURE, 1, 1);
    gOutput = addRange(Range::READ_WRITE_TEXTURE, 1, 2);
    gSampler = addSampler(*this, 3, library->nearestSamplers.clampClamp.get());
    end();
    create(device);
}

BoxFilterDescriptorSet::BoxFilterDescriptorSet(drenn::RenderDevice *device) {
    reset();
    gInput = addRange(Range::TEXTURE, 1, 1);
    gOutput = addRange(Range::READ_WRITE_TEXTURE, 1, 2);
    end();
    create(device);
}

ComposeDescriptorSet::ComposeDescriptorSet(const ShaderLibrary *library, drenn::RenderDevice *device) {
    reset();
    gSampler = addSampler(*this, 0, library->linearSamplers.clampClamp.get());
    texture1 = addRange(Range::TEXTURE, 1, 1);
    gDiffuse = addRange(Range::TEXTURE, 1, 2);
    gDirectLight = addRange(Range::TEXTURE, 1, 3);
    gIndirectLight = addRange(Range::TEXTURE, 1, 4);
    gReflection = addRange(Range::TEXTURE, 1, 5);
    gRefraction = addRange(Range::TEXTURE, 1, 6);
    gTransparent = addRange(Range::TEXTURE, 1, 7);
    end();
    create(device);
}

TextureCSDescriptorSet::TextureCSDescriptorSet(const ShaderLibrary *library, drenn::RenderDevice *device) {
    reset();
    gInput = addRange(Range::TEXTURE, 1, 1);
    gOutput = addRange(Range::READ_WRITE_TEXTURE, 1, 2);
    gSampler = addSampler(*this, 3, library->nearestSamplers.clampClamp.get());
    end();
    create(device);
}

HistogramAverageDescriptorSet::HistogramAverageDescriptorSet(drenn::RenderDevice *device) {
    reset();
    LuminanceHistogram = addRange(Range::BYTE_ADDRESS_BUFFER, 1, 1);
    LuminanceOutput = addRange(Range::READ_WRITE_TEXTURE, 1, 2);
    end();
    create(device);
}

HistogramClearDescriptorSet::HistogramClearDescriptorSet(drenn::RenderDevice *device) {
    reset();
    LuminanceHistogram = addRange(Range::READ_WRITE_BYTE_ADDRESS_BUFFER, 1, 0);
    end();
    create(device);
}

HistogramSetDescriptorSet::HistogramSetDescriptorSet(drenn::RenderDevice *device) {
    reset();
    LuminanceOutput = addRange(Range::READ_WRITE_TEXTURE, 1, 1);
    end();
    create(device);
}

LuminanceHistogramDescriptorSet::LuminanceHistogramDescriptorSet(drenn::RenderDevice *device) {
    reset();
    HDRTexture = addRange(Range::TEXTURE, 1, 1);
    LuminanceHistogram = addRange(Range::READ_WRITE_BYTE_ADDRESS_BUFFER, 1, 2);
    end();
    create(device);
}

PostProcessDescriptorSet::PostProcessDescriptorSet(const ShaderLibrary *library, drenn::RenderDevice *device) {
    reset();
    RtParams = addRange(Range::CONSTANT_BUFFER, 1, 0);
    gInput = addRange(Range::TEXTURE, 1, 1);
    gFlow = addRange(Range::TEXTURE, 1, 2);
    gLumaAvg = addRange(Range::TEXTURE, 1, 3);
    gSampler = addSampler(*this, 4, library->linearSamplers.clampClamp.get());
    end();
    create(device);
}

OutputCountDescriptorSet::OutputCountDescriptorSet(drenn::RenderDevice *device) {
    reset();
    gOutputCount = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 0);
    end();
    create(device);
}

FramebufferChangesDescriptorSet::FramebufferChangesDescriptorSet(drenn::RenderDevice *device) {
    reset();
    gNewInput = addRange(Range::FORMATTED_BUFFER, 1, 1);
    gCurInput = addRange(Range::FORMATTED_BUFFER, 1, 2);
    gOutputCount = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 3);
    end();
    create(device);
}

FramebufferChangesOutputDescriptorSet::FramebufferChangesOutputDescriptorSet(drenn::RenderDevice *device) {
    reset();
    gOutputChangeColor = addRange(Range::READ_WRITE_TEXTURE, 1, 0);
    gOutputChangeDepth = addRange(Range::READ_WRITE_TEXTURE, 1, 1);
    gOutputChangeBoolean = addRange(Range::READ_WRITE_TEXTURE, 1, 2);
    end();
    create(device);
}

FramebufferChangesDrawDescriptorSet::FramebufferChangesDrawDescriptorSet(drenn::RenderDevice *device) {
    reset();
    gColor = addRange(Range::TEXTURE, 1, 1);
    gDepth = addRange(Range::TEXTURE, 1, 2);
    gBoolean = addRange(Range::TEXTURE, 1, 3);
    end();
    create(device);
}

FramebufferReinterpretDescriptorSet::FramebufferReinterpretDescriptorSet(drenn::RenderDevice *device) {
    reset();
    gInputColor = addRange(Range::TEXTURE, 1, 1);
    gInputTLUT = addRange(Range::TEXTURE, 1, 2);
    gOutput = addRange(Range::READ_WRITE_TEXTURE, 1, 3);
    end();
    create(device);
}

FramebufferWriteDescriptorSet::FramebufferWriteDescriptorSet(drenn::RenderDevice *device) {
    reset();
    gOutput = addRange(Range::READ_WRITE_FORMATTED_BUFFER, 1, 1);
    end();
    create(device);
}

FramebufferReadDescriptorSet::FramebufferReadDescriptorSet(drenn::RenderDevice *device) {
    reset();
    gInput = addRange(Range::TEXTURE, 1, 0);
    end();
    create(device);
}

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(drenn::RenderDevice *device) {
    reset();
    TMEM = addRange(Range::TEXTURE, 1, 1);
    RGBA32 = addRange(Range::READ_WRITE_TEXTURE, 1, 2);
    end();
    create(device);
}

RSPModifyDescriptorSet::RSPModifyDescriptorSet(drenn::RenderDevice *device) {
    reset();
    srcModifyPos = addRange(Range::FORMATTED_BUFFER, 1, 1);
    screenPos = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 2);
    end();
    create(device);
}

RSPProcessDescriptorSet::RSPProcessDescriptorSet(drenn::RenderDevice *device) {
    reset();
    uint32_t *formatted[] = {&srcPos,         &srcVel,          &srcTc,          &srcTcVel,
                             &srcCol,         &srcNorm,         &srcViewProjIndices, &srcWorldIndices,
                             &srcFogIndices,  &srcLightIndices, &srcLightCounts, &srcLookAtIndices};
    uint32_t binding = 1;
    for (uint32_t *field : formatted) {
        *field = addRange(Range::FORMATTED_BUFFER, 1, binding++);
    }
    for (uint32_t *field : {&rspViewportVector, &rspFogVector, &rspLightVector, &rspLookAtVector,
                            &viewProjTransforms, &worldTransforms}) {
        *field = addRange(Range::STRUCTURED_BUFFER, 1, binding++);
    }
    for (uint32_t *field : {&dstPos, &dstTc, &dstCol}) {
        *field = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, binding++);
    }
    end();
    create(device);
}

RSPSmoothNormalDescriptorSet::RSPSmoothNormalDescriptorSet(drenn::RenderDevice *device) {
    reset();
    srcWorldPos = addRange(Range::STRUCTURED_BUFFER, 1, 1);
    srcCol = addRange(Range::STRUCTURED_BUFFER, 1, 2);
    srcFaceIndices = addRange(Range::STRUCTURED_BUFFER, 1, 3);
    dstWorldNorm = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 4);
    end();
    create(device);
}

RSPWorldDescriptorSet::RSPWorldDescriptorSet(drenn::RenderDevice *device) {
    reset();
    uint32_t binding = 1;
    for (uint32_t *field : {&srcPos, &srcVel, &srcNorm, &srcIndices}) {
        *field = addRange(Range::FORMATTED_BUFFER, 1, binding++);
    }
    for (uint32_t *field : {&worldMats, &invTWorldMats, &prevWorldMats}) {
        *field = addRange(Range::STRUCTURED_BUFFER, 1, binding++);
    }
    for (uint32_t *field : {&dstPos, &dstNorm, &dstVel}) {
        *field = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, binding++);
    }
    end();
    create(device);
}

RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(drenn::RenderDevice *device) {
    reset();
    screenPos = addRange(Range::STRUCTURED_BUFFER, 1, 1);
    srcFaceIndices = addRange(Range::STRUCTURED_BUFFER, 1, 2);
    dstFaceIndices = addRange(Range::READ_WRITE_STRUCTURED_BUFFER, 1, 3);
    end();
    create(device);
}

TextureCopyDescriptorSet::TextureCopyDescriptorSet(drenn::RenderDevice *device) {
    reset();
    gInput = addRange(Range::TEXTURE, 1, 1);
    end();
    create(device);
}

RenderTargetCopyDescriptorSet::RenderTargetCopyDescriptorSet(drenn::RenderDevice *device) {
    reset();
    gInput = addRange(Range::TEXTURE, 1, 1);
    end();
    create(device);
}

VideoInterfaceDescriptorSet::VideoInterfaceDescriptorSet(const drenn::RenderSampler *sampler,
                                                         drenn::RenderDevice *device) {
    reset();
    gInput = addRange(Range::TEXTURE, 1, 1);
    gSampler = addSampler(*this, 2, sampler);
    end();
    create(device);
}

RasterMainDescriptorSet::RasterMainDescriptorSet(const ShaderLibrary *library, bool raytracing,
                                                 drenn::RenderDevice *device) {
    reset();
    uint32_t binding = 1;
    FrParams = addRange(Range::CONSTANT_BUFFER, 1, binding++);
    for (uint32_t *field : {&instanceRDPParams, &RDPTiles, &GPUTiles, &instanceRenderIndices, &DynamicRenderParams}) {
        *field = addRange(Range::STRUCTURED_BUFFER, 1, binding++);
    }
    const drenn::RenderSampler *samplers[9];
    nineSamplers(library->linearSamplers, samplers);
    for (int i = 0; i < 9; i++) {
        linearSamplers[i] = addSampler(*this, binding++, samplers[i]);
    }
    nineSamplers(library->nearestSamplers, samplers);
    for (int i = 0; i < 9; i++) {
        nearestSamplers[i] = addSampler(*this, binding++, samplers[i]);
    }
    RtParams = addRange(Range::CONSTANT_BUFFER, 1, 25);
    if (raytracing) {
        accelerationStructure = addRange(Range::ACCELERATION_STRUCTURE, 1, 26);
    }
    binding = 27;
    for (uint32_t &field : byteAddressBuffers) {
        field = addRange(Range::BYTE_ADDRESS_BUFFER, 1, binding++);
    }
    for (uint32_t &field : structuredBuffers) {
        field = addRange(Range::STRUCTURED_BUFFER, 1, binding++);
    }
    for (uint32_t &field : readWriteFormattedBuffers) {
        field = addRange(Range::READ_WRITE_FORMATTED_BUFFER, 1, binding++);
    }
    for (uint32_t &field : readWriteTextures) {
        field = addRange(Range::READ_WRITE_TEXTURE, 1, binding++);
    }
    texture67 = addRange(Range::TEXTURE, 1, 67);
    end();
    create(device);
}

RasterParamsDescriptorSet::RasterParamsDescriptorSet(drenn::RenderDevice *device) {
    reset();
    FbParams = addRange(Range::CONSTANT_BUFFER, 1, 0);
    texture1 = addRange(Range::TEXTURE, 1, 1);
    gBackgroundDepth = addRange(Range::TEXTURE, 1, 2);
    end();
    create(device);
}

TextureSamplerDescriptorSet::TextureSamplerDescriptorSet(drenn::RenderDevice *device) {
    reset();
    for (uint32_t i = 0; i < 8; i++) {
        gTileTexture[i] = addRange(Range::TEXTURE, 1, i);
    }
    // Written into the live set like textures, so not immutable.
    for (uint32_t i = 0; i < 8; i++) {
        gTileSampler[i] = addRange(Range::SAMPLER, 1, 8 + i);
    }
    end();
    create(device);
}

ByteAddressBufferDescriptorSet::ByteAddressBufferDescriptorSet(drenn::RenderDevice *device) {
    reset();
    gTMEMPool = addRange(Range::BYTE_ADDRESS_BUFFER, 1, 0);
    end();
    create(device);
}

BoundlessTextureDescriptorSet::BoundlessTextureDescriptorSet(uint32_t boundlessSize, drenn::RenderDevice *device)
    : boundlessSize(boundlessSize) {
    reset();
    gTextures = addRange(Range::TEXTURE, TextureCount, 0);
    end(true, boundlessSize);
    create(device);
}

void addRasterTextureSets(PipelineLayoutBuilder &builder, const drenn::RenderDeviceCapabilities &capabilities) {
    if (capabilities.descriptorIndexing) {
        builder.addDescriptorSet(BoundlessTextureDescriptorSet(0).desc);
        builder.addDescriptorSet(BoundlessTextureDescriptorSet(0).desc);
    } else {
        builder.addDescriptorSet(TextureSamplerDescriptorSet().desc);
        builder.addDescriptorSet(ByteAddressBufferDescriptorSet().desc);
    }
}

void addRasterDescriptorSets(PipelineLayoutBuilder &builder, const ShaderLibrary *library,
                             const drenn::RenderDeviceCapabilities &capabilities) {
    builder.addDescriptorSet(RasterMainDescriptorSet(library, capabilities.raytracing).desc);
    addRasterTextureSets(builder, capabilities);
    builder.addDescriptorSet(RasterParamsDescriptorSet().desc);
}

} // namespace Tolvo
