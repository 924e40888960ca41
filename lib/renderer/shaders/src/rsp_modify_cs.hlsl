#include "common.hlsli"

// Screen-position changes: word a holds the vertex (a >> 1) and whether z (bit 0) or x and y change.
struct RSPModifyCB {
    uint modifyCount;
};
PUSH_CONSTANTS(RSPModifyCB);

Buffer<uint> srcModifyPos : register(t1, space0);
RWStructuredBuffer<float4> screenPos : register(u2, space0);

[numthreads(64, 1, 1)]
void CSMain(uint i : SV_DispatchThreadID) {
    if (i >= gConstants.modifyCount) {
        return;
    }
    const uint a = srcModifyPos[2 * i];
    const uint b = srcModifyPos[2 * i + 1];
    const uint vertex = a >> 1;
    float4 position = screenPos[vertex];
    if ((a & 1) != 0) {
        position.z = b / 65536.0;
    } else {
        position.x = float(int(b) >> 16) / 4.0;
        position.y = float(int(b << 16) >> 16) / 4.0;
    }
    screenPos[vertex] = position;
}
