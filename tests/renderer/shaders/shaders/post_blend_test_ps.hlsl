// A post-blend pass in the interface of the real ones: one colour from the frame's noise strength.
#include "../../../../lib/renderer/shaders/include/tolvo/gpu_records.h"

ConstantBuffer<FrameParams> FrParams : register(b1, space0);

// The uber vertex shader's outputs are all read: unread inputs would leave the interface.
float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD, float4 smoothColor : COLOR0,
              nointerpolation float4 flatColor : COLOR1) : SV_TARGET {
    return float4(FrParams.ditherNoiseStrength * float3(uv.x, smoothColor.r, flatColor.r), 0);
}
