#include "common.hlsli"

struct BicubicCB {
    uint2 InputResolution;
    uint2 OutputResolution;
};
PUSH_CONSTANTS(BicubicCB);

Texture2D<float4> gInput : register(t1, space0);
RWTexture2D<float4> gOutput : register(u2, space0);
SamplerState gSampler : register(s3, space0);

[numthreads(8, 8, 1)]
void CSMain(uint2 p : SV_DispatchThreadID) {
    if (any(p >= gConstants.OutputResolution)) {
        return;
    }
    const float2 resolution = float2(gConstants.InputResolution);
    const float2 c0 = float2(p) - 0.5 + 0.38636364;
    const float2 c1 = float2(p) + 1.5 - 0.25;
    const float4 s00 = gInput.SampleLevel(gSampler, float2(c0.x, c0.y) / resolution, 0);
    const float4 s10 = gInput.SampleLevel(gSampler, float2(c1.x, c0.y) / resolution, 0);
    const float4 s01 = gInput.SampleLevel(gSampler, float2(c0.x, c1.y) / resolution, 0);
    const float4 s11 = gInput.SampleLevel(gSampler, float2(c1.x, c1.y) / resolution, 0);
    const float w = 0.91666667;
    gOutput[p] = w * w * s00 + w * (1.0 - w) * (s10 + s01) + (1.0 - w) * (1.0 - w) * s11;
}
