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

uint tmemByte(uint image, uint offset) {
    return TMEM.Load(int2(offset & 4095, 0));
}

#include "tmem.hlsli"

[numthreads(8, 8, 1)]
void CSMain(uint2 p : SV_DispatchThreadID) {
    if (any(p >= gConstants.Resolution)) {
        return;
    }
    TMEMTile tile;
    tile.fmt = gConstants.fmt;
    tile.siz = gConstants.siz;
    tile.address = gConstants.address;
    tile.stride = gConstants.stride;
    tile.tlut = gConstants.tlut;
    tile.palette = gConstants.palette;
    // No draw here: YUV texels take the console library's standard coefficients K0-K3 (draws
    // sample YUV tiles from raw TMEM with their own).
    tile.convert = int4(175, -43, -89, 222);
    RGBA32[p] = decodeTMEMTexel(0, tile, p);
}
