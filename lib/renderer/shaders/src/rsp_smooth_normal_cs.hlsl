#include "common.hlsli"

// Normals averaged over the faces that meet at a vertex (same colour, within distance 1).
struct RSPSmoothNormalCB {
    uint indexStart;
    uint indexCount;
};
PUSH_CONSTANTS(RSPSmoothNormalCB);

StructuredBuffer<float4> srcWorldPos : register(t1, space0);
StructuredBuffer<uint> srcCol : register(t2, space0);
StructuredBuffer<uint> srcFaceIndices : register(t3, space0);
RWStructuredBuffer<float4> dstWorldNorm : register(u4, space0);

float3 faceNormal(uint face) {
    const uint base = gConstants.indexStart + 3 * face;
    const float3 p0 = srcWorldPos[srcFaceIndices[base]].xyz;
    const float3 p1 = srcWorldPos[srcFaceIndices[base + 1]].xyz;
    const float3 p2 = srcWorldPos[srcFaceIndices[base + 2]].xyz;
    return normalize(cross(p1 - p0, p2 - p0));
}

[numthreads(64, 1, 1)]
void CSMain(uint t : SV_DispatchThreadID) {
    const bool active = 3 * t < gConstants.indexCount;
    const uint faceCount = gConstants.indexCount / 3;
    float3 sums[3] = {float3(0, 0, 0), float3(0, 0, 0), float3(0, 0, 0)};
    uint vertices[3] = {0, 0, 0};
    if (active) {
        for (uint corner = 0; corner < 3; corner++) {
            const uint q = srcFaceIndices[gConstants.indexStart + 3 * t + corner];
            vertices[corner] = q;
            const float3 pq = srcWorldPos[q].xyz;
            for (uint f = 0; f < faceCount; f++) {
                for (uint k = 0; k < 3; k++) {
                    const uint other = srcFaceIndices[gConstants.indexStart + 3 * f + k];
                    const float3 d = srcWorldPos[other].xyz - pq;
                    if (dot(d, d) <= 1.0 && srcCol[other] == srcCol[q]) {
                        sums[corner] += faceNormal(f);
                    }
                }
            }
        }
    }
    GroupMemoryBarrierWithGroupSync();
    if (active) {
        for (uint corner = 0; corner < 3; corner++) {
            dstWorldNorm[vertices[corner]] = float4(normalize(sums[corner]), 1.0);
        }
    }
}
