#include "common.hlsli"

struct TextureCB {
    uint2 TextureSize;
    float2 TexelSize;
};
PUSH_CONSTANTS(TextureCB);

Texture2D<float4> gInput : register(t1, space0);
RWTexture2D<float4> gOutput : register(u2, space0);
SamplerState gSampler : register(s3, space0);

[numthreads(8, 8, 1)]
void CSMain(uint2 p : SV_DispatchThreadID) {
    const uint W = gConstants.TextureSize.x, H = gConstants.TextureSize.y;
    const float2 texel = gConstants.TexelSize;
    const float4 A = gInput.SampleLevel(gSampler, (float2(p) + float2(0.1130175, 0.1130175)) * texel, 0);
    const float4 B = gInput.SampleLevel(gSampler, (float2(p) + float2(1.5, 0.1130172)) * texel, 0);
    const float4 C = gInput.SampleLevel(gSampler, (float2(p) + float2(0.1130172, 1.5)) * texel, 0);
    const float4 D = gInput.Load(int3(p + 1, 0));
    float4 w;
    if (p.x > 0 && p.x < W - 1 && p.y > 0 && p.y < H - 1) {
        w = float4(0.519827, 0.201164, 0.201164, 0.077847);
    } else if (p.x == 0 && p.y == 0) {
        w = float4(0.37579, 0.237227, 0.237227, 0.149756);
    } else if (p.x == W - 1 && p.y == 0) {
        w = float4(0.613017, 0, 0.386983, 0);
    } else if (p.x == 0 && p.y == H - 1) {
        w = float4(0.613017, 0.386983, 0, 0);
    } else if (p.x == W - 1 && p.y == H - 1) {
        w = float4(1, 0, 0, 0);
    } else if (p.x == 0) {
        w = float4(0.441979, 0.27901, 0.171038, 0.107972);
    } else if (p.x == W - 1) {
        w = float4(0.72099, 0, 0.27901, 0);
    } else if (p.y == 0) {
        w = float4(0.441979, 0.171038, 0.27901, 0.107972);
    } else {
        w = float4(0.72099, 0.27901, 0, 0);
    }
    gOutput[p] = w.x * A + w.y * B + w.z * C + w.w * D;
}
