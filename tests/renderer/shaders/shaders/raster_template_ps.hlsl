// A raster pixel template in the interface of the real ones: the combiner words pick the colour.
[[vk::constant_id(0)]] const uint rpOtherModeL = 0;
[[vk::constant_id(1)]] const uint rpOtherModeH = 0;
[[vk::constant_id(2)]] const uint rpColorCombinerL = 0;
[[vk::constant_id(3)]] const uint rpColorCombinerH = 0;
[[vk::constant_id(4)]] const uint rpFlagsValue = 0;

float4 PSMain(in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD,
              in float4 vertexSmoothColor : COLOR0, nointerpolation in float4 vertexFlatColor : COLOR1) : SV_TARGET0 {
    uint2 cc;
    cc.x = rpColorCombinerL;
    cc.y = rpColorCombinerH;
    float4 color = vertexSmoothColor;
    switch (cc.x & 3) {
    case 1: color = vertexFlatColor; break;
    case 2: color = float4(vertexUV, 0, 1); break;
    default: break;
    }
    if ((cc.y & 1) != 0) color.a = 1.0;
    return color;
}
