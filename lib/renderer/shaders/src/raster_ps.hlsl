// Pixel entry of the raster shaders. UBER: the draw state is read per draw from
// DynamicRenderParams; otherwise it comes from specialisation constants 0-4, copied into a local
// record before any use. FLAT_COLOR: the flat colour arrives at location 2 without
// interpolation, else the smooth colour stands in for it. The two outputs are the blender's sum
// without its memory term (with the coverage as alpha) and the memory colour's weight; the build
// moves the second to location 0, index 1 (dual-source blending).
// The uber pipelines never cull: their pixels drop the faces a specialised pipeline culls (the
// front faces, clockwise) when the draw's flags ask for culling.
#include "rdp_raster.hlsli"

#if UBER
StructuredBuffer<RenderParams> DynamicRenderParams : register(t6, space0);
#else
[[vk::constant_id(0)]] const uint rpOtherModeL = 0;
[[vk::constant_id(1)]] const uint rpOtherModeH = 0;
[[vk::constant_id(2)]] const uint rpColorCombinerL = 0;
[[vk::constant_id(3)]] const uint rpColorCombinerH = 0;
[[vk::constant_id(4)]] const uint rpFlagsValue = 0;
#endif

void PSMain(in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD, in float4 vertexSmoothColor : COLOR0,
#if FLAT_COLOR
            nointerpolation in float4 vertexFlatColor : COLOR1,
#endif
#if UBER
            in bool isFrontFace : SV_IsFrontFace,
#endif
            out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {
#if !FLAT_COLOR
    const float4 vertexFlatColor = vertexSmoothColor;
#endif
    RenderParams rp;
#if UBER
    rp = DynamicRenderParams[instanceRenderIndices[gConstants.renderIndex].instanceIndex];
#else
    rp.ccL = rpColorCombinerL;
    rp.ccH = rpColorCombinerH;
    rp.omL = rpOtherModeL;
    rp.omH = rpOtherModeH;
    rp.flags = rpFlagsValue;
#endif
    float4 resultColor;
    float4 resultAlpha;
    bool drawn = RasterPS(rp, vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, UBER != 0, resultColor, resultAlpha);
#if UBER
    drawn = drawn && !((rp.flags & 0x4) != 0 && isFrontFace);
#endif
    if (!drawn) {
        discard;
    }
    pixelColor = resultColor;
    pixelAlpha = resultAlpha;
}
