#include "common.hlsli"

struct TextureDecodeCB {
    uint2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
};
PUSH_CONSTANTS(TextureDecodeCB);

Texture1D<uint> TMEM : register(t1, space0);
RWTexture2D<float4> RGBA32 : register(u2, space0);

uint tmemByte(uint offset) {
    return TMEM.Load(int2(offset & 4095, 0));
}

// The byte at texel offset o: odd rows swap the two words of every 64-bit pair; RGBA32 and TLUT
// textures address the lower half only, upperHalf reads its twin above 2048.
uint texelByte(uint o, uint y, bool halfMask, bool upperHalf) {
    uint at = o;
    if ((y & 1) != 0) {
        const uint r = (o / gConstants.stride) * gConstants.stride;
        at = r + (((o - r) / 4) ^ 1) * 4 + (o & 3);
    }
    at = (gConstants.address + at) & (halfMask ? 2047 : 4095);
    return tmemByte(at + (upperHalf ? 2048 : 0));
}

float4 decodeIA(uint entry) {
    return float4((entry >> 8).xxx, entry & 0xFF) / 255.0;
}

[numthreads(8, 8, 1)]
void CSMain(uint2 p : SV_DispatchThreadID) {
    if (any(p >= gConstants.Resolution)) {
        return;
    }
    const uint fmt = gConstants.fmt, siz = gConstants.siz;
    const bool rgba32 = fmt == 0 && siz == 3;
    const uint effectiveSize = rgba32 ? 2 : siz;
    const bool halfMask = rgba32 || gConstants.tlut != 0;
    // The row offset uses the row of the texture, the odd-row swap its parity.
    const uint o = p.y * gConstants.stride + ((p.x << effectiveSize) >> 1);
    const uint b0 = texelByte(o, p.y, halfMask, false);
    const uint b1 = texelByte(o + 1, p.y, halfMask, false);
    const uint b2 = rgba32 ? texelByte(o, p.y, halfMask, true) : texelByte(o + 2, p.y, halfMask, false);
    const uint b3 = rgba32 ? texelByte(o + 1, p.y, halfMask, true) : texelByte(o + 3, p.y, halfMask, false);
    const uint n = (p.x & 1) != 0 ? (b0 & 15) : (b0 >> 4);

    float4 color = 0;
    if (gConstants.tlut != 0) {
        const uint entryAddress = siz == 0 ? 2048 + gConstants.palette * 128 + n * 8 : 2048 + b0 * 8;
        const uint entry = (tmemByte(entryAddress) << 8) | tmemByte(entryAddress + 1);
        if (gConstants.tlut == 32768) {
            color = decodeRGBA16(entry);
        } else if (gConstants.tlut == 49152) {
            color = decodeIA(entry);
        }
    } else if (fmt == 1) {
        color = 0;
    } else if (siz == 3) {
        if (fmt == 0) {
            color = float4(b0, b1, b2, b3) / 255.0;
        } else {
            color = ((p.x & 1) != 0 ? float4(b0, b1, b0, b1) : float4(b2, b3, b2, b3)) / 255.0;
        }
    } else if (siz == 2) {
        if (fmt == 0) {
            color = decodeRGBA16((b0 << 8) | b1);
        } else if (fmt == 3) {
            color = float4(b0, b0, b0, b1) / 255.0;
        } else {
            color = float4(b0, b1, b0, b1) / 255.0;
        }
    } else if (siz == 1) {
        if (fmt == 3) {
            const uint i = b0 >> 4, a = b0 & 15;
            color = float4(((i << 4) | i).xxx, (a << 4) | a) / 255.0;
        } else {
            color = b0 / 255.0;
        }
    } else {
        if (fmt == 3) {
            const uint i = n >> 1;
            color = float4(((i << 5) | (i << 2) | (i >> 1)).xxx / 255.0, n & 1);
        } else if (fmt == 2) {
            color = ((gConstants.palette << 4) | n) / 255.0;
        } else {
            color = ((n << 4) | n) / 255.0;
        }
    }
    RGBA32[p] = color;
}
