#pragma once

#include "tolvo/tile_descriptor.h"

#include <cstdint>

namespace Tolvo {

// One recorded TMEM load, replayed into TMEM at the full sync.
struct LoadOperation {
    enum class Type : uint32_t {
        Tile = 0,
        Block = 1,
        TLUT = 2,
    };

    Type type = Type::Tile;
    TileDescriptor tile;   // after the command stored its coordinates
    TextureImage texture;  // at the time of the load
    uint8_t tileIndex = 0;
    // As given; for a block: uls, ult, texel count - 1, dxt.
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;
};

} // namespace Tolvo
