#include "common.hlsli"

// SAMPLES: 0 for a single-sampled input, else the sample count (each sample copies its own).
// The target has the input's size, so the pixel's texel is TEXCOORD0 scaled by that size.
#if SAMPLES
Texture2DMS<float, SAMPLES> gInput : register(t1, space0);
float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0, uint sampleIndex : SV_SampleIndex) : SV_TARGET {
    uint width, height, samples;
    gInput.GetDimensions(width, height, samples);
    const float depth = gInput.Load(int2(uv * float2(width, height)), sampleIndex);
#else
Texture2D<float> gInput : register(t1, space0);
float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_TARGET {
    uint width, height;
    gInput.GetDimensions(width, height);
    const float depth = gInput.Load(int3(uv * float2(width, height), 0));
#endif
    return decodeRGBA16(encodeCompressedDepth(depth));
}
