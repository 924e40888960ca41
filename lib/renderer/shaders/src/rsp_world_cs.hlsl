#include "common.hlsli"

// World-space positions, normals and velocities of a run of vertices.
struct RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};
PUSH_CONSTANTS(RSPWorldCB);

Buffer<float> srcPos : register(t1, space0);
Buffer<float> srcVel : register(t2, space0);
Buffer<int> srcNorm : register(t3, space0);
Buffer<uint> srcIndices : register(t4, space0);
StructuredBuffer<RowMatrix> worldMats : register(t5, space0);
StructuredBuffer<RowMatrix> invTWorldMats : register(t6, space0);
StructuredBuffer<RowMatrix> prevWorldMats : register(t7, space0);
RWStructuredBuffer<float4> dstPos : register(u8, space0);
RWStructuredBuffer<float4> dstNorm : register(u9, space0);
RWStructuredBuffer<float4> dstVel : register(u10, space0);

[numthreads(64, 1, 1)]
void CSMain(uint i : SV_DispatchThreadID) {
    if (i >= gConstants.vertexCount) {
        return;
    }
    const uint v = gConstants.vertexStart + i;
    const uint m = srcIndices[v];
    const float3 p = float3(srcPos[3 * v], srcPos[3 * v + 1], srcPos[3 * v + 2]);
    const float3 u = float3(srcVel[3 * v], srcVel[3 * v + 1], srcVel[3 * v + 2]);
    const float3 n = float3(srcNorm[4 * v], srcNorm[4 * v + 1], srcNorm[4 * v + 2]);
    const float4 position = mul(float4(p - u * (1.0 - gConstants.curFrameWeight), 1.0), worldMats[m].m);
    dstPos[v] = position;
    if (all(n == 0)) {
        dstNorm[v] = float4(0, 0, 0, 1);
    } else {
        dstNorm[v] = float4(normalize(mul(float4(n, 0.0), invTWorldMats[m].m).xyz), 1.0);
    }
    dstVel[v] = position - mul(float4(p - u * (1.0 - gConstants.prevFrameWeight), 1.0), prevWorldMats[m].m);
}
