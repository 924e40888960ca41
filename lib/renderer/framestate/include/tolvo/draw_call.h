#pragma once

// One draw, formed in the State and copied by value into its projection.

#include "tolvo/fixed_rect.h"
#include "tolvo/tile_descriptor.h"

#include <cstdint>

namespace Tolvo {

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
    uint32_t changedAttributes = 0;
};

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
    uint8_t readsFramebuffer = 0;
    uint8_t usesTileCopy = 0;
    uint8_t valid = 0;
};

} // namespace Tolvo
