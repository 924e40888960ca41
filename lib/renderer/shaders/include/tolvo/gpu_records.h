#ifndef TOLVO_GPU_RECORDS_H
#define TOLVO_GPU_RECORDS_H

// Records the raster shaders read, in the shaders' names and layouts: one declaration for the C++
// code that fills them and the HLSL code that reads them (32-bit fields, little-endian; vectors
// are laid out as the shaders' structured and constant buffers place them).

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#define GPU_UINT uint32_t
#define GPU_INT int32_t
#define GPU_FLOAT2(name) float name[2]
#define GPU_FLOAT3(name) float name[3]
#define GPU_FLOAT4(name) float name[4]
#define GPU_INT2(name) int32_t name[2]
#define GPU_ZERO = {}
namespace Tolvo {
#else
#define GPU_UINT uint
#define GPU_INT int
#define GPU_FLOAT2(name) float2 name
#define GPU_FLOAT3(name) float3 name
#define GPU_FLOAT4(name) float4 name
#define GPU_INT2(name) int2 name
#define GPU_ZERO
#endif

// One sampled tile as the shaders see it.
struct RDPTile {
    GPU_UINT fmt GPU_ZERO;
    GPU_UINT siz GPU_ZERO;
    GPU_UINT stride GPU_ZERO;
    GPU_UINT address GPU_ZERO;
    GPU_UINT palette GPU_ZERO;
    GPU_UINT masks GPU_ZERO;
    GPU_UINT maskt GPU_ZERO;
    float shifts GPU_ZERO;
    float shiftt GPU_ZERO;
    float uls GPU_ZERO;
    float ult GPU_ZERO;
    float lrs GPU_ZERO;
    float lrt GPU_ZERO;
    GPU_UINT cms GPU_ZERO;
    GPU_UINT cmt GPU_ZERO;
    // 0: sampled from TMEM; 1 + 3 x S mode + T mode (wrap 0, mirror 1, clamp 2): a hardware sampler.
    GPU_UINT nativeSampler GPU_ZERO;
};

struct RDPParams {
    GPU_FLOAT4(primColor) GPU_ZERO;
    GPU_FLOAT2(primLOD) GPU_ZERO;
    GPU_FLOAT2(primDepth) GPU_ZERO;
    GPU_FLOAT4(envColor) GPU_ZERO;
    GPU_FLOAT4(fogColor) GPU_ZERO;
    GPU_FLOAT4(blendColor) GPU_ZERO;
    GPU_FLOAT3(keyCenter) GPU_ZERO;
    float keyCenterPad GPU_ZERO;
    GPU_FLOAT3(keyScale) GPU_ZERO;
    float keyScalePad GPU_ZERO;
    GPU_INT convertK[6] GPU_ZERO;
    GPU_INT convertKPad[2] GPU_ZERO;
    GPU_FLOAT3(keyWidth) GPU_ZERO;
    float keyWidthPad GPU_ZERO;
};

// A copy of a draw call's shader description.
struct RenderParams {
    GPU_UINT ccL GPU_ZERO;
    GPU_UINT ccH GPU_ZERO;
    GPU_UINT omL GPU_ZERO;
    GPU_UINT omH GPU_ZERO;
    GPU_UINT flags GPU_ZERO;
};

// Where a sampled tile's texels come from, filled when the frame is recorded.
struct GPUTile {
    GPU_FLOAT2(ulScale) GPU_ZERO;
    GPU_FLOAT2(tcScale) GPU_ZERO;
    GPU_INT2(texelShift) GPU_ZERO;
    GPU_INT2(texelMask) GPU_ZERO;
    GPU_FLOAT3(textureDimensions) GPU_ZERO;
    GPU_UINT textureIndex GPU_ZERO;
    GPU_UINT flags GPU_ZERO;
    GPU_UINT drawSlot GPU_ZERO;
    GPU_UINT padding[2] GPU_ZERO;
};

// Per frame of the framebuffer renderer.
struct FrameParams {
    GPU_UINT frameCount GPU_ZERO;
    GPU_UINT viewUbershaders GPU_ZERO;
    float ditherNoiseStrength GPU_ZERO;
    // Not 0: texture LOD measures texel steps per console pixel, not per target pixel.
    GPU_UINT scaleLOD GPU_ZERO;
};

// Per framebuffer pair.
struct FramebufferParams {
    GPU_FLOAT2(resolution) GPU_ZERO;
    GPU_FLOAT2(resolutionScale) GPU_ZERO;
    float horizontalMisalignment GPU_ZERO;
};

// Push constants of every raster draw: the draw's index in the frame's RenderIndices and its
// screen transform.
struct RasterParams {
    GPU_UINT renderIndex GPU_ZERO;
    GPU_UINT padding0 GPU_ZERO;
    GPU_UINT padding1 GPU_ZERO;
    GPU_UINT padding2 GPU_ZERO;
    GPU_FLOAT2(screenScale) GPU_ZERO;
    GPU_FLOAT2(screenOffset) GPU_ZERO;
};

// Per draw call.
struct RenderIndices {
    GPU_UINT instanceIndex GPU_ZERO;
    GPU_UINT faceIndicesStart GPU_ZERO;
    GPU_UINT rdpTileIndex GPU_ZERO;
    GPU_UINT rdpTileCount GPU_ZERO;
    GPU_UINT highlightColor GPU_ZERO;
};

#ifdef __cplusplus
static_assert(sizeof(RDPTile) == 64);
static_assert(sizeof(RDPParams) == 160);
static_assert(offsetof(RDPParams, keyCenter) == 80 && offsetof(RDPParams, convertK) == 112 && offsetof(RDPParams, keyWidth) == 144);
static_assert(sizeof(RenderParams) == 20);
static_assert(sizeof(GPUTile) == 64);
static_assert(offsetof(GPUTile, textureDimensions) == 32 && offsetof(GPUTile, textureIndex) == 44);
static_assert(sizeof(FrameParams) == 16);
static_assert(sizeof(FramebufferParams) == 20);
static_assert(sizeof(RenderIndices) == 20);
static_assert(sizeof(RasterParams) == 32 && offsetof(RasterParams, screenOffset) == 24);
} // namespace Tolvo
#endif

#undef GPU_UINT
#undef GPU_INT
#undef GPU_FLOAT2
#undef GPU_FLOAT3
#undef GPU_FLOAT4
#undef GPU_INT2
#undef GPU_ZERO

#endif
