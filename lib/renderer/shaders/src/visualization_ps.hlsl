#include "common.hlsli"
#include "raytracing_params.hlsli"

// Shows one of the raster targets by visualizationMode. One module per raster layout kind
// (DESCRIPTOR_INDEXING 1 or 0, the form of sets 1 and 2); the program reads only set 0, which
// both kinds share.
ConstantBuffer<RaytracingParams> RtParams : register(b25, space0);
RWTexture2D<float4> gShadingPosition : register(u46, space0);
RWTexture2D<float4> gShadingNormal : register(u47, space0);
RWTexture2D<float4> gShadingSpecular : register(u48, space0);
RWTexture2D<float4> gDiffuse : register(u49, space0);
RWTexture2D<int> gInstanceId : register(u50, space0);
RWTexture2D<float4> gDirectLightAccum : register(u51, space0);
RWTexture2D<float4> gIndirectLightAccum : register(u52, space0);
RWTexture2D<float4> gReflection : register(u53, space0);
RWTexture2D<float4> gRefraction : register(u54, space0);
RWTexture2D<float4> gTransparent : register(u55, space0);
RWTexture2D<float2> gFlow : register(u56, space0);
RWTexture2D<float> gReactiveMask : register(u57, space0);
RWTexture2D<float> gLockMask : register(u58, space0);
RWTexture2D<float> gDepth : register(u60, space0);
RWTexture2D<float4> gFilteredDirectLight : register(u65, space0);
RWTexture2D<float4> gFilteredIndirectLight : register(u66, space0);

static const float3 InverseGamma = 0.45454547;

float nextLCG(inout uint state) {
    state = 1664525u * state + 1013904223u;
    return float(state & 0xFFFFFF) / 16777216.0;
}

float4 instanceColor(int id) {
    if (id < 0) {
        return 0;
    }
    uint state = tea16(uint(id), 0);
    const float r = nextLCG(state);
    const float g = nextLCG(state);
    const float b = nextLCG(state);
    return float4(r, g, b, 1);
}

float4 motionVectors(float2 p) {
    const float2 c = floor(p / 32.0) * 32.0 + 16.0;
    const float2 e = c + gFlow[uint2(c)].xy;
    const float2 segment = e - c;
    const float lengthSquared = dot(segment, segment);
    const float t = lengthSquared > 0 ? saturate(dot(p - c, segment) / lengthSquared) : 0;
    return distance(p, c + t * segment) < 1.0 ? 1 : 0;
}

float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_TARGET {
    const float2 p = uv * RtParams.resolution.xy;
    const uint2 texel = uint2(p);
    switch (RtParams.visualizationMode) {
    case 1: return float4(gShadingPosition[texel].rgb, 1);
    case 2: return float4((gShadingNormal[texel].rgb + 1) * 0.5, 1);
    case 3: return float4(gShadingSpecular[texel].rgb, 1);
    case 4: return float4(pow(gDiffuse[texel].rgb, InverseGamma), 1);
    case 5: return instanceColor(gInstanceId[texel]);
    case 6: return float4(pow(gDirectLightAccum[texel].rgb, InverseGamma), 1);
    case 7: return float4(pow(gFilteredDirectLight[texel].rgb, InverseGamma), 1);
    case 8: return float4(pow(gIndirectLightAccum[texel].rgb, InverseGamma), 1);
    case 9: return float4(pow(gFilteredIndirectLight[texel].rgb, InverseGamma), 1);
    case 10: return float4(gReflection[texel].rgb, 1);
    case 11: return float4(gRefraction[texel].rgb, 1);
    case 12: return float4(gTransparent[texel].rgb, 1);
    case 13: return motionVectors(p);
    case 14: return float4(gReactiveMask[texel].xxx, 1);
    case 15: return float4(gLockMask[texel].xxx, 1);
    case 16: return float4(gDepth[texel].xxx, 1);
    default: return float4(0.5, 0.5, 0.5, 1);
    }
}
