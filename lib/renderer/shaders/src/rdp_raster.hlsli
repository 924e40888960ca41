// The raster shaders' body: the console's pixel pipeline for one draw state. RasterVS and RasterPS
// take the draw state as a RenderParams record; the specialised entries build it from
// specialisation constants (so every branch on it folds away), the uber entries read it from
// DynamicRenderParams. The code is loop-free and reads the record only through plain arithmetic,
// so the SPIR-V specializer folds it.
//
// Defines: DESCRIPTOR_INDEXING (textures and TMEM images are arrays indexed by texture index,
// else the draw's eight tile textures and one buffer of 4 KiB TMEM blocks), MULTISAMPLED (the
// background depth is multisampled).
#ifndef TOLVO_RDP_RASTER_HLSLI
#define TOLVO_RDP_RASTER_HLSLI
#include "common.hlsli"
#include "../include/tolvo/gpu_records.h"

PUSH_CONSTANTS(RasterParams);

ConstantBuffer<FrameParams> FrParams : register(b1, space0);
StructuredBuffer<RDPParams> instanceRDPParams : register(t2, space0);
StructuredBuffer<RDPTile> RDPTiles : register(t3, space0);
StructuredBuffer<GPUTile> GPUTiles : register(t4, space0);
StructuredBuffer<RenderIndices> instanceRenderIndices : register(t5, space0);
ConstantBuffer<FramebufferParams> FbParams : register(b0, space3);

#ifndef DESCRIPTOR_INDEXING
#define DESCRIPTOR_INDEXING 0
#endif
#ifndef MULTISAMPLED
#define MULTISAMPLED 0
#endif

// ---------------------------------------------------------------------------------------------
// Draw-state fields
// ---------------------------------------------------------------------------------------------

static const uint CycleOne = 0;
static const uint CycleTwo = 1;
static const uint CycleCopy = 2;
static const uint CycleFill = 3;

static const uint FlagRectangle = 0x1;
static const uint FlagSmoothShading = 0x8;
static const uint FlagLinearFilter = 0x10;
static const uint FlagDynamicTiles = 0x80;
static const uint FlagReadsTexel0 = 1u << 17;
static const uint FlagReadsTexel1 = 1u << 18;
static const uint FlagUpscale = 1u << 27;
static const uint FlagTextureLOD = 1u << 28;

uint cycleType(RenderParams rp) {
    return (rp.omH >> 20) & 3;
}

uint bitsOf(uint word, uint low, uint count) {
    return (word >> low) & ((1u << count) - 1);
}

// ---------------------------------------------------------------------------------------------
// Vertex stage
// ---------------------------------------------------------------------------------------------

// The draw's screen transform (gConstants.screenScale, screenOffset) works in normalised device
// units, y up: x and y of -1 are the framebuffer's left and bottom edges. Rectangles arrive as the
// unit square, which the transform carries straight onto the rectangle. Other positions arrive in
// the console's screen pixels (x right, y down, depth 0-1, clip w) over a framebuffer of
// FbParams.resolution; they are mapped to device units first, so that the transform squeezes
// or moves them about the framebuffer's centre. Texture coordinates leave in 1/32 texels
// (rectangles send whole texels); colours are 0-1.
float2 screenPosition(RenderParams rp, float2 position) {
    float2 ndc = position;
    if ((rp.flags & FlagRectangle) == 0) {
        ndc = float2(position.x / FbParams.resolution.x * 2.0 - 1.0, 1.0 - position.y / FbParams.resolution.y * 2.0);
    }
    return ndc * gConstants.screenScale + gConstants.screenOffset;
}

void RasterVS(const RenderParams rp, in float4 iPosition, in float2 iUV, in float4 iColor, out float4 oPosition,
              out float2 oUV, out float4 oSmoothColor, out float4 oFlatColor) {
    const RenderIndices indices = instanceRenderIndices[gConstants.renderIndex];
    const float2 ndc = screenPosition(rp, iPosition.xy);
    float depth = iPosition.z;
    // Depth source select: the primitive's depth for every pixel.
    if ((rp.omL & 0x4) != 0) {
        depth = instanceRDPParams[indices.instanceIndex].primDepth.x;
    }
    const float w = iPosition.w;
    // The target's rows run downwards.
    oPosition = float4(ndc.x * w, -ndc.y * w, depth * w, w);
    oUV = (rp.flags & FlagRectangle) != 0 ? iUV * 32.0 : iUV;
    oSmoothColor = iColor;
    oFlatColor = iColor;
}

// ---------------------------------------------------------------------------------------------
// Texture memory and tile images
// ---------------------------------------------------------------------------------------------

#if DESCRIPTOR_INDEXING
// Indexed by the texture index of a draw's tile, the same for the whole draw; as many as a
// boundless texture set holds.
Texture2D<float4> gTextures[8192] : register(t0, space1);
Texture1D<uint> gTMEM[8192] : register(t0, space2);
SamplerState gLinearWrapWrapSampler : register(s7, space0);
SamplerState gLinearWrapMirrorSampler : register(s8, space0);
SamplerState gLinearWrapClampSampler : register(s9, space0);
SamplerState gLinearMirrorWrapSampler : register(s10, space0);
SamplerState gLinearMirrorMirrorSampler : register(s11, space0);
SamplerState gLinearMirrorClampSampler : register(s12, space0);
SamplerState gLinearClampWrapSampler : register(s13, space0);
SamplerState gLinearClampMirrorSampler : register(s14, space0);
SamplerState gLinearClampClampSampler : register(s15, space0);
SamplerState gNearestWrapWrapSampler : register(s16, space0);
SamplerState gNearestWrapMirrorSampler : register(s17, space0);
SamplerState gNearestWrapClampSampler : register(s18, space0);
SamplerState gNearestMirrorWrapSampler : register(s19, space0);
SamplerState gNearestMirrorMirrorSampler : register(s20, space0);
SamplerState gNearestMirrorClampSampler : register(s21, space0);
SamplerState gNearestClampWrapSampler : register(s22, space0);
SamplerState gNearestClampMirrorSampler : register(s23, space0);
SamplerState gNearestClampClampSampler : register(s24, space0);

uint tmemByte(uint image, uint offset) {
    return gTMEM[image].Load(int2(offset & 4095, 0));
}
#else
// Slot i holds tile i of the draw, sampled with sampler i.
Texture2D<float4> gTileTexture0 : register(t0, space1);
Texture2D<float4> gTileTexture1 : register(t1, space1);
Texture2D<float4> gTileTexture2 : register(t2, space1);
Texture2D<float4> gTileTexture3 : register(t3, space1);
Texture2D<float4> gTileTexture4 : register(t4, space1);
Texture2D<float4> gTileTexture5 : register(t5, space1);
Texture2D<float4> gTileTexture6 : register(t6, space1);
Texture2D<float4> gTileTexture7 : register(t7, space1);
SamplerState gTileSampler0 : register(s8, space1);
SamplerState gTileSampler1 : register(s9, space1);
SamplerState gTileSampler2 : register(s10, space1);
SamplerState gTileSampler3 : register(s11, space1);
SamplerState gTileSampler4 : register(s12, space1);
SamplerState gTileSampler5 : register(s13, space1);
SamplerState gTileSampler6 : register(s14, space1);
SamplerState gTileSampler7 : register(s15, space1);
ByteAddressBuffer gTMEMPool : register(t0, space2);

uint tmemByte(uint image, uint offset) {
    const uint at = image * 4096 + (offset & 4095);
    return (gTMEMPool.Load(at & ~3u) >> ((at & 3) * 8)) & 0xFF;
}
#endif

#include "tmem.hlsli"

#if MULTISAMPLED
Texture2DMS<float> gBackgroundDepth : register(t2, space3);
#else
Texture2D<float> gBackgroundDepth : register(t2, space3);
#endif

// GPUTile flags: the texture is a replacement sampled at its own resolution; the tile's texels
// reach past what its decoded image holds, so they are decoded from TMEM.
static const uint GPUTileReplaced = 0x2;
static const uint GPUTileFromTMEM = 0x8;

// One sampled tile of a draw: slot 0 or 1 of its tiles; convert the draw's YUV coefficients.
struct TileSample {
    RDPTile tile;
    GPUTile gpu;
    uint slot;
    uint cms;
    uint cmt;
    int4 convert;
};

// A texel of the tile's decoded image.
float4 imageTexel(TileSample t, int2 c) {
    const int2 size = int2(max(t.gpu.textureDimensions.xy, 1.0));
    const int3 at = int3(clamp(((c << t.gpu.texelShift) & t.gpu.texelMask), 0, size - 1), 0);
#if DESCRIPTOR_INDEXING
    return gTextures[t.gpu.textureIndex].Load(at);
#else
    switch (t.slot) {
    case 0: return gTileTexture0.Load(at);
    case 1: return gTileTexture1.Load(at);
    case 2: return gTileTexture2.Load(at);
    case 3: return gTileTexture3.Load(at);
    case 4: return gTileTexture4.Load(at);
    case 5: return gTileTexture5.Load(at);
    case 6: return gTileTexture6.Load(at);
    default: return gTileTexture7.Load(at);
    }
#endif
}

// One axis of a texel coordinate as the console addresses it: clamped to the tile's extent when
// its mode has the clamp bit (2), then masked to the period, mirrored on odd periods when its
// mode has the mirror bit (1). period is 1 << mask, 0 without a mask.
int addressAxis(int c, uint mode, uint period, float ul, float lr) {
    if ((mode & 2) != 0) {
        c = clamp(c, 0, max(int(floor((lr - ul) / 4.0)), 0));
    }
    if (period != 0) {
        const uint u = uint(c);
        const uint m = u & (period - 1);
        c = int(((mode & 1) != 0 && (u & period) != 0) ? period - 1 - m : m);
    }
    return c;
}

float4 tileTexel(TileSample t, int2 c, uint tlut) {
    const int2 a = int2(addressAxis(c.x, t.cms, t.tile.masks, t.tile.uls, t.tile.lrs),
                        addressAxis(c.y, t.cmt, t.tile.maskt, t.tile.ult, t.tile.lrt));
    // YUV texels convert with the draw's coefficients, so they never come from a decoded image.
    if ((t.gpu.flags & GPUTileFromTMEM) != 0 || (t.tile.fmt == 1 && t.tile.siz == 2)) {
        TMEMTile m;
        m.fmt = t.tile.fmt;
        m.siz = t.tile.siz;
        m.address = t.tile.address;
        m.stride = t.tile.stride;
        m.tlut = tlut;
        m.palette = t.tile.palette;
        m.convert = t.convert;
        return decodeTMEMTexel(t.gpu.textureIndex, m, uint2(a));
    }
    return imageTexel(t, a);
}

// A replacement image, sampled by the hardware at normalised coordinates with the sampler of the
// tile's address modes (wrap 0, mirror 1, clamp 2 per axis).
float4 replacementSample(TileSample t, float2 st, bool filtered) {
    const float2 uv = st * t.gpu.tcScale / max(t.gpu.textureDimensions.xy, 1.0);
#if DESCRIPTOR_INDEXING
    const uint modeS = (t.cms & 2) != 0 ? 2 : (t.cms & 1);
    const uint modeT = (t.cmt & 2) != 0 ? 2 : (t.cmt & 1);
    const Texture2D<float4> image = gTextures[t.gpu.textureIndex];
    switch (modeS * 3 + modeT + (filtered ? 0 : 9)) {
    case 0: return image.SampleLevel(gLinearWrapWrapSampler, uv, 0);
    case 1: return image.SampleLevel(gLinearWrapMirrorSampler, uv, 0);
    case 2: return image.SampleLevel(gLinearWrapClampSampler, uv, 0);
    case 3: return image.SampleLevel(gLinearMirrorWrapSampler, uv, 0);
    case 4: return image.SampleLevel(gLinearMirrorMirrorSampler, uv, 0);
    case 5: return image.SampleLevel(gLinearMirrorClampSampler, uv, 0);
    case 6: return image.SampleLevel(gLinearClampWrapSampler, uv, 0);
    case 7: return image.SampleLevel(gLinearClampMirrorSampler, uv, 0);
    case 8: return image.SampleLevel(gLinearClampClampSampler, uv, 0);
    case 9: return image.SampleLevel(gNearestWrapWrapSampler, uv, 0);
    case 10: return image.SampleLevel(gNearestWrapMirrorSampler, uv, 0);
    case 11: return image.SampleLevel(gNearestWrapClampSampler, uv, 0);
    case 12: return image.SampleLevel(gNearestMirrorWrapSampler, uv, 0);
    case 13: return image.SampleLevel(gNearestMirrorMirrorSampler, uv, 0);
    case 14: return image.SampleLevel(gNearestMirrorClampSampler, uv, 0);
    case 15: return image.SampleLevel(gNearestClampWrapSampler, uv, 0);
    case 16: return image.SampleLevel(gNearestClampMirrorSampler, uv, 0);
    default: return image.SampleLevel(gNearestClampClampSampler, uv, 0);
    }
#else
    // The renderer binds each tile image with the sampler of its tile.
    switch (t.slot) {
    case 0: return gTileTexture0.SampleLevel(gTileSampler0, uv, 0);
    case 1: return gTileTexture1.SampleLevel(gTileSampler1, uv, 0);
    case 2: return gTileTexture2.SampleLevel(gTileSampler2, uv, 0);
    case 3: return gTileTexture3.SampleLevel(gTileSampler3, uv, 0);
    case 4: return gTileTexture4.SampleLevel(gTileSampler4, uv, 0);
    case 5: return gTileTexture5.SampleLevel(gTileSampler5, uv, 0);
    case 6: return gTileTexture6.SampleLevel(gTileSampler6, uv, 0);
    default: return gTileTexture7.SampleLevel(gTileSampler7, uv, 0);
    }
#endif
}

// The filtered colour of tile slot of a draw (0-7) at texture coordinate uv (1/32 texels). The
// flags hold the address modes of the texel 0 and texel 1 tiles (modesOf 0 or 1) unless the
// draw's tiles differ. Point sampling takes the texel under the coordinate; filtering takes the
// texel under it and its right, lower and diagonal neighbours, weighted by the coordinate's
// fraction: all four (linear) or the three nearest (the console's three-point filter). The
// average mode gives the four texels equal weights when the coordinate lies on the middle of a
// texel in both directions.
float4 sampleTile(RenderParams rp, RenderIndices indices, uint slot, uint modesOf, float2 uv, bool pointSampled) {
    const uint tileIndex = indices.rdpTileIndex + slot;
    TileSample t;
    t.tile = RDPTiles[tileIndex];
    t.gpu = GPUTiles[tileIndex];
    t.slot = slot;
    const RDPParams params = instanceRDPParams[indices.instanceIndex];
    t.convert = int4(params.convertK[0], params.convertK[1], params.convertK[2], params.convertK[3]);
    if ((rp.flags & FlagDynamicTiles) != 0) {
        t.cms = t.tile.cms;
        t.cmt = t.tile.cmt;
    } else {
        t.cms = bitsOf(rp.flags, 9 + 4 * modesOf, 2);
        t.cmt = bitsOf(rp.flags, 11 + 4 * modesOf, 2);
    }
    const float2 st = uv / 32.0 * float2(t.tile.shifts, t.tile.shiftt) - float2(t.tile.uls, t.tile.ult) / 4.0;
    if ((t.gpu.flags & GPUTileReplaced) != 0) {
        return replacementSample(t, st, !pointSampled);
    }
    const uint tlut = rp.omH & 0xC000;
    if (pointSampled) {
        return tileTexel(t, int2(floor(st)), tlut);
    }
    const float2 base = floor(st);
    const float2 f = st - base;
    const int2 i = int2(base);
    const float4 t00 = tileTexel(t, i, tlut);
    const float4 t10 = tileTexel(t, i + int2(1, 0), tlut);
    const float4 t01 = tileTexel(t, i + int2(0, 1), tlut);
    const float4 t11 = tileTexel(t, i + int2(1, 1), tlut);
    if (bitsOf(rp.omH, 12, 2) == 3 && all(abs(f - 0.5) < 1.0 / 64.0)) {
        return (t00 + t10 + t01 + t11) * 0.25;
    }
    if ((rp.flags & FlagLinearFilter) != 0) {
        return lerp(lerp(t00, t10, f.x), lerp(t01, t11, f.x), f.y);
    }
    if (f.x + f.y <= 1.0) {
        return t00 + f.x * (t10 - t00) + f.y * (t01 - t00);
    }
    return t11 + (1.0 - f.x) * (t01 - t11) + (1.0 - f.y) * (t10 - t11);
}

// ---------------------------------------------------------------------------------------------
// Colour combiner: (A - B) * C + D per cycle, colour and alpha
// ---------------------------------------------------------------------------------------------

struct CombinerInputs {
    float4 combined;
    float4 texel0;
    float4 texel1;
    float4 prim;
    float4 shade;
    float4 env;
    float3 keyCenter;
    float3 keyScale;
    float noise;
    float lodFraction;
    float primLodFraction;
    float k4;
    float k5;
};

// The shared sources 0-5: combined, texel 0, texel 1, primitive, shade, environment.
float4 sharedSource(uint s, CombinerInputs c) {
    switch (s) {
    case 0: return c.combined;
    case 1: return c.texel0;
    case 2: return c.texel1;
    case 3: return c.prim;
    case 4: return c.shade;
    default: return c.env;
    }
}

float3 colorA(uint s, CombinerInputs c) {
    switch (s) {
    case 6: return 1.0;
    case 7: return c.noise;
    default: return s < 6 ? sharedSource(s, c).rgb : 0.0;
    }
}

float3 colorB(uint s, CombinerInputs c) {
    switch (s) {
    case 6: return c.keyCenter;
    case 7: return c.k4;
    default: return s < 6 ? sharedSource(s, c).rgb : 0.0;
    }
}

float3 colorC(uint s, CombinerInputs c) {
    switch (s) {
    case 6: return c.keyScale;
    case 7: return c.combined.a;
    case 8: return c.texel0.a;
    case 9: return c.texel1.a;
    case 10: return c.prim.a;
    case 11: return c.shade.a;
    case 12: return c.env.a;
    case 13: return c.lodFraction;
    case 14: return c.primLodFraction;
    case 15: return c.k5;
    default: return s < 6 ? sharedSource(s, c).rgb : 0.0;
    }
}

float3 colorD(uint s, CombinerInputs c) {
    switch (s) {
    case 6: return 1.0;
    case 7: return 0.0;
    default: return sharedSource(s, c).rgb;
    }
}

// Alpha A, B and D: the shared sources' alpha, 6 the constant 1, 7 the constant 0.
float alphaABD(uint s, CombinerInputs c) {
    switch (s) {
    case 6: return 1.0;
    case 7: return 0.0;
    default: return sharedSource(s, c).a;
    }
}

// Alpha C: 0 the LOD fraction, 6 the primitive LOD fraction, 7 the constant 0.
float alphaC(uint s, CombinerInputs c) {
    switch (s) {
    case 0: return c.lodFraction;
    case 6: return c.primLodFraction;
    case 7: return 0.0;
    default: return sharedSource(s, c).a;
    }
}

// One combiner cycle (0 or 1) from the combine command's words (ccL the first, ccH the second).
float4 combineCycle(RenderParams rp, uint cycle, CombinerInputs c) {
    const uint w0 = rp.ccL, w1 = rp.ccH;
    uint a, b, cc, d, aa, ab, ac, ad;
    if (cycle == 0) {
        a = bitsOf(w0, 20, 4); b = bitsOf(w1, 28, 4); cc = bitsOf(w0, 15, 5); d = bitsOf(w1, 15, 3);
        aa = bitsOf(w0, 12, 3); ab = bitsOf(w1, 12, 3); ac = bitsOf(w0, 9, 3); ad = bitsOf(w1, 9, 3);
    } else {
        a = bitsOf(w0, 5, 4); b = bitsOf(w1, 24, 4); cc = bitsOf(w0, 0, 5); d = bitsOf(w1, 6, 3);
        aa = bitsOf(w1, 21, 3); ab = bitsOf(w1, 3, 3); ac = bitsOf(w1, 18, 3); ad = bitsOf(w1, 0, 3);
    }
    const float3 rgb = (colorA(a, c) - colorB(b, c)) * colorC(cc, c) + colorD(d, c);
    const float alpha = (alphaABD(aa, c) - alphaABD(ab, c)) * alphaC(ac, c) + alphaABD(ad, c);
    return saturate(float4(rgb, alpha));
}

// One cycle mode runs the second cycle's fields alone, both texel inputs reading texel 0. Two
// cycle mode runs the first cycle, then the second with its result as the combined input; there
// texel 0 and texel 1 read the other tile's colour. Returns the inputs of the last cycle.
CombinerInputs lastCycleInputs(RenderParams rp, CombinerInputs c) {
    if (cycleType(rp) == CycleTwo) {
        c.combined = combineCycle(rp, 0, c);
        const float4 texel0 = c.texel0;
        c.texel0 = c.texel1;
        c.texel1 = texel0;
        return c;
    }
    c.texel1 = c.texel0;
    return c;
}

float4 combine(RenderParams rp, CombinerInputs c) {
    return combineCycle(rp, 1, lastCycleInputs(rp, c));
}

// Chroma key (other-mode high bit 8): each colour channel's key is its width (4.8 fixed point)
// less the magnitude of the last cycle's (A - B) * C, where the combine takes the key centre as B
// and the key scale as C: clamp(width - |(A - B) * C|, 0, 1). The smallest of the three channels'
// keys is the key alpha, which stands in for the combined alpha from there on (alpha compare,
// coverage times alpha, the blender): 1 for a colour inside every channel's width, 0 for one
// outside any. Which of them show is up to the blender; the key drops nothing itself.
float chromaKeyAlpha(RenderParams rp, CombinerInputs last, float3 width) {
    const float3 a = colorA(bitsOf(rp.ccL, 5, 4), last);
    const float3 b = colorB(bitsOf(rp.ccH, 24, 4), last);
    const float3 c = colorC(bitsOf(rp.ccL, 0, 5), last);
    const float3 key = saturate(width - abs((a - b) * c));
    return min(key.r, min(key.g, key.b));
}

// ---------------------------------------------------------------------------------------------
// Blender: P * A + M * B per cycle, memory as a separate weight
// ---------------------------------------------------------------------------------------------

// A blender value: colour + memory colour * weight.
struct BlendTerm {
    float3 color;
    float memory;
};

BlendTerm blendTerm(float3 color, float memory) {
    BlendTerm t;
    t.color = color;
    t.memory = memory;
    return t;
}

// P and M: 0 the cycle's input, 1 the memory colour, 2 the blend colour, 3 the fog colour.
BlendTerm blendColorInput(uint s, BlendTerm input, RDPParams params) {
    switch (s) {
    case 0: return input;
    case 1: return blendTerm(0.0, 1.0);
    case 2: return blendTerm(params.blendColor.rgb, 0.0);
    default: return blendTerm(params.fogColor.rgb, 0.0);
    }
}

// A: 0 the pixel's alpha, 1 the fog alpha, 2 the shade alpha, 3 the constant 0.
float blendA(uint s, float pixelAlpha, float shadeAlpha, RDPParams params) {
    switch (s) {
    case 0: return pixelAlpha;
    case 1: return params.fogColor.a;
    case 2: return shadeAlpha;
    default: return 0.0;
    }
}

// B: 0 one minus A, 1 the memory alpha (full coverage: 1), 2 the constant 1, 3 the constant 0.
float blendB(uint s, float a) {
    switch (s) {
    case 0: return 1.0 - a;
    case 1: return 1.0;
    case 2: return 1.0;
    default: return 0.0;
    }
}

// Cycle 0 selectors sit at P 30, A 26, M 22, B 18; cycle 1 two bits lower. Without the blend
// equation a cycle passes P through.
BlendTerm blendCycle(RenderParams rp, uint cycle, bool equation, BlendTerm input, float pixelAlpha, float shadeAlpha,
                     RDPParams params) {
    const uint shift = cycle == 0 ? 0 : 2;
    const BlendTerm p = blendColorInput(bitsOf(rp.omL, 30 - shift, 2), input, params);
    if (!equation) {
        return p;
    }
    const BlendTerm m = blendColorInput(bitsOf(rp.omL, 22 - shift, 2), input, params);
    const float a = blendA(bitsOf(rp.omL, 26 - shift, 2), pixelAlpha, shadeAlpha, params);
    const float b = blendB(bitsOf(rp.omL, 18 - shift, 2), a);
    // precise: the specialised and the uber shader must round alike, whatever the driver folds.
    precise const float3 color = p.color * a + m.color * b;
    precise const float memory = p.memory * a + m.memory * b;
    return blendTerm(color, memory);
}

// The blender of a draw. One cycle mode blends with the first cycle's fields, by the equation
// with FORCE_BL only; two cycle mode always blends its first cycle, and its second by the
// equation with FORCE_BL only.
BlendTerm blend(RenderParams rp, float3 color, float pixelAlpha, float shadeAlpha, RDPParams params) {
    const bool forceBlend = (rp.omL & 0x4000) != 0;
    BlendTerm result = blendTerm(color, 0.0);
    if (cycleType(rp) == CycleTwo) {
        result = blendCycle(rp, 0, true, result, pixelAlpha, shadeAlpha, params);
        return blendCycle(rp, 1, forceBlend, result, pixelAlpha, shadeAlpha, params);
    }
    return blendCycle(rp, 0, forceBlend, result, pixelAlpha, shadeAlpha, params);
}

// ---------------------------------------------------------------------------------------------
// Pixel stage
// ---------------------------------------------------------------------------------------------

// A well-mixed 32-bit hash (no loops, so it specialises).
uint mixHash(uint x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Noise of a pixel in a frame, 0 to 1.
float pixelNoise(uint2 p, uint salt) {
    return float(mixHash(p.x ^ mixHash(p.y ^ mixHash(FrParams.frameCount ^ salt))) & 0xFFFF) / 65536.0;
}

// The console pixel under target pixel p: a console pixel is resolutionScale.y target pixels
// high and as many wide, on a grid that starts horizontalMisalignment pixels left of the
// target's edge (where a widened image's rectangles snap to), so that every target pixel of one
// console pixel takes the same dither value.
uint2 consolePixel(uint2 p) {
    const float size = max(round(FbParams.resolutionScale.y), 1.0);
    return uint2(floor((float2(p) + float2(FbParams.horizontalMisalignment, 0.0)) / size));
}

// Alpha dither values 0-7 for the threshold of the dithered alpha compare, by console pixel: the
// pattern, its inverse, or noise.
float alphaDither(RenderParams rp, uint2 p) {
    const uint cell = (p.y & 3) * 4 + (p.x & 3);
    switch (bitsOf(rp.omH, 4, 2)) {
    case 0: return float(DitherPatternMagicSquare[cell]) / 8.0;
    case 1: return float(7 - DitherPatternMagicSquare[cell]) / 8.0;
    case 2: return pixelNoise(p, 0xA1);
    default: return 0.0;
    }
}

// Rectangles take texel (S + (x - xh) dsdx, T + (y - yh) dtdy) at the upper-left corner of their
// console pixel (of the target pixel when the draw is upscaled), so that every target pixel of
// a console pixel samples the same texel. Rectangles lie half a target pixel right of and below
// their edges, so a target pixel's centre already interpolates its upper-left corner's
// coordinate. The console's coordinates step in 1/1024 texels; a bias of half a step keeps the
// texel where the interpolation lands a hair low.
float2 rectangleUV(RenderParams rp, float4 position, float2 uv) {
    const float2 pixel = floor(position.xy);
    float2 corner = pixel;
    if ((rp.flags & FlagUpscale) == 0) {
        const float size = max(round(FbParams.resolutionScale.y), 1.0);
        corner = float2(consolePixel(uint2(position.xy))) * size - float2(FbParams.horizontalMisalignment, 0.0);
    }
    const float2 d = corner - pixel;
    return uv + ddx(uv) * d.x + ddy(uv) * d.y + 1.0 / 64.0;
}

float backgroundDepth(float4 position) {
#if MULTISAMPLED
    return gBackgroundDepth.Load(int2(position.xy), 0);
#else
    return gBackgroundDepth.Load(int3(int2(position.xy), 0));
#endif
}

// How far a decal's depth may lie from the depth below it and still be drawn.
static const float DecalDepthTolerance = 1.0 / 1024.0;

// A fully covered pixel's coverage in the colour image's alpha: 7 in its three bits, 0xE0 in a
// byte; the coverage bit of a 16-bit image is its highest.
static const float FullCoverage = 224.0 / 255.0;

// The levels (tiles) texel 0 and texel 1 take and the LOD fraction between them.
struct TextureLOD {
    uint level;
    uint nextLevel;
    float fraction;
};

// Texture LOD: the larger texel step per pixel picks the level (tile) of texel 0, texel 1 is
// the next level's; the fraction is how far the step lies past its level's size. Below one
// texel a pixel (magnified) the detail mode (other-mode high bits 17-18) decides: clamp holds
// level 0 with fraction 0; sharpen lerps level 0 towards level 1 by step - 1, a negative
// fraction that pushes the pixel away from the coarser level; detail takes the draw's first
// tile as a detail texture, its levels from the second tile on, and there lerps level 0
// towards the detail texture by 1 - step, so the detail shows more the closer one looks.
// The step never falls below the primitive's minimum level (below one texel a pixel), which
// bounds how far sharpen and detail go when magnified.
TextureLOD textureLOD(const RenderParams rp, const RenderIndices indices, const RDPParams params, float2 vertexUV) {
    TextureLOD lod;
    lod.level = 0;
    lod.nextLevel = indices.rdpTileCount > 1 ? 1 : 0;
    lod.fraction = 0.0;
    if ((rp.flags & FlagTextureLOD) == 0) {
        return lod;
    }
    // "Scale LOD" measures the steps per console pixel, so that upscaled frames keep the
    // console's levels.
    const float2 perPixel = FrParams.scaleLOD != 0 ? FbParams.resolutionScale : 1.0;
    const float2 dx = abs(ddx(vertexUV / 32.0)) * perPixel.x;
    const float2 dy = abs(ddy(vertexUV / 32.0)) * perPixel.y;
    const float step = max(max(max(dx.x, dx.y), max(dy.x, dy.y)), params.primLOD.y);
    const uint lastLevel = max(indices.rdpTileCount, 1) - 1;
    const uint detailMode = bitsOf(rp.omH, 17, 2);
    const uint firstLevel = detailMode >= 2 ? min(1u, lastLevel) : 0;
    if (step >= 1.0) {
        lod.level = min(firstLevel + uint(floor(log2(step))), lastLevel);
        lod.fraction = saturate(step / exp2(float(lod.level - firstLevel)) - 1.0);
        lod.nextLevel = min(lod.level + 1, lastLevel);
    } else if (detailMode >= 2) {
        lod.level = firstLevel;
        lod.nextLevel = 0;
        lod.fraction = 1.0 - step;
    } else {
        lod.nextLevel = min(1u, lastLevel);
        if (detailMode == 1) {
            lod.fraction = step - 1.0;
        }
    }
    return lod;
}

// Alpha compare against the blend colour's alpha, or against a dither value. A pixel at exactly
// the threshold is dropped (drawn only above it): a threshold of 0 then removes just the
// transparent texels of 1-bit alpha textures, and a dither value of 0 alpha 0.
bool passesAlphaCompare(const RenderParams rp, float alpha, float blendAlpha, uint2 pixel) {
    const uint alphaCompare = rp.omL & 0x3;
    if (alphaCompare == 1) {
        return !(alpha <= blendAlpha);
    }
    if (alphaCompare == 3) {
        return !(alpha <= alphaDither(rp, consolePixel(pixel)));
    }
    return true;
}

// Decal depth: drawn only on the depth already there.
bool passesDecalDepth(const RenderParams rp, float4 vertexPosition) {
    if ((rp.omL & 0x10) == 0 || bitsOf(rp.omL, 10, 2) != 3) {
        return true;
    }
    return !(abs(vertexPosition.z - backgroundDepth(vertexPosition)) > DecalDepthTolerance);
}

// The colour of one pixel: resultColor.rgb is the blender's sum without its memory term and
// resultColor.a the coverage stored, resultAlpha.a the weight of the memory colour that the
// fixed-function blend adds. Returns false when the pixel is not drawn. isUbershader marks pixels
// of the uber shader, tinted while FrParams.viewUbershaders is on.
bool RasterPS(const RenderParams rp, float4 vertexPosition, float2 vertexUV, float4 vertexSmoothColor,
              float4 vertexFlatColor, bool isUbershader, out float4 resultColor, out float4 resultAlpha) {
    const RenderIndices indices = instanceRenderIndices[gConstants.renderIndex];
    const RDPParams params = instanceRDPParams[indices.instanceIndex];
    const uint2 pixel = uint2(vertexPosition.xy);
    const float4 shade = (rp.flags & FlagSmoothShading) != 0 ? vertexSmoothColor : vertexFlatColor;
    const uint cycle = cycleType(rp);
    const float2 uv = (rp.flags & FlagRectangle) != 0 ? rectangleUV(rp, vertexPosition, vertexUV) : vertexUV;
    resultColor = 0;
    resultAlpha = 0;

    const TextureLOD lod = textureLOD(rp, indices, params, vertexUV);

    if (cycle == CycleFill) {
        resultColor = shade;
    } else if (cycle == CycleCopy) {
        const float4 texel = sampleTile(rp, indices, 0, 0, uv, true);
        // The alpha compare drops texels without alpha.
        if ((rp.omL & 0x1) != 0) {
            if (texel.a <= 0.0) {
                return false;
            }
        }
        resultColor = texel;
    } else {
        const bool pointSampled = bitsOf(rp.omH, 12, 2) == 0;
        CombinerInputs c;
        c.combined = 0;
        c.texel0 = 0;
        c.texel1 = 0;
        if ((rp.flags & FlagReadsTexel0) != 0) {
            c.texel0 = sampleTile(rp, indices, lod.level, 0, uv, pointSampled);
        }
        if ((rp.flags & FlagReadsTexel1) != 0) {
            c.texel1 = sampleTile(rp, indices, lod.nextLevel, 1, uv, pointSampled);
        }
        c.prim = params.primColor;
        c.shade = shade;
        c.env = params.envColor;
        c.keyCenter = params.keyCenter;
        c.keyScale = params.keyScale;
        c.noise = pixelNoise(pixel, 0x5E);
        c.lodFraction = lod.fraction;
        c.primLodFraction = params.primLOD.x;
        c.k4 = float(params.convertK[4]) / 255.0;
        c.k5 = float(params.convertK[5]) / 255.0;
        float4 combined = combine(rp, c);
        if ((rp.omH & 0x100) != 0) {
            combined.a = chromaKeyAlpha(rp, lastCycleInputs(rp, c), params.keyWidth);
        }

        // Coverage select: the pixel's alpha is its coverage (full here), times alpha with cvg_x_alpha.
        float pixelAlpha = combined.a;
        if ((rp.omL & 0x2000) != 0) {
            pixelAlpha = (rp.omL & 0x1000) != 0 ? combined.a : 1.0;
        }

        if (!passesAlphaCompare(rp, combined.a, params.blendColor.a, pixel) || !passesDecalDepth(rp, vertexPosition)) {
            return false;
        }

        const BlendTerm blended = blend(rp, combined.rgb, pixelAlpha, shade.a, params);
        // Memory counted more than once (weights above 1) is clamped to once. Coverage
        // destinations wrap and save (bit 8) keep memory's coverage at full coverage: their
        // pipelines add the stored alpha to memory's.
        resultColor = float4(blended.color, (rp.omL & 0x100) != 0 ? 0.0 : FullCoverage);
        resultAlpha = saturate(blended.memory);
    }

    if (indices.highlightColor != 0) {
        const uint h = indices.highlightColor;
        resultColor = float4((h >> 24) & 0xFF, (h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF) / 255.0;
        resultAlpha = 0;
    }
    if (isUbershader) {
        if (FrParams.viewUbershaders != 0) {
            resultColor.rgb = lerp(resultColor.rgb, float3(1.0, 0.0, 1.0), 0.5);
        }
    }
    return true;
}

#endif
