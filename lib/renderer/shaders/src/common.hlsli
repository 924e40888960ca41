// Shared by the library programs: push constants, the console's compressed depth, 5-5-5-1
// colours, byte orders and the dither noise.
#ifndef TOLVO_COMMON_HLSLI
#define TOLVO_COMMON_HLSLI

// Push constants are one block named gConstants at offset 0.
#define PUSH_CONSTANTS(Type) [[vk::push_constant]] ConstantBuffer<Type> gConstants

// A 16-bit depth word: exponent in bits 13-15, mantissa in bits 2-12. Decoding divides by
// 262143, as encoding multiplies, so a word survives a decode and an encode.
float decodeCompressedDepth(uint word) {
    const uint e = (word >> 13) & 7;
    const uint m = (word >> 2) & 0x7FF;
    const uint depth18 = (m << (6 - min(e, 6))) + (0x3FFFF - (0x3FFFF >> e));
    return float(depth18) / 262143.0;
}

uint encodeCompressedDepth(float depth) {
    const uint z = uint(round(depth * 262143.0));
    uint e = 0;
    while (e < 7 && ((z >> (17 - e)) & 1) != 0) {
        e++;
    }
    const uint m = (z >> (6 - min(e, 6))) & 0x7FF;
    return (e << 13) | (m << 2);
}

uint expand5(uint c) {
    return (c << 3) | (c >> 2);
}

float4 decodeRGBA16(uint word) {
    return float4(expand5((word >> 11) & 31), expand5((word >> 6) & 31), expand5((word >> 1) & 31), 0) / 255.0 +
           float4(0, 0, 0, word & 1);
}

uint roundUnorm8(float c) {
    return uint(round(clamp(c * 255.0, 0.0, 255.0)));
}

// The coverage bit of a 16-bit colour: the highest bit of the alpha that holds the coverage (bit
// 15 of 16 with HDR targets, bit 7 of 8 otherwise).
uint alphaBit(float alpha, uint usesHDR) {
    return usesHDR != 0 ? uint(round(saturate(alpha) * 65535.0)) >> 15 : uint(round(saturate(alpha) * 255.0)) >> 7;
}

// The dither value of an undithered write: no three dropped bits exceed it, so channels are truncated.
static const uint NoDither = 7;

// An 8-bit channel in 5 bits, dithered as the console does: one step up when the three bits
// dropped exceed the dither value (0-7), never past 31.
uint ditherTo5(float c, uint dither) {
    const uint v = roundUnorm8(c);
    return min((v >> 3) + ((v & 7) > dither ? 1u : 0u), 31u);
}

// 5-5-5-1 with each colour channel dithered.
uint encodeRGBA16(float4 c, uint dither, uint usesHDR) {
    return (ditherTo5(c.r, dither) << 11) | (ditherTo5(c.g, dither) << 6) | (ditherTo5(c.b, dither) << 1) |
           alphaBit(c.a, usesHDR);
}

uint byteSwap32(uint v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Swaps the two bytes of the low half; the high half is dropped.
uint byteSwap16(uint v) {
    return ((v >> 8) & 0xFF) | ((v & 0xFF) << 8);
}

// Tiny Encryption Algorithm, 16 cycles, as used for GPU random numbers.
uint tea16(uint v0, uint v1) {
    uint sum = 0;
    for (uint i = 0; i < 16; i++) {
        sum += 0x9E3779B9;
        v0 += ((v1 << 4) + 0xA341316C) ^ (v1 + sum) ^ ((v1 >> 5) + 0xC8013EA4);
        v1 += ((v0 << 4) + 0xAD90777D) ^ (v0 + sum) ^ ((v0 >> 5) + 0x7E95761E);
    }
    return v0;
}

static const uint DitherPatternBayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};
static const uint DitherPatternMagicSquare[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};

// The dither value of pixel p: 0 magic square, 1 Bayer, 2 noise from the seed and the pixel's
// index; NoDither for any other pattern.
uint ditherValue(uint pattern, uint2 p, uint seed, uint index) {
    const uint cell = (p.y & 3) * 4 + (p.x & 3);
    switch (pattern) {
    case 0: return DitherPatternMagicSquare[cell];
    case 1: return DitherPatternBayer[cell];
    case 2: return tea16(seed, index) & 7;
    default: return NoDither;
    }
}

// A matrix element of a structured buffer, stored row by row (points are row vectors).
struct RowMatrix {
    row_major float4x4 m;
};

#endif
