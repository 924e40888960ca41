#include "common.hlsli"

struct BoxFilterCB {
    int2 Resolution;
    int2 ResolutionScale;
    int2 Misalignment;
};
PUSH_CONSTANTS(BoxFilterCB);

Texture2D<float4> gInput : register(t1, space0);
RWTexture2D<float4> gOutput : register(u2, space0);

[numthreads(8, 8, 1)]
void CSMain(uint2 id : SV_DispatchThreadID) {
    const int2 p = int2(id);
    const int2 scale = gConstants.ResolutionScale;
    float4 sum = 0;
    for (int j = 0; j < scale.y; j++) {
        for (int i = 0; i < scale.x; i++) {
            const int2 texel = clamp(p * scale + int2(i, j) + gConstants.Misalignment, int2(0, 0),
                                     gConstants.Resolution - 1);
            sum += gInput.Load(int3(texel, 0));
        }
    }
    gOutput[id] = sum / float(scale.x * scale.y);
}
