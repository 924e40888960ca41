#include "raytracing_params.hlsli"

ConstantBuffer<RaytracingParams> RtParams : register(b0, space0);
Texture2D<float4> gInput : register(t1, space0);
Texture2D<float4> gFlow : register(t2, space0);
Texture2D<float4> gLumaAvg : register(t3, space0);
SamplerState gSampler : register(s4, space0);

float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_TARGET {
    const float2 flow = gFlow.SampleLevel(gSampler, uv, 0).xy / RtParams.resolution.xy;
    float3 color;
    if (RtParams.motionBlurStrength > 0 && RtParams.motionBlurSamples > 0 && length(flow) > 0.000001) {
        color = 0;
        const float strength = RtParams.motionBlurStrength;
        for (uint i = 0; i < RtParams.motionBlurSamples; i++) {
            const float2 at = saturate(uv - flow * strength * 0.5 + flow * float(i) * strength / RtParams.motionBlurSamples);
            color += gInput.SampleLevel(gSampler, at, 0).rgb;
        }
        color /= RtParams.motionBlurSamples;
    } else {
        color = gInput.SampleLevel(gSampler, uv, 0).rgb;
    }
    float3 rgb = max(color, 0) * RtParams.tonemapExposure / gLumaAvg.Load(int3(0, 0, 0)).r;
    rgb = (rgb - RtParams.tonemapBlack) / (RtParams.tonemapWhite - RtParams.tonemapBlack);
    return saturate(float4(rgb, 1.0));
}
