// An uber vertex shader in the interface of the real one: the draw's render parameters come from
// DynamicRenderParams at run time.
#include "../../../../lib/renderer/shaders/include/tolvo/gpu_records.h"

[[vk::push_constant]] ConstantBuffer<RasterParams> gConstants;
StructuredBuffer<RenderIndices> instanceRenderIndices : register(t5, space0);
StructuredBuffer<RenderParams> DynamicRenderParams : register(t6, space0);

void VSMain(in float4 iPosition : POSITION, in float2 iUV : TEXCOORD, in float4 iColor : COLOR,
            out float4 oPosition : SV_POSITION, out float2 oUV : TEXCOORD, out float4 oSmoothColor : COLOR0,
            out float4 oFlatColor : COLOR1) {
    const RenderParams rp = DynamicRenderParams[instanceRenderIndices[gConstants.renderIndex].instanceIndex];
    oPosition = float4(iPosition.xy * gConstants.screenScale + gConstants.screenOffset, iPosition.zw);
    oUV = iUV;
    oSmoothColor = iColor;
    oFlatColor = (rp.flags & 0x8) != 0 ? iColor : float4(float(rp.omL & 0xFF) / 255.0, 0, 0, 1);
}
