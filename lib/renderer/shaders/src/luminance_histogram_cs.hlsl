#include "common.hlsli"

struct LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
};
PUSH_CONSTANTS(LuminanceHistogramCB);

Texture2D<float4> HDRTexture : register(t1, space0);
RWByteAddressBuffer LuminanceHistogram : register(u2, space0);

groupshared uint HistogramShared[64];

[numthreads(8, 8, 1)]
void CSMain(uint2 p : SV_DispatchThreadID, uint groupIndex : SV_GroupIndex) {
    HistogramShared[groupIndex] = 0;
    GroupMemoryBarrierWithGroupSync();
    if (p.x < gConstants.inputWidth && p.y < gConstants.inputHeight) {
        const float luminance = dot(HDRTexture.Load(int3(p, 0)).rgb, float3(0.2127, 0.7152, 0.0722));
        uint bin = 0;
        if (luminance >= 0.000001) {
            bin = 1 + uint(62.0 * saturate((luminance - gConstants.minLuminance) * gConstants.oneOverLuminanceRange));
        }
        InterlockedAdd(HistogramShared[bin], 1);
    }
    GroupMemoryBarrierWithGroupSync();
    LuminanceHistogram.InterlockedAdd(groupIndex * 4, HistogramShared[groupIndex]);
}
