#include "common.hlsli"

// DEPTH: writes gDepth as the pixel's depth (and a constant colour) instead of gColor.
struct FbChangesDrawCommonCB {
    uint2 Resolution;
};
PUSH_CONSTANTS(FbChangesDrawCommonCB);

#if DEPTH
Texture2D<float> gDepth : register(t2, space0);
#else
Texture2D<float4> gColor : register(t1, space0);
#endif
Texture2D<uint> gBoolean : register(t3, space0);

#if DEPTH
float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0, out float depth : SV_Depth) : SV_TARGET {
#else
float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_TARGET {
#endif
    const int3 texel = int3(uv * gConstants.Resolution, 0);
    if (gBoolean.Load(texel) == 0) {
        discard;
    }
#if DEPTH
    depth = gDepth.Load(texel);
    return 0;
#else
    return gColor.Load(texel);
#endif
}
