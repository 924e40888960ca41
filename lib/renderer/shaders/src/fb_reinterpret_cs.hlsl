#include "common.hlsli"

struct FbReinterpretCB {
    uint2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint2 ditherOffset;
    uint usesHDR;
};
PUSH_CONSTANTS(FbReinterpretCB);

Texture2D<float4> gInputColor : register(t1, space0);
Texture1D<uint> gInputTLUT : register(t2, space0);
RWTexture2D<float4> gOutput : register(u3, space0);

uint tlutByte(uint address) {
    return gInputTLUT.Load(int2(address & 4095, 0));
}

float4 tlutColor(uint entry, uint format) {
    if (format == 32768) {
        return decodeRGBA16(entry);
    } else if (format == 49152) {
        return float4((entry >> 8).xxx, entry & 0xFF) / 255.0;
    }
    return float4(0, 0, 0, 1);
}

uint channelByte(float4 c, uint x) {
    return uint(round(saturate((x & 1) != 0 ? c.g : c.r) * 255.0));
}

[numthreads(8, 8, 1)]
void CSMain(uint2 id : SV_DispatchThreadID) {
    if (any(id >= gConstants.resolution)) {
        return;
    }
    const uint2 s = uint2(floor(id.x * gConstants.sampleScale), id.y);
    const float4 c = gInputColor.Load(int3(s, 0));
    float4 result = c;
    if (gConstants.srcFmt == 0 && gConstants.srcSiz == 2 && gConstants.dstSiz == 1 && gConstants.tlutFormat > 0) {
        const uint2 p = s + gConstants.ditherOffset;
        const uint index = p.y * gConstants.resolution.x + p.x;
        const uint word = encodeRGBA16(c, ditherValue(gConstants.ditherPattern, p, gConstants.ditherRandomSeed, index),
                                       gConstants.usesHDR);
        const uint colorIndex = (id.x & 1) != 0 ? (word & 0xFF) : (word >> 8);
        const uint address = 2048 + colorIndex * 8;
        result = tlutColor((tlutByte(address) << 8) | tlutByte(address + 1), gConstants.tlutFormat - 1);
    } else if (gConstants.srcSiz == 1 && gConstants.dstSiz == 1 && (gConstants.dstFmt == 2 || gConstants.dstFmt == 4)) {
        result = channelByte(c, s.x) / 255.0;
    } else if (gConstants.srcSiz == 1 && gConstants.dstSiz == 1 && gConstants.dstFmt == 3) {
        const uint b = channelByte(c, s.x);
        const uint i = b >> 4, a = b & 15;
        result = float4(((i << 4) | i).xxx, (a << 4) | a) / 255.0;
    } else if (gConstants.srcFmt == 0 && gConstants.srcSiz == 2 && gConstants.dstFmt == 3 && gConstants.dstSiz == 2) {
        const uint3 rgb = uint3(round(clamp(c.rgb * 1023.0, 0.0, 1023.0)));
        const uint w = (rgb.r << 22) | (rgb.g << 12) | (rgb.b << 2) | (c.a > 0 ? 3 : 0);
        result = float4(((w >> 16) / 65535.0).xxx, (w & 65535) / 65535.0);
    }
    gOutput[id] = result;
}
