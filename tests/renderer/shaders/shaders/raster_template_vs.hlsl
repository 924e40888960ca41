// A raster vertex template in the interface of the real ones, passing its inputs through.
[[vk::constant_id(0)]] const uint rpOtherModeL = 0;
[[vk::constant_id(1)]] const uint rpOtherModeH = 0;
[[vk::constant_id(4)]] const uint rpFlagsValue = 0;

struct RenderParams {
    uint omL;
    uint omH;
    uint flags;
};

void VSMain(in float4 iPosition : POSITION, in float2 iUV : TEXCOORD, in float4 iColor : COLOR,
            out float4 oPosition : SV_POSITION, out float2 oUV : TEXCOORD, out float4 oSmoothColor : COLOR0,
            out float4 oFlatColor : COLOR1) {
    RenderParams rp;
    rp.omL = rpOtherModeL;
    rp.omH = rpOtherModeH;
    rp.flags = rpFlagsValue;
    oPosition = iPosition;
    oUV = iUV;
    oSmoothColor = iColor;
    oFlatColor = iColor;
    if (((rp.omH >> 20) & 3) == 3 || (rp.flags & 0x10) != 0) oFlatColor = float4(float(rp.omL), 0, 0, 1);
}
