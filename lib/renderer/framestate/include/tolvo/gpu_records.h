#pragma once

// Per-draw records the raster shaders read, in the shaders' names and layouts (32-bit fields,
// little-endian).

#include <cstdint>

namespace Tolvo {

// One sampled tile as the shaders see it.
struct RDPTile {
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t stride = 0;
    uint32_t address = 0;
    uint32_t palette = 0;
    uint32_t masks = 0;
    uint32_t maskt = 0;
    float shifts = 0.0f;
    float shiftt = 0.0f;
    float uls = 0.0f;
    float ult = 0.0f;
    float lrs = 0.0f;
    float lrt = 0.0f;
    uint32_t cms = 0;
    uint32_t cmt = 0;
    // 0: sampled from TMEM; 1 + 3 x S mode + T mode (wrap 0, mirror 1, clamp 2): a hardware sampler.
    uint32_t nativeSampler = 0;
};
static_assert(sizeof(RDPTile) == 64);

struct RDPParams {
    float primColor[4] = {};
    float primLOD[2] = {};
    float primDepth[2] = {};
    float envColor[4] = {};
    float fogColor[4] = {};
    float blendColor[4] = {};
    float keyCenter[3] = {};
    float keyCenterPad = 0.0f;
    float keyScale[3] = {};
    float keyScalePad = 0.0f;
    int32_t convertK[6] = {};
    int32_t convertKPad[2] = {};
};
static_assert(sizeof(RDPParams) == 144);

// A copy of a draw call's shader description.
struct RenderParams {
    uint32_t ccL = 0;
    uint32_t ccH = 0;
    uint32_t omL = 0;
    uint32_t omH = 0;
    uint32_t flags = 0;
};
static_assert(sizeof(RenderParams) == 20);

// Where a sampled tile's texels come from, filled when the frame is recorded.
struct GPUTile {
    float ulScale[2] = {};
    float tcScale[2] = {};
    int32_t texelShift[2] = {};
    int32_t texelMask[2] = {};
    float textureDimensions[3] = {};
    uint32_t textureIndex = 0;
    uint32_t flags = 0;
    uint32_t drawSlot = 0;
    uint32_t padding[2] = {};
};
static_assert(sizeof(GPUTile) == 64);

} // namespace Tolvo
