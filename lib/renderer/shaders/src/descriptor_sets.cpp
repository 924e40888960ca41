/*
 * Builds the layouts of the renderer's descriptor sets. Each constructor adds ranges to its own
 * record, a type and a binding at a time, and keeps the index that comes back in the field named
 * after the resource. Most go through one of the two build overloads, which open and close the
 * record around the additions; without a device only the description results. The two functions at
 * the end use such descriptions to add the raster sets to a pipeline layout. The bindings are a
 * contract with the shaders, so a change here needs the same change there.
 */
#include "tolvo/descriptor_sets.h"

#include "tolvo/shader_library.h"

#include <initializer_list>
#include <span>

namespace Tolvo {

using Range = drenn::RenderDescriptorRangeType;

namespace {

// The address handed on is that of this function's own parameter, so it is valid only until the
// call returns.
uint32_t addSampler(DescriptorSetRecord &record, uint32_t binding, const drenn::RenderSampler *sampler) {
    return record.addImmutableSampler(binding, &sampler);
}

// Opens the record, adds its ranges, closes it and makes its live set when there is a device.
template <typename AddRanges>
void build(DescriptorSetRecord &record, drenn::RenderDevice *device, AddRanges &&addRanges) {
    record.reset();
    addRanges();
    record.end();
    record.create(device);
}

// Single-descriptor ranges of one type at consecutive bindings from binding on, which ends past
// them.
void addRun(DescriptorSetRecord &record, Range type, uint32_t &binding, std::initializer_list<uint32_t *> fields) {
    for (uint32_t *field : fields) {
        *field = record.addRange(type, 1, binding++);
    }
}

// The same for fields held in an array: the array's length decides how many bindings the run
// takes, so resizing such an array moves every run that continues from the same counter.
void addRun(DescriptorSetRecord &record, Range type, uint32_t &binding, std::span<uint32_t> fields) {
    for (uint32_t &field : fields) {
        field = record.addRange(type, 1, binding++);
    }
}

// One single-descriptor range: the field that receives its first descriptor index, its type and
// binding; with a sampler, that fixed sampler at the binding.
struct SetRange {
    // Points at a member of the set being built; build writes through it while the constructor
    // runs.
    uint32_t *index;
    Range type;
    uint32_t binding;
    // When this is set, build takes the immutable-sampler path and does not read type.
    const drenn::RenderSampler *sampler = nullptr;
};

// The sampler must not be null. build chooses by the pointer, so a null one would quietly become
// an ordinary sampler range that still needs a sampler written to it. The library's samplers
// therefore have to exist before a set that uses them is constructed.
SetRange fixedSampler(uint32_t *index, uint32_t binding, const drenn::RenderSampler *sampler) {
    return {index, Range::SAMPLER, binding, sampler};
}

// A set of single-descriptor ranges, added in the order given.
void build(DescriptorSetRecord &record, drenn::RenderDevice *device, std::initializer_list<SetRange> ranges) {
    // The lambda selects the template overload above, so this is no recursion. The constructors'
    // braced lists cannot be deduced as a template argument and so arrive here.
    build(record, device, [&] {
        for (const SetRange &range : ranges) {
            *range.index = range.sampler != nullptr ? addSampler(record, range.binding, range.sampler)
                                                    : record.addRange(range.type, 1, range.binding);
        }
    });
}

// The nine wrap/mirror/clamp members in their order, borderBorder left out.
void nineSamplers(const SamplerSet &set, const drenn::RenderSampler *out[9]) {
    // The position in this array becomes the binding offset in RasterMainDescriptorSet, so
    // reordering the entries would give the shader the wrong address modes without any error. For
    // the linear set, wrapWrap lands at binding 7 and clampClamp at 15.
    const std::unique_ptr<drenn::RenderSampler> *members[9] = {
        &set.wrapWrap,   &set.wrapMirror, &set.wrapClamp,  &set.mirrorWrap, &set.mirrorMirror,
        &set.mirrorClamp, &set.clampWrap, &set.clampMirror, &set.clampClamp,
    };
    for (int i = 0; i < 9; i++) {
        out[i] = members[i]->get();
    }
}

} // namespace

// Bindings begin at 1 here, and binding 0 is not part of the set. The sampler is nearest with
// clamping on both axes and is baked into the layout, so only the two textures have to be written.
BicubicDescriptorSet::BicubicDescriptorSet(const ShaderLibrary *library, drenn::RenderDevice *device) {
    build(*this, device,
          {{&gInput, Range::TEXTURE, 1},
           {&gOutput, Range::READ_WRITE_TEXTURE, 2},
           fixedSampler(&gSampler, 3, library->nearestSamplers.clampClamp.get())});
}

BoxFilterDescriptorSet::BoxFilterDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device, {{&gInput, Range::TEXTURE, 1}, {&gOutput, Range::READ_WRITE_TEXTURE, 2}});
}

// Unlike the sets that start at 1, this one uses binding 0, for its fixed linear sampler; the
// seven textures follow at 1 to 7.
ComposeDescriptorSet::ComposeDescriptorSet(const ShaderLibrary *library, drenn::RenderDevice *device) {
    build(*this, device,
          {fixedSampler(&gSampler, 0, library->linearSamplers.clampClamp.get()),
           {&texture1, Range::TEXTURE, 1},
           {&gDiffuse, Range::TEXTURE, 2},
           {&gDirectLight, Range::TEXTURE, 3},
           {&gIndirectLight, Range::TEXTURE, 4},
           {&gReflection, Range::TEXTURE, 5},
           {&gRefraction, Range::TEXTURE, 6},
           {&gTransparent, Range::TEXTURE, 7}});
}

// Has the same types, bindings and sampler as BicubicDescriptorSet.
TextureCSDescriptorSet::TextureCSDescriptorSet(const ShaderLibrary *library, drenn::RenderDevice *device) {
    build(*this, device,
          {{&gInput, Range::TEXTURE, 1},
           {&gOutput, Range::READ_WRITE_TEXTURE, 2},
           fixedSampler(&gSampler, 3, library->nearestSamplers.clampClamp.get())});
}

// The histogram is read-only here, at binding 1. HistogramClearDescriptorSet has it writable at
// binding 0 and LuminanceHistogramDescriptorSet writable at binding 2, so the three sets cannot
// stand in for one another although the field name is the same.
HistogramAverageDescriptorSet::HistogramAverageDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device,
          {{&LuminanceHistogram, Range::BYTE_ADDRESS_BUFFER, 1},
           {&LuminanceOutput, Range::READ_WRITE_TEXTURE, 2}});
}

HistogramClearDescriptorSet::HistogramClearDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device, {{&LuminanceHistogram, Range::READ_WRITE_BYTE_ADDRESS_BUFFER, 0}});
}

HistogramSetDescriptorSet::HistogramSetDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device, {{&LuminanceOutput, Range::READ_WRITE_TEXTURE, 1}});
}

LuminanceHistogramDescriptorSet::LuminanceHistogramDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device,
          {{&HDRTexture, Range::TEXTURE, 1},
           {&LuminanceHistogram, Range::READ_WRITE_BYTE_ADDRESS_BUFFER, 2}});
}

// The sampler comes after the textures, at binding 4, and is linear where the bicubic set uses
// nearest.
PostProcessDescriptorSet::PostProcessDescriptorSet(const ShaderLibrary *library, drenn::RenderDevice *device) {
    build(*this, device,
          {{&RtParams, Range::CONSTANT_BUFFER, 0},
           {&gInput, Range::TEXTURE, 1},
           {&gFlow, Range::TEXTURE, 2},
           {&gLumaAvg, Range::TEXTURE, 3},
           fixedSampler(&gSampler, 4, library->linearSamplers.clampClamp.get())});
}

OutputCountDescriptorSet::OutputCountDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device, {{&gOutputCount, Range::READ_WRITE_STRUCTURED_BUFFER, 0}});
}

// gOutputCount sits at binding 3 here but at 0 in OutputCountDescriptorSet; one buffer used with
// both needs a descriptor in each.
FramebufferChangesDescriptorSet::FramebufferChangesDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device,
          {{&gNewInput, Range::FORMATTED_BUFFER, 1},
           {&gCurInput, Range::FORMATTED_BUFFER, 2},
           {&gOutputCount, Range::READ_WRITE_STRUCTURED_BUFFER, 3}});
}

FramebufferChangesOutputDescriptorSet::FramebufferChangesOutputDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device,
          {{&gOutputChangeColor, Range::READ_WRITE_TEXTURE, 0},
           {&gOutputChangeDepth, Range::READ_WRITE_TEXTURE, 1},
           {&gOutputChangeBoolean, Range::READ_WRITE_TEXTURE, 2}});
}

FramebufferChangesDrawDescriptorSet::FramebufferChangesDrawDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device, {{&gColor, Range::TEXTURE, 1}, {&gDepth, Range::TEXTURE, 2}, {&gBoolean, Range::TEXTURE, 3}});
}

FramebufferReinterpretDescriptorSet::FramebufferReinterpretDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device,
          {{&gInputColor, Range::TEXTURE, 1},
           {&gInputTLUT, Range::TEXTURE, 2},
           {&gOutput, Range::READ_WRITE_TEXTURE, 3}});
}

// The output is a writable formatted buffer, not a texture as in
// FramebufferReinterpretDescriptorSet.
FramebufferWriteDescriptorSet::FramebufferWriteDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device, {{&gOutput, Range::READ_WRITE_FORMATTED_BUFFER, 1}});
}

FramebufferReadDescriptorSet::FramebufferReadDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device, {{&gInput, Range::TEXTURE, 0}});
}

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device, {{&TMEM, Range::TEXTURE, 1}, {&RGBA32, Range::READ_WRITE_TEXTURE, 2}});
}

RSPModifyDescriptorSet::RSPModifyDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device,
          {{&srcModifyPos, Range::FORMATTED_BUFFER, 1},
           {&screenPos, Range::READ_WRITE_STRUCTURED_BUFFER, 2}});
}

// The counter carries on from run to run: twelve formatted buffers take bindings 1 to 12, six
// structured buffers 13 to 18 and the three outputs 19 to 21. A field inserted in an early run
// shifts every later binding.
RSPProcessDescriptorSet::RSPProcessDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device, [&] {
        uint32_t binding = 1;
        addRun(*this, Range::FORMATTED_BUFFER, binding,
               {&srcPos, &srcVel, &srcTc, &srcTcVel, &srcCol, &srcNorm, &srcViewProjIndices, &srcWorldIndices,
                &srcFogIndices, &srcLightIndices, &srcLightCounts, &srcLookAtIndices});
        addRun(*this, Range::STRUCTURED_BUFFER, binding,
               {&rspViewportVector, &rspFogVector, &rspLightVector, &rspLookAtVector, &viewProjTransforms,
                &worldTransforms});
        addRun(*this, Range::READ_WRITE_STRUCTURED_BUFFER, binding, {&dstPos, &dstTc, &dstCol});
    });
}

RSPSmoothNormalDescriptorSet::RSPSmoothNormalDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device,
          {{&srcWorldPos, Range::STRUCTURED_BUFFER, 1},
           {&srcCol, Range::STRUCTURED_BUFFER, 2},
           {&srcFaceIndices, Range::STRUCTURED_BUFFER, 3},
           {&dstWorldNorm, Range::READ_WRITE_STRUCTURED_BUFFER, 4}});
}

// Three runs from binding 1: four formatted sources at 1 to 4, three matrix buffers at 5 to 7 and
// three outputs at 8 to 10.
RSPWorldDescriptorSet::RSPWorldDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device, [&] {
        uint32_t binding = 1;
        addRun(*this, Range::FORMATTED_BUFFER, binding, {&srcPos, &srcVel, &srcNorm, &srcIndices});
        addRun(*this, Range::STRUCTURED_BUFFER, binding, {&worldMats, &invTWorldMats, &prevWorldMats});
        addRun(*this, Range::READ_WRITE_STRUCTURED_BUFFER, binding, {&dstPos, &dstNorm, &dstVel});
    });
}

// Source and destination indices are separate bindings, the first read-only and the second
// writable.
RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device,
          {{&screenPos, Range::STRUCTURED_BUFFER, 1},
           {&srcFaceIndices, Range::STRUCTURED_BUFFER, 2},
           {&dstFaceIndices, Range::READ_WRITE_STRUCTURED_BUFFER, 3}});
}

TextureCopyDescriptorSet::TextureCopyDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device, {{&gInput, Range::TEXTURE, 1}});
}

RenderTargetCopyDescriptorSet::RenderTargetCopyDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device, {{&gInput, Range::TEXTURE, 1}});
}

// The caller picks the sampler, and as an immutable one it becomes part of the layout: another
// sampler means another set, not a descriptor write.
VideoInterfaceDescriptorSet::VideoInterfaceDescriptorSet(const drenn::RenderSampler *sampler,
                                                         drenn::RenderDevice *device) {
    build(*this, device, {{&gInput, Range::TEXTURE, 1}, fixedSampler(&gSampler, 2, sampler)});
}

// The largest set, whose bindings are partly counted and partly fixed. FrParams is at 1, the five
// structured buffers at 2 to 6, the linear samplers at 7 to 15 and the nearest ones at 16 to 24;
// from 25 on, the numbers are written out so that optional or resized parts cannot move what
// follows.
RasterMainDescriptorSet::RasterMainDescriptorSet(const ShaderLibrary *library, bool raytracing,
                                                 drenn::RenderDevice *device) {
    build(*this, device, [&] {
        uint32_t binding = 1;
        FrParams = addRange(Range::CONSTANT_BUFFER, 1, binding++);
        addRun(*this, Range::STRUCTURED_BUFFER, binding,
               {&instanceRDPParams, &RDPTiles, &GPUTiles, &instanceRenderIndices, &DynamicRenderParams});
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
        // Binding 26 is left out without ray tracing, and the later bindings keep their numbers
        // because the counter restarts at 27. A live set and the pipeline layout it is bound with
        // must be built with the same flag.
        if (raytracing) {
            accelerationStructure = addRange(Range::ACCELERATION_STRUCTURE, 1, 26);
        }
        // The four arrays share this counter. Together they may fill at most the 40 bindings 27 to
        // 66, or the last run would collide with texture67.
        binding = 27;
        addRun(*this, Range::BYTE_ADDRESS_BUFFER, binding, byteAddressBuffers);
        addRun(*this, Range::STRUCTURED_BUFFER, binding, structuredBuffers);
        addRun(*this, Range::READ_WRITE_FORMATTED_BUFFER, binding, readWriteFormattedBuffers);
        addRun(*this, Range::READ_WRITE_TEXTURE, binding, readWriteTextures);
        texture67 = addRange(Range::TEXTURE, 1, 67);
    });
}

RasterParamsDescriptorSet::RasterParamsDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device,
          {{&FbParams, Range::CONSTANT_BUFFER, 0},
           {&texture1, Range::TEXTURE, 1},
           {&gBackgroundDepth, Range::TEXTURE, 2}});
}

// The samplers continue where the textures end, so the first sampler's binding equals the number
// of tile textures.
TextureSamplerDescriptorSet::TextureSamplerDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device, [&] {
        uint32_t binding = 0;
        addRun(*this, Range::TEXTURE, binding, gTileTexture);
        // Written into the live set like textures, so not immutable.
        addRun(*this, Range::SAMPLER, binding, gTileSampler);
    });
}

ByteAddressBufferDescriptorSet::ByteAddressBufferDescriptorSet(drenn::RenderDevice *device) {
    build(*this, device, {{&gTMEMPool, Range::BYTE_ADDRESS_BUFFER, 0}});
}

// Does not use build, whose plain end() has no way to pass the boundless flag and size. The
// texture range is the only one in the set, declared with TextureCount descriptors.
BoundlessTextureDescriptorSet::BoundlessTextureDescriptorSet(uint32_t boundlessSize, drenn::RenderDevice *device)
    : boundlessSize(boundlessSize) {
    reset();
    gTextures = addRange(Range::TEXTURE, TextureCount, 0);
    end(true, boundlessSize);
    create(device);
}

// Both branches add exactly two sets, so whatever is added next keeps its position on either kind
// of device. The choice has to agree with the shader form in use: boundless textures for the
// indexing form, tile textures plus the TMEM buffer for the other.
void addRasterTextureSets(PipelineLayoutBuilder &builder, const drenn::RenderDeviceCapabilities &capabilities) {
    if (capabilities.descriptorIndexing) {
        builder.addDescriptorSet(BoundlessTextureDescriptorSet(0).desc);
        builder.addDescriptorSet(BoundlessTextureDescriptorSet(0).desc);
    } else {
        builder.addDescriptorSet(TextureSamplerDescriptorSet().desc);
        builder.addDescriptorSet(ByteAddressBufferDescriptorSet().desc);
    }
}

// Fixes the order of the four raster sets: main, two texture sets, then params. The records are
// temporaries made only for their descriptions, with no device passed; live sets must be
// constructed with the same capabilities to fit this layout.
void addRasterDescriptorSets(PipelineLayoutBuilder &builder, const ShaderLibrary *library,
                             const drenn::RenderDeviceCapabilities &capabilities) {
    builder.addDescriptorSet(RasterMainDescriptorSet(library, capabilities.raytracing).desc);
    addRasterTextureSets(builder, capabilities);
    builder.addDescriptorSet(RasterParamsDescriptorSet().desc);
}

} // namespace Tolvo
