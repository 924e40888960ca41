#include "common.hlsli"

// The console's vertex pipeline (transform, fog, texture-coordinate generation, lighting) for a
// run of vertices.
struct RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};
PUSH_CONSTANTS(RSPProcessCB);

struct RSPViewport {
    float3 scale;
    float scalePad;
    float3 translate;
    float translatePad;
};

struct RSPFog {
    float mul;
    float offset;
};

struct RSPLight {
    float3 posDir;
    uint kc;
    float3 col;
    uint kl;
    float3 colc;
    uint kq;
};

struct RSPLookAt {
    float3 x;
    float xPad;
    float3 y;
    float yPad;
};

Buffer<float> srcPos : register(t1, space0);
Buffer<float> srcVel : register(t2, space0);
Buffer<float> srcTc : register(t3, space0);
Buffer<float> srcTcVel : register(t4, space0);
Buffer<uint> srcCol : register(t5, space0);
Buffer<int> srcNorm : register(t6, space0);
Buffer<uint> srcViewProjIndices : register(t7, space0);
Buffer<uint> srcWorldIndices : register(t8, space0);
Buffer<uint> srcFogIndices : register(t9, space0);
Buffer<uint> srcLightIndices : register(t10, space0);
Buffer<uint> srcLightCounts : register(t11, space0);
Buffer<uint> srcLookAtIndices : register(t12, space0);
StructuredBuffer<RSPViewport> rspViewportVector : register(t13, space0);
StructuredBuffer<RSPFog> rspFogVector : register(t14, space0);
StructuredBuffer<RSPLight> rspLightVector : register(t15, space0);
StructuredBuffer<RSPLookAt> rspLookAtVector : register(t16, space0);
StructuredBuffer<RowMatrix> viewProjTransforms : register(t17, space0);
StructuredBuffer<RowMatrix> worldTransforms : register(t18, space0);
RWStructuredBuffer<float4> dstPos : register(u19, space0);
RWStructuredBuffer<float2> dstTc : register(u20, space0);
RWStructuredBuffer<float4> dstCol : register(u21, space0);

// A direction carried into model space by the transpose of the world matrix.
float3 toModel(float3 direction, float4x4 world) {
    return mul((float3x3)world, direction);
}

float3 normalizeNonZero(float3 v) {
    const float l = length(v);
    return l > 0 ? v / l : v;
}

[numthreads(64, 1, 1)]
void CSMain(uint i : SV_DispatchThreadID) {
    if (i >= gConstants.vertexCount) {
        return;
    }
    const uint v = gConstants.vertexStart + i;
    const float w = gConstants.curFrameWeight;
    const float3 position = float3(srcPos[3 * v], srcPos[3 * v + 1], srcPos[3 * v + 2]);
    const float3 velocity = float3(srcVel[3 * v], srcVel[3 * v + 1], srcVel[3 * v + 2]);
    const float4x4 world = worldTransforms[srcWorldIndices[v]].m;
    const uint viewProjIndex = srcViewProjIndices[v];
    float4 c = mul(mul(float4(position - velocity * (1.0 - w), 1.0), world), viewProjTransforms[viewProjIndex].m);
    const float4 color = float4(srcCol[4 * v], srcCol[4 * v + 1], srcCol[4 * v + 2], srcCol[4 * v + 3]);
    const float3 n = float3(srcNorm[4 * v], srcNorm[4 * v + 1], srcNorm[4 * v + 2]) / 127.0;

    float alpha;
    const uint fogIndex = srcFogIndices[v];
    if (fogIndex > 0) {
        const RSPFog fog = rspFogVector[fogIndex - 1];
        alpha = saturate((max(c.z, 0.0) / c.w * fog.mul + fog.offset) / 255.0);
    } else {
        alpha = color.a / 255.0;
    }

    float2 tc = float2(srcTc[2 * v], srcTc[2 * v + 1]);
    const uint lookAt = srcLookAtIndices[v];
    if ((lookAt & 1) == 0) {
        tc -= float2(srcTcVel[2 * v], srcTcVel[2 * v + 1]) * (1.0 - w);
    } else {
        const RSPLookAt l = rspLookAtVector[lookAt >> 2];
        const float3 x = normalizeNonZero(toModel(l.x, world));
        const float3 y = normalizeNonZero(toModel(l.y, world));
        const float2 d = clamp(float2(dot(n, x), dot(n, y)), -1.0, 1.0);
        const float2 generated = (lookAt & 2) != 0 ? acos(-d) * 325.949 : (d + 1.0) * 512.0;
        tc = tc * exp2(-16.0) * generated;
    }

    float3 lit;
    const uint first = srcLightIndices[v];
    const uint count = srcLightCounts[v];
    if (count == 0) {
        lit = color.rgb / 255.0;
    } else {
        // The last light of the range is the ambient term.
        lit = rspLightVector[first + count - 1].col;
        const float3 worldPosition = mul(float4(position, 1.0), world).xyz;
        for (uint j = first; j + 1 < first + count; j++) {
            const RSPLight light = rspLightVector[j];
            if (light.kc == 0) {
                const float3 direction = normalizeNonZero(toModel(light.posDir, world));
                lit += light.col * max(dot(n, direction), 0.0);
            } else {
                const float3 delta = light.posDir - worldPosition;
                const float r = sqrt(delta.x * delta.x + delta.y * delta.y + 2.0 * delta.z * delta.z);
                const float3 direction = toModel(r > 0 ? delta / r : delta, world);
                const float attenuation =
                    fmod(1.0 / (0.5 + light.kc / 16.0 + light.kl * r / 32768.0 + light.kq * r * r / 524288.0),
                         1.0000009536743164);
                lit += light.col * saturate(4.0 * dot(n, direction)) * attenuation;
            }
        }
        lit = min(lit, 1.0);
    }

    if (c.w == 0.0) {
        c.w = 0.000001;
    }
    const RSPViewport viewport = rspViewportVector[viewProjIndex];
    const float3 screen = float3(c.x / c.w, c.y / -c.w, c.z / c.w) * viewport.scale + viewport.translate;
    dstPos[v] = float4(screen, c.w);
    dstTc[v] = tc;
    dstCol[v] = float4(lit, alpha);
}
