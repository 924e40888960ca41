#pragma once

// One draw, formed in the State and copied by value into its projection.

#include "tolvo/fixed_rect.h"
#include "tolvo/presets.h"
#include "tolvo/shader_description.h"
#include "tolvo/tile_descriptor.h"

#include <atomic>
#include <cstdint>

namespace Tolvo {

// Extra shading values of one draw, written at the full sync from the defaults and the presets
// that match it; the shaders read the block whole.
struct DrawCallMaterial {
    float rspLightDiffuseMix = 0.0f;
    float reserved = 0.0f;
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 0.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 0.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    float specularColor[3] = {};
    float specularExponent = 0.0f;
    float solidAlphaMultiplier = 0.0f;
    float shadowAlphaMultiplier = 0.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 0.0f;
    float selfLight[3] = {};
    uint32_t lightGroupMaskBits = 0;
    float diffuseColorMix[4] = {};
    uint32_t trailing = 0;

    bool operator==(const DrawCallMaterial &) const = default;
};
static_assert(sizeof(DrawCallMaterial) == 27 * 4);

// An extra light of the frame: a light preset's record, unchanged.
using SceneLight = LightDescription;

struct DrawCall {
    uint32_t flags = 0; // rectangle kind for RDP rectangles
    uint32_t uid = 0;
    uint16_t minWorldTransform = 0xFFFF;
    uint16_t maxWorldTransform = 0;
    uint32_t triangleCount = 0;
    FixedRect rect;
    int16_t dsdx = 0;
    int16_t dtdy = 0;
    uint16_t rectLeftOrigin = 0x800;
    uint16_t rectRightOrigin = 0x800;
    FixedRect scissor;
    uint16_t scissorLeftOrigin = 0x800;
    uint16_t scissorRightOrigin = 0x800;
    uint32_t colorCombiner[2] = {};
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    float primColor[4] = {};
    float primLOD[2] = {};
    float primDepth[2] = {};
    float envColor[4] = {};
    float fogColor[4] = {};
    float blendColor[4] = {};
    float keyCenter[3] = {};
    float keyScale[3] = {};
    float keyWidth[3] = {};
    int32_t convertK[6] = {};
    uint32_t fillColor = 0;
    uint32_t rdpTileIndex = 0;
    uint32_t rdpTileCount = 0;
    uint32_t loadOperationIndex = 0;
    uint32_t loadOperationCount = 0;
    uint8_t rectMode = 0;
    uint8_t scissorMode = 0;
    uint8_t textureOn = 0;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint8_t noNearClipping = 0;
    uint32_t geometryMode = 0;
    uint32_t objRenderMode = 0;
    uint32_t cullMask = 0;
    uint32_t shadeSmoothMask = 0;
    uint8_t extendedType = 0;
    uint32_t extendedValue = 0;
    uint32_t extendedFlags = 0;
    DrawCallMaterial material;
    uint32_t changedAttributes = 0;
    // Written by the full sync.
    ShaderDescription shaderDesc;
    uint32_t rectIndexStart = 0;
    uint32_t faceIndicesStart = 0;
    // Packed RGBA8 tint of the debugger, 0 for none; read and written through the two functions
    // below, since the debugger writes it while the workload thread records the frame.
    uint32_t highlightColor = 0;
    uint8_t interpolationEnabled = 0;

    // A texture rectangle drawn at one texel per pixel (steps of +-1.0 in s5.10).
    bool hasUnitTextureScale() const { return (dsdx == 1024 || dsdx == -1024) && (dtdy == 1024 || dtdy == -1024); }
};

inline uint32_t loadHighlightColor(const DrawCall &drawCall) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t &>(drawCall.highlightColor)).load(std::memory_order_relaxed);
}
inline void storeHighlightColor(DrawCall &drawCall, uint32_t color) {
    std::atomic_ref<uint32_t>(drawCall.highlightColor).store(color, std::memory_order_relaxed);
}

// The RDP's tile shift as a scale: 0 keeps, 1-10 divide by 2^shift, 11-15 multiply by 2^(16 - shift).
inline float tileShiftFactor(uint8_t shift) {
    shift &= 15;
    if (shift == 0) {
        return 1.0f;
    }
    return shift <= 10 ? 1.0f / float(1u << shift) : float(1u << (16 - shift));
}

// One sampled tile of a draw call.
struct DrawCallTile {
    TileDescriptor tile;
    uint64_t textureHash = 0;
    uint16_t sampleWidth = 0;
    uint16_t sampleHeight = 0;
    uint16_t rowTexels = 0;
    uint32_t tlut = 0;
    int32_t minS = 0;
    int32_t minT = 0;
    int32_t maxS = 0;
    int32_t maxT = 0;
    // The TMEM it samples was filled from a framebuffer drawn this frame.
    uint8_t readsFramebuffer = 0;
    uint8_t usesTileCopy = 0;
    uint16_t tileCopyWidth = 0;
    uint16_t tileCopyHeight = 0;
    uint8_t reinterpretTileCopy = 0;
    uint8_t tileCopySiz = 0;
    uint8_t tileCopyFmt = 0;
    // The draws may sample beyond what TMEM holds.
    uint8_t exceedsTMEM = 0;
    uint8_t valid = 0;
};

} // namespace Tolvo
