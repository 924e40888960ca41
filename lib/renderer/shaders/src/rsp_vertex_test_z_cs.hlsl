#include "common.hlsli"

// Collapses a range of face indices onto the vertex when the background is in front of it.
// MULTISAMPLED: the background depth is multisampled; sample 0 is read.
struct RSPVertexTestZCB {
    float2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
};
PUSH_CONSTANTS(RSPVertexTestZCB);

StructuredBuffer<float4> screenPos : register(t1, space0);
StructuredBuffer<uint> srcFaceIndices : register(t2, space0);
RWStructuredBuffer<uint> dstFaceIndices : register(u3, space0);
#if MULTISAMPLED
Texture2DMS<float> gBackgroundDepth : register(t2, space1);
#else
Texture2D<float> gBackgroundDepth : register(t2, space1);
#endif

[numthreads(1, 1, 1)]
void CSMain() {
    const float4 s = screenPos[gConstants.vertexIndex];
    const int2 texel = int2(s.xy * gConstants.resolutionScale);
#if MULTISAMPLED
    const float background = gBackgroundDepth.Load(texel, 0);
#else
    const float background = gBackgroundDepth.Load(int3(texel, 0));
#endif
    const bool hidden = background <= s.z;
    for (uint i = 0; i < gConstants.indexCount; i++) {
        dstFaceIndices[gConstants.dstIndexStart + i] =
            hidden ? gConstants.vertexIndex : srcFaceIndices[gConstants.srcIndexStart + i];
    }
}
