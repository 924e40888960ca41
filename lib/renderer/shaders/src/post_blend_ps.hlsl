// Post-blend dither noise, drawn over a draw again with additive or subtractive blending: up to
// 7 levels of noise per channel, scaled by the frame's strength. NOISE_SEED tells the passes'
// noise apart (add, subtract, subtract alone).
#include "common.hlsli"
#include "../include/tolvo/gpu_records.h"

PUSH_CONSTANTS(RasterParams);
ConstantBuffer<FrameParams> FrParams : register(b1, space0);

// The pass runs behind the uber vertex shader, whose outputs it all takes: an input left unread
// would leave the interface. They vary the noise between draws over the same pixels.
float4 PSMain(in float4 position : SV_POSITION, in float2 uv : TEXCOORD, in float4 smoothColor : COLOR0,
              nointerpolation in float4 flatColor : COLOR1) : SV_TARGET0 {
    const uint2 p = uint2(position.xy);
    const uint surface = asuint(uv.x) ^ asuint(uv.y) ^ asuint(smoothColor.r) ^ asuint(flatColor.g);
    const uint noise = tea16(p.x | (p.y << 16), FrParams.frameCount * 3 + NOISE_SEED + surface) & 7;
    return float4((float(noise) / 255.0 * FrParams.ditherNoiseStrength).xxx, 0.0);
}
