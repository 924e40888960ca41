/*
 * Declares one type per descriptor-set shape, so that a pipeline layout and the sets bound to it
 * take their ranges from the same constructor. A set's constructor runs in two ways: with the
 * default null device it only describes the ranges for a layout, and with a device it also makes a
 * set that resources can be written to. The index members tell the caller where in that set each
 * resource goes. The two functions at the end put the raster shapes together into sets 0 to 3, and
 * their order fixes the set numbers the raster shaders use. Types whose shape depends on an
 * argument need the same argument for the layout and for the live set.
 */
#pragma once

// The descriptor-set shapes of the renderer's shader programs. Each record class adds its ranges
// in a fixed order and holds the index of each range's first descriptor; built with a device it
// also holds the live set, which then always matches the layouts built from the same class.
// Index: image and luminance sets - framebuffer sets - RSP sets - copy and presentation sets -
//        raster sets

#include <cstdint>

#include "tolvo/pipeline_layout_builder.h"

namespace Tolvo {

// A forward declaration is enough here because the constructors take the library only by pointer.
struct ShaderLibrary;

// ---------------------------------------------------------------------------------------------
// Image and luminance sets
// ---------------------------------------------------------------------------------------------

struct BicubicDescriptorSet : DescriptorSetRecord {
    // The index members have no initialisers, so they hold nothing usable until the constructor
    // has assigned them; a range added to the constructor needs its member set there too.
    uint32_t gInput, gOutput, gSampler;
    BicubicDescriptorSet(const ShaderLibrary *library, drenn::RenderDevice *device = nullptr);
};

struct BoxFilterDescriptorSet : DescriptorSetRecord {
    uint32_t gInput, gOutput;
    explicit BoxFilterDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct ComposeDescriptorSet : DescriptorSetRecord {
    uint32_t gSampler, texture1, gDiffuse, gDirectLight, gIndirectLight, gReflection, gRefraction, gTransparent;
    ComposeDescriptorSet(const ShaderLibrary *library, drenn::RenderDevice *device = nullptr);
};

struct TextureCSDescriptorSet : DescriptorSetRecord {
    uint32_t gInput, gOutput, gSampler;
    TextureCSDescriptorSet(const ShaderLibrary *library, drenn::RenderDevice *device = nullptr);
};

struct HistogramAverageDescriptorSet : DescriptorSetRecord {
    uint32_t LuminanceHistogram, LuminanceOutput;
    explicit HistogramAverageDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct HistogramClearDescriptorSet : DescriptorSetRecord {
    // The same name in HistogramAverageDescriptorSet and LuminanceHistogramDescriptorSet is a
    // separate index. Positions follow each class's own ranges, so an index taken from one class
    // must not be used to write a set of another.
    uint32_t LuminanceHistogram;
    explicit HistogramClearDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct HistogramSetDescriptorSet : DescriptorSetRecord {
    uint32_t LuminanceOutput;
    explicit HistogramSetDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct LuminanceHistogramDescriptorSet : DescriptorSetRecord {
    uint32_t HDRTexture, LuminanceHistogram;
    explicit LuminanceHistogramDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct PostProcessDescriptorSet : DescriptorSetRecord {
    uint32_t RtParams, gInput, gFlow, gLumaAvg, gSampler;
    PostProcessDescriptorSet(const ShaderLibrary *library, drenn::RenderDevice *device = nullptr);
};

// ---------------------------------------------------------------------------------------------
// Framebuffer sets
// ---------------------------------------------------------------------------------------------

struct OutputCountDescriptorSet : DescriptorSetRecord {
    uint32_t gOutputCount;
    explicit OutputCountDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct FramebufferChangesDescriptorSet : DescriptorSetRecord {
    uint32_t gNewInput, gCurInput, gOutputCount;
    explicit FramebufferChangesDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct FramebufferChangesOutputDescriptorSet : DescriptorSetRecord {
    uint32_t gOutputChangeColor, gOutputChangeDepth, gOutputChangeBoolean;
    explicit FramebufferChangesOutputDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct FramebufferChangesDrawDescriptorSet : DescriptorSetRecord {
    uint32_t gColor, gDepth, gBoolean;
    explicit FramebufferChangesDrawDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct FramebufferReinterpretDescriptorSet : DescriptorSetRecord {
    uint32_t gInputColor, gInputTLUT, gOutput;
    explicit FramebufferReinterpretDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct FramebufferWriteDescriptorSet : DescriptorSetRecord {
    uint32_t gOutput;
    explicit FramebufferWriteDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct FramebufferReadDescriptorSet : DescriptorSetRecord {
    uint32_t gInput;
    explicit FramebufferReadDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct TextureDecodeDescriptorSet : DescriptorSetRecord {
    uint32_t TMEM, RGBA32;
    explicit TextureDecodeDescriptorSet(drenn::RenderDevice *device = nullptr);
};

// ---------------------------------------------------------------------------------------------
// RSP sets
// ---------------------------------------------------------------------------------------------

struct RSPModifyDescriptorSet : DescriptorSetRecord {
    uint32_t srcModifyPos, screenPos;
    explicit RSPModifyDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct RSPProcessDescriptorSet : DescriptorSetRecord {
    // Indices of the twenty-one ranges of this set: twelve here, six for the vectors and
    // transforms, three for the destinations. As plain integers they are interchangeable to the
    // compiler, so a swapped pair builds without complaint and binds the wrong buffer.
    uint32_t srcPos, srcVel, srcTc, srcTcVel, srcCol, srcNorm, srcViewProjIndices, srcWorldIndices, srcFogIndices,
        srcLightIndices, srcLightCounts, srcLookAtIndices;
    uint32_t rspViewportVector, rspFogVector, rspLightVector, rspLookAtVector, viewProjTransforms, worldTransforms;
    uint32_t dstPos, dstTc, dstCol;
    explicit RSPProcessDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct RSPSmoothNormalDescriptorSet : DescriptorSetRecord {
    uint32_t srcWorldPos, srcCol, srcFaceIndices, dstWorldNorm;
    explicit RSPSmoothNormalDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct RSPWorldDescriptorSet : DescriptorSetRecord {
    uint32_t srcPos, srcVel, srcNorm, srcIndices, worldMats, invTWorldMats, prevWorldMats, dstPos, dstNorm, dstVel;
    explicit RSPWorldDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct RSPVertexTestZDescriptorSet : DescriptorSetRecord {
    uint32_t screenPos, srcFaceIndices, dstFaceIndices;
    explicit RSPVertexTestZDescriptorSet(drenn::RenderDevice *device = nullptr);
};

// ---------------------------------------------------------------------------------------------
// Copy and presentation sets
// ---------------------------------------------------------------------------------------------

struct TextureCopyDescriptorSet : DescriptorSetRecord {
    uint32_t gInput;
    explicit TextureCopyDescriptorSet(drenn::RenderDevice *device = nullptr);
};

// Has the same single member as TextureCopyDescriptorSet but stays a type of its own, so the
// ranges of one can change without altering layouts built from the other.
struct RenderTargetCopyDescriptorSet : DescriptorSetRecord {
    uint32_t gInput;
    explicit RenderTargetCopyDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct VideoInterfaceDescriptorSet : DescriptorSetRecord {
    // With the sampler passed in, one shape serves linear and nearest filtering; only the sampler
    // differs between such sets.
    uint32_t gInput, gSampler;
    // The sampler is the caller's choice.
    VideoInterfaceDescriptorSet(const drenn::RenderSampler *sampler, drenn::RenderDevice *device = nullptr);
};

// ---------------------------------------------------------------------------------------------
// Raster sets
// ---------------------------------------------------------------------------------------------

// Set 0 of the raster layouts.
struct RasterMainDescriptorSet : DescriptorSetRecord {
    // These six are single indices, unlike the arrays further down, which keep an index for each
    // element.
    uint32_t FrParams, instanceRDPParams, RDPTiles, GPUTiles, instanceRenderIndices, DynamicRenderParams;
    // The nine wrap/mirror/clamp samplers of the linear set, then of the nearest set.
    uint32_t linearSamplers[9], nearestSamplers[9];
    uint32_t RtParams;
    // 0 without ray tracing, which leaves the range out.
    uint32_t accelerationStructure = 0;
    // Eighteen indices in all, nine, five and four. Each element is looked up by itself, so code
    // need not assume that neighbouring elements lie next to each other in the set.
    uint32_t byteAddressBuffers[9], structuredBuffers[5], readWriteFormattedBuffers[4];
    // Bindings 45 to 66.
    uint32_t readWriteTextures[22];
    // Kept apart from the array above, whose element i stands for binding 45 + i: element 0 is
    // binding 45 and element 21 is binding 66, the last.
    uint32_t texture67;
    // The raytracing value must equal the one the layout was built with: it decides whether the
    // acceleration structure range exists, so a different value gives a set of another shape.
    // Without it accelerationStructure stays 0, which is then no valid place to write to.
    RasterMainDescriptorSet(const ShaderLibrary *library, bool raytracing, drenn::RenderDevice *device = nullptr);
};

// Set 3 of the raster layouts. The texture sets before it number two in either form, so its set
// number is the same with and without descriptor indexing.
struct RasterParamsDescriptorSet : DescriptorSetRecord {
    uint32_t FbParams, texture1, gBackgroundDepth;
    explicit RasterParamsDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct TextureSamplerDescriptorSet : DescriptorSetRecord {
    // Texture and sampler of tile i share the subscript i, from 0 to 7.
    uint32_t gTileTexture[8], gTileSampler[8];
    explicit TextureSamplerDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct ByteAddressBufferDescriptorSet : DescriptorSetRecord {
    uint32_t gTMEMPool;
    explicit ByteAddressBufferDescriptorSet(drenn::RenderDevice *device = nullptr);
};

struct BoundlessTextureDescriptorSet : DescriptorSetRecord {
    static constexpr uint32_t TextureCount = 8192;
    // Index of the first texture only; texture i lies at gTextures + i, so texture 5 is at
    // gTextures + 5. For a live set i must stay below boundlessSize.
    uint32_t gTextures;
    // The size given to the constructor, kept because the number of textures is chosen per object
    // and cannot be read from the type. The constructor's parameter has the same name and hides
    // this member inside the constructor body.
    uint32_t boundlessSize;
    // boundlessSize 0 builds a layout's description.
    explicit BoundlessTextureDescriptorSet(uint32_t boundlessSize, drenn::RenderDevice *device = nullptr);
};

// Sets 1 and 2 of the raster layouts: two boundless texture sets with descriptor indexing,
// otherwise the tile textures and samplers, then the TMEM pool.
void addRasterTextureSets(PipelineLayoutBuilder &builder, const drenn::RenderDeviceCapabilities &capabilities);
// Sets 0 to 3 of the raster layouts: the main set, the texture sets, the parameters set.
void addRasterDescriptorSets(PipelineLayoutBuilder &builder, const ShaderLibrary *library,
                             const drenn::RenderDeviceCapabilities &capabilities);

} // namespace Tolvo
