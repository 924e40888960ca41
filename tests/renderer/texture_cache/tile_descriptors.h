#pragma once

// Tile descriptors for test textures, by the fields a TMEM load sets.

#include "tolvo/tile_descriptor.h"

#include <cstdint>

namespace tolvo_test {

inline Tolvo::TileDescriptor tile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette = 0) {
    Tolvo::TileDescriptor t;
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmem;
    t.palette = palette;
    return t;
}

} // namespace tolvo_test
