// Dither noise laid over a finished draw by the uber shader's post-blend passes: 0 to 7 steps of
// 8-bit colour per pixel and frame, scaled by the frame's noise strength, which the pipeline adds
// to the target or takes from it (alpha is left alone). NOISE_SEED gives each pass its own noise,
// so an added and a taken pass average out.
#include "common.hlsli"
#include "../include/tolvo/gpu_records.h"

ConstantBuffer<FrameParams> FrParams : register(b1, space0);

float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD, float4 smoothColor : COLOR0,
              nointerpolation float4 flatColor : COLOR1) : SV_TARGET {
    // Never taken (the switch holds 8 bits): it keeps the uber vertex shader's outputs in this
    // stage's interface, which unread inputs would leave.
    if (FrParams.viewUbershaders == 0xFFFFFFFFu) return float4(uv, smoothColor.r, flatColor.r);
    const uint2 p = uint2(position.xy);
    const uint noise = ditherValue(2, p, FrParams.frameCount * 3 + NOISE_SEED, p.y * 8192 + p.x);
    return float4((float(noise) / 255.0 * FrParams.ditherNoiseStrength).xxx, 0);
}
