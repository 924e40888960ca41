#pragma once

#include "tolvo/tile_descriptor.h"

#include <cstdint>
#include <vector>

namespace Tolvo {

// One queued TMEM upload.
struct TextureUpload {
    // The texture's key in the texture map.
    uint64_t hash = 0;
    // Frame counter at queue time; becomes the texture's creation frame.
    uint64_t creationFrame = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // Palette mode of the draw (0 = none).
    uint32_t tlut = 0;
    // The tile the texture is sampled through.
    TileDescriptor loadTile;
    // A copy of TMEM, at most 4096 bytes, possibly empty.
    std::vector<uint8_t> bytes;
    // Decode the bytes into an RGBA texture on the GPU.
    bool decodeTMEM = false;
};

// The texture-decode shader's push constants.
struct TextureDecodeCB {
    uint32_t Resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t address;  // byte address in TMEM
    uint32_t stride;   // bytes per row in TMEM
    uint32_t tlut;
    uint32_t palette;
};

} // namespace Tolvo
