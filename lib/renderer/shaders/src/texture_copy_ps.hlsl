#include "common.hlsli"

// SAMPLES: 0 for a single-sampled input, else the sample count of a multisampled one.
struct TextureCopyCB {
    float2 uvScroll;
    float2 uvScale;
};
PUSH_CONSTANTS(TextureCopyCB);

#if SAMPLES
Texture2DMS<float4, SAMPLES> gInput : register(t1, space0);
#else
Texture2D<float4> gInput : register(t1, space0);
#endif

float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_TARGET {
    const int2 texel = int2(uv * gConstants.uvScale + gConstants.uvScroll);
#if SAMPLES
    float4 sum = 0;
    for (int s = 0; s < SAMPLES; s++) {
        sum += gInput.Load(texel, s);
    }
    return sum / SAMPLES;
#else
    return gInput.Load(int3(texel, 0));
#endif
}
