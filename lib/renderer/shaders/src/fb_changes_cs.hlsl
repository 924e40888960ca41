#include "fb_common.hlsli"

// COMPARE: the image is compared with the current one and changed pixels are counted; without it
// every pixel is taken as new.
Buffer<uint> gNewInput : register(t1, space0);
#if COMPARE
Buffer<uint> gCurInput : register(t2, space0);
RWStructuredBuffer<uint> gOutputCount : register(u3, space0);
#endif
RWTexture2D<float4> gOutputChangeColor : register(u0, space1);
RWTexture2D<float> gOutputChangeDepth : register(u1, space1);
RWTexture2D<uint> gOutputChangeBoolean : register(u2, space1);

float4 decodeColor(uint word, uint fmt, uint siz) {
    if (siz == 3 && fmt == 0) {
        return float4(word >> 24, (word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF) / 255.0;
    } else if (siz == 2 && fmt == 0) {
        return decodeRGBA16(word);
    } else if (siz == 1) {
        return float(word) / 255.0;
    }
    return 0;
}

[numthreads(8, 8, 1)]
void CSMain(uint2 id : SV_DispatchThreadID) {
    if (any(id >= gConstants.resolution)) {
        return;
    }
    const uint index = id.y * gConstants.resolution.x + id.x;
    const uint2 position = gConstants.offset + id;
    uint word = gNewInput[index];
#if COMPARE
    if (word == gCurInput[index]) {
        gOutputChangeBoolean[position] = 0;
        return;
    }
#endif
    switch (gConstants.siz) {
    case 3: word = byteSwap32(word); break;
    case 2: word = byteSwap16(word); break;
    case 0:
    case 1: break;
    default: word = 0; break;
    }
    if (gConstants.fmt == 5) {
        gOutputChangeDepth[position] = decodeCompressedDepth(word);
    } else {
        gOutputChangeColor[position] = decodeColor(word, gConstants.fmt, gConstants.siz);
    }
    gOutputChangeBoolean[position] = 1;
#if COMPARE
    InterlockedAdd(gOutputCount[0], 1);
#endif
}
