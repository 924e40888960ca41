// Texels of the console's 4 KiB texture memory, shared by the texture decoder and the raster
// shaders. The includer defines uint tmemByte(uint image, uint offset): byte offset (0-4095) of
// TMEM image number image (the decoder has one image, the raster shaders one per texture).
#ifndef TOLVO_TMEM_HLSLI
#define TOLVO_TMEM_HLSLI
#include "common.hlsli"

// A tile as texel decoding sees it: address and stride in bytes, tlut the other mode's
// texture-LUT bits (0, 32768 RGBA16, 49152 IA16), convert the conversion coefficients K0-K3
// of YUV texels.
struct TMEMTile {
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
    int4 convert;
};

// The byte at texel offset o of row y: odd rows swap the two words of every 64-bit pair; RGBA32
// and TLUT textures address the lower half only, upperHalf reads its twin above 2048.
uint tmemTexelByte(uint image, TMEMTile tile, uint o, uint y, bool halfMask, bool upperHalf) {
    uint at = o;
    if ((y & 1) != 0) {
        const uint r = (o / tile.stride) * tile.stride;
        at = r + (((o - r) / 4) ^ 1) * 4 + (o & 3);
    }
    at = (tile.address + at) & (halfMask ? 2047 : 4095);
    return tmemByte(image, at + (upperHalf ? 2048 : 0));
}

float4 decodeIA(uint entry) {
    return float4((entry >> 8).xxx, entry & 0xFF) / 255.0;
}

// The texture filter's YUV conversion: R = Y + K0 V', G = Y + K1 U' + K2 V', B = Y + K3 U', with
// U' = U - 128, V' = V - 128 and the coefficients signed 1.7 fixed point (128 is 1), products
// rounded down, each channel clamped to 0-255. The texel's alpha is its Y.
float4 decodeYUV(uint y, uint u, uint v, int4 k) {
    const int uu = int(u) - 128, vv = int(v) - 128;
    const int3 products = int3(k.x * vv, k.y * uu + k.z * vv, k.w * uu);
    const int3 rgb = clamp(int(y) + (products >> 7), 0, 255);
    return float4(float3(rgb), float(y)) / 255.0;
}

// The colour of texel p of a tile (p relative to the tile's first texel). 32-bit RGBA and YUV
// texels lie split over the two halves: red and green, or the U and V its texel pair shares, in
// the lower half, blue and alpha, or Y, at the same place in the upper one (a byte per texel in
// each half for YUV).
float4 decodeTMEMTexel(uint image, TMEMTile tile, uint2 p) {
    const uint fmt = tile.fmt, siz = tile.siz;
    const bool rgba32 = fmt == 0 && siz == 3;
    const bool yuv = fmt == 1 && siz == 2;
    const bool split = rgba32 || yuv;
    const uint effectiveSize = rgba32 ? 2 : yuv ? 1 : siz;
    const bool halfMask = split || tile.tlut != 0;
    // The row offset uses the row of the texture, the odd-row swap its parity.
    const uint o = p.y * tile.stride + ((p.x << effectiveSize) >> 1);
    const uint low = yuv ? o & ~1u : o;
    const uint b0 = tmemTexelByte(image, tile, low, p.y, halfMask, false);
    const uint b1 = tmemTexelByte(image, tile, low + 1, p.y, halfMask, false);
    const uint b2 = split ? tmemTexelByte(image, tile, o, p.y, halfMask, true)
                          : tmemTexelByte(image, tile, o + 2, p.y, halfMask, false);
    const uint b3 = split ? tmemTexelByte(image, tile, o + 1, p.y, halfMask, true)
                          : tmemTexelByte(image, tile, o + 3, p.y, halfMask, false);
    const uint n = (p.x & 1) != 0 ? (b0 & 15) : (b0 >> 4);

    float4 color = 0;
    if (tile.tlut != 0) {
        const uint entryAddress = siz == 0 ? 2048 + tile.palette * 128 + n * 8 : 2048 + b0 * 8;
        const uint entry = (tmemByte(image, entryAddress) << 8) | tmemByte(image, entryAddress + 1);
        if (tile.tlut == 32768) {
            color = decodeRGBA16(entry);
        } else if (tile.tlut == 49152) {
            color = decodeIA(entry);
        }
    } else if (yuv) {
        color = decodeYUV(b2, b0, b1, tile.convert);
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
            color = ((tile.palette << 4) | n) / 255.0;
        } else {
            color = ((n << 4) | n) / 255.0;
        }
    }
    return color;
}

#endif
