#pragma once

// The low-mip cache file "tolvo-low-mip-cache.bin" of a texture pack: the smallest mips of many
// of its images, laid out for the GPU, so each has a texture as soon as the pack is loaded.

#include "tolvo/texture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tolvo {

struct LowMipTexture {
    std::unique_ptr<Texture> texture;
    // Set once the upload thread has moved the texture to the shader-read layout.
    bool transitioned = false;
};

// By the image's path in the pack, '/' separated.
using LowMipTextureMap = std::unordered_map<std::string, LowMipTexture>;

namespace LowMipCache {

// One mip's copy from the file: offset is 512-aligned and addressable by the copy, and all the
// copy reads (copyFootprint) lies inside the mip's data.
struct MipCopy {
    uint32_t mip;
    uint32_t width;
    uint32_t height;
    uint32_t rowWidth;
    uint64_t offset;
};

// A record whose texture is to be made.
struct Record {
    std::string path;  // '/' separated
    drenn::RenderFormat format;
    uint32_t dxgiFormat;  // as the file gives it
    uint32_t width;
    uint32_t height;
    uint64_t memorySize;  // the mips' data sizes
    std::vector<MipCopy> mips;
};

// Reads and checks every record of a low-mip file into records, in file order. Records whose path
// known holds are stepped over; of a path listed twice only the later record is kept. False when
// any record is bad.
bool readRecords(const uint8_t *bytes, uint64_t size, const LowMipTextureMap &known, std::vector<Record> &records);

// Stages the whole file in stagingBuffer (kept alive by the caller until list has executed),
// makes a texture of every record whose path lowMipTextures does not hold yet, records their
// copies on the open list and adds their memory to byteCount. False, with nothing stored or
// recorded, when any record is bad.
bool load(drenn::RenderDevice *device, drenn::RenderCommandList *list, const uint8_t *bytes, uint64_t size,
          std::unique_ptr<drenn::RenderBuffer> &stagingBuffer, LowMipTextureMap &lowMipTextures, uint64_t &byteCount);

} // namespace LowMipCache

} // namespace Tolvo
