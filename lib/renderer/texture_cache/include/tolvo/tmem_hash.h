#pragma once

// The identity of a texture: a hash of exactly the TMEM bytes a tile samples, the palette
// entries its texels use and the parameters that change how those bytes are read.

#include "tolvo/tile_descriptor.h"

#include <cstdint>

namespace Tolvo {

// The hash rules packs were made with; textures loaded now are keyed by the last one.
constexpr uint32_t TMEMHashVersion = 5;

// XXH3-64 (seed 0) of the texel spans, the palette (when tlut is not 0) and a 12-byte trailer,
// under hash version 1 to 5. tlut is the draw's TLUT-type bits of the other-mode word (0, 0x8000
// or 0xC000). tmem is the whole 4096-byte TMEM image. Allocates nothing.
uint64_t hashTMEM(const uint8_t *tmem, const TileDescriptor &tile, uint16_t width, uint16_t height, int32_t tlut,
                  uint32_t version);

} // namespace Tolvo
