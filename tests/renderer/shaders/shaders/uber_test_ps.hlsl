// An uber pixel shader in the interface of the real one: the combiner words of the draw, read at
// run time, pick the colour.
#include "../../../../lib/renderer/shaders/include/tolvo/gpu_records.h"

StructuredBuffer<RenderIndices> instanceRenderIndices : register(t5, space0);
StructuredBuffer<RenderParams> DynamicRenderParams : register(t6, space0);

float4 PSMain(in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD,
              in float4 vertexSmoothColor : COLOR0, nointerpolation in float4 vertexFlatColor : COLOR1) : SV_TARGET0 {
    const RenderParams rp = DynamicRenderParams[instanceRenderIndices[0].instanceIndex];
    float4 color = vertexSmoothColor;
    switch (rp.ccL & 3) {
    case 1: color = vertexFlatColor; break;
    case 2: color = float4(vertexUV, 0, 1); break;
    default: break;
    }
    return color;
}
