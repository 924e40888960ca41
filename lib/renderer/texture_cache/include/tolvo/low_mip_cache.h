#pragma once

// The low-mip cache file "tolvo-low-mip-cache.bin" of a texture pack: the smallest mips of many
// of its images, laid out for the GPU, so each has a texture as soon as the pack is loaded.

#include "tolvo/texture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace Tolvo {

struct LowMipTexture {
    std::unique_ptr<Texture> texture;
    // Set once the upload thread has moved the texture to the shader-read layout.
    bool transitioned = false;
};

// By the image's path in the pack, '/' separated.
using LowMipTextureMap = std::unordered_map<std::string, LowMipTexture>;

namespace LowMipCache {

// Stages the whole file in stagingBuffer (kept alive by the caller until list has executed),
// makes a texture of every record whose path lowMipTextures does not hold yet, records their
// copies on the open list and adds their memory to byteCount. False, with nothing stored or
// recorded, when any record is bad.
bool load(drenn::RenderDevice *device, drenn::RenderCommandList *list, const uint8_t *bytes, uint64_t size,
          std::unique_ptr<drenn::RenderBuffer> &stagingBuffer, LowMipTextureMap &lowMipTextures, uint64_t &byteCount);

} // namespace LowMipCache

} // namespace Tolvo
