// Vertex entry of the raster shaders. UBER: the draw state is read per draw from
// DynamicRenderParams; otherwise it comes from specialisation constants 0, 1 and 4, copied into a
// local record before any use so that nothing is computed on the constants themselves.
// FLAT_COLOR: the flat colour is an output of its own (location 2).
#include "rdp_raster.hlsli"

#if UBER
StructuredBuffer<RenderParams> DynamicRenderParams : register(t6, space0);
#else
[[vk::constant_id(0)]] const uint rpOtherModeL = 0;
[[vk::constant_id(1)]] const uint rpOtherModeH = 0;
[[vk::constant_id(4)]] const uint rpFlagsValue = 0;
#endif

void VSMain(in float4 iPosition : POSITION, in float2 iUV : TEXCOORD, in float4 iColor : COLOR,
            out float4 oPosition : SV_POSITION, out float2 oUV : TEXCOORD, out float4 oSmoothColor : COLOR0
#if FLAT_COLOR
            , out float4 oFlatColor : COLOR1
#endif
) {
#if !FLAT_COLOR
    float4 oFlatColor;
#endif
    RenderParams rp;
#if UBER
    rp = DynamicRenderParams[instanceRenderIndices[gConstants.renderIndex].instanceIndex];
#else
    rp.ccL = 0;
    rp.ccH = 0;
    rp.omL = rpOtherModeL;
    rp.omH = rpOtherModeH;
    rp.flags = rpFlagsValue;
#endif
    RasterVS(rp, iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);
}
