#include "fb_common.hlsli"

// DEPTH writes compressed depth words; MULTISAMPLED (with DEPTH) reads sample 0 of a multisampled image.
RWBuffer<uint> gOutput : register(u1, space0);
#if DEPTH && MULTISAMPLED
Texture2DMS<float> gInput : register(t0, space1);
#elif DEPTH
Texture2D<float> gInput : register(t0, space1);
#else
Texture2D<float4> gInput : register(t0, space1);
#endif

uint colorValue(float4 c, uint2 p, uint index) {
    const uint fmt = gConstants.fmt, siz = gConstants.siz;
    if (siz == 3 && fmt == 0) {
        const uint4 b = uint4(round(saturate(c) * 255.0));
        return (b.r << 24) | (b.g << 16) | (b.b << 8) | b.a;
    } else if (siz == 2 && fmt == 0) {
        return encodeRGBA16(c, ditherValue(gConstants.ditherPattern, p, gConstants.ditherRandomSeed, index),
                            gConstants.usesHDR);
    } else if (siz == 1 && (fmt == 4 || fmt == 2)) {
        return uint(round(saturate((p.x & 1) != 0 ? c.g : c.r) * 255.0));
    }
    return 0;
}

[numthreads(8, 8, 1)]
void CSMain(uint2 id : SV_DispatchThreadID) {
    if (any(id >= gConstants.resolution)) {
        return;
    }
    const uint2 p = gConstants.offset + id;
    const uint index = p.y * gConstants.resolution.x + p.x;
#if DEPTH
#if MULTISAMPLED
    const float depth = gInput.Load(int2(p), 0);
#else
    const float depth = gInput.Load(int3(p, 0));
#endif
    gOutput[index] = byteSwap16(encodeCompressedDepth(saturate(depth)));
#else
    const uint value = colorValue(gInput.Load(int3(p, 0)), p, index);
    if (gConstants.siz == 3) {
        gOutput[index] = byteSwap32(value);
    } else if (gConstants.siz == 2) {
        gOutput[index] = byteSwap16(value);
    } else {
        gOutput[index] = value;
    }
#endif
}
