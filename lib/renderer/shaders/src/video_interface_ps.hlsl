#include "common.hlsli"

// PIXEL_SCALING snaps the coordinate towards texel centres so linear filtering blends only across
// about one screen pixel at each texel edge.
struct VideoInterfaceCB {
    float2 videoResolution;
    float2 textureResolution;
    float gamma;
};
PUSH_CONSTANTS(VideoInterfaceCB);

// 0 for a VI without gamma correction, whose pipelines then skip the pow.
[[vk::constant_id(0)]] const uint viGammaCorrection = 1;

Texture2D<float4> gInput : register(t1, space0);
SamplerState gSampler : register(s2, space0);

float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_TARGET {
    const float2 videoEnd = gConstants.videoResolution / gConstants.textureResolution;
#if PIXEL_SCALING
    const float2 t = uv * gConstants.videoResolution;
    const float2 f = floor(t + 0.5);
    const float2 snapped = clamp(f + (t - f) / fwidth(t), f - 0.5, f + 0.5);
    const float2 c = snapped / gConstants.textureResolution;
#else
    const float2 c = uv * videoEnd;
#endif
    const float2 halfTexel = 0.5 / gConstants.textureResolution;
    float3 color = gInput.SampleLevel(gSampler, clamp(c, halfTexel, videoEnd - halfTexel), 0).rgb;
    if (viGammaCorrection != 0) {
        color = pow(color, gConstants.gamma);
    }
    // Outside the video area the picture is black.
    if (any(c >= videoEnd)) {
        color = 0;
    }
    return float4(color, 1.0);
}
