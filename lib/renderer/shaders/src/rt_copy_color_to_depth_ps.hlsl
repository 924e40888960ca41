#include "common.hlsli"

// SAMPLES: 0 for a single-sampled input, else the sample count (each sample copies its own).
// The target has the input's size, so the pixel's texel is TEXCOORD0 scaled by that size.
struct RenderTargetCopyCB {
    uint usesHDR;
};
PUSH_CONSTANTS(RenderTargetCopyCB);

#if SAMPLES
Texture2DMS<float4, SAMPLES> gInput : register(t1, space0);
float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0, uint sampleIndex : SV_SampleIndex,
              out float depth : SV_Depth) : SV_TARGET {
    uint width, height, samples;
    gInput.GetDimensions(width, height, samples);
    const float4 c = gInput.Load(int2(uv * float2(width, height)), sampleIndex);
#else
Texture2D<float4> gInput : register(t1, space0);
float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0, out float depth : SV_Depth) : SV_TARGET {
    uint width, height;
    gInput.GetDimensions(width, height);
    const float4 c = gInput.Load(int3(uv * float2(width, height), 0));
#endif
    depth = decodeCompressedDepth(encodeRGBA16(c, NoDither, gConstants.usesHDR));
    return c;
}
