#pragma once

// GPU textures made from image files or RGBA pixels. The upload is recorded into a command list
// the caller executes; the caller keeps the staging buffer alive until then.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "drenn/drenn.h"

namespace Tolvo {

struct Texture {
    std::unique_ptr<drenn::RenderTexture> texture;
    drenn::RenderFormat format = drenn::RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipmaps = 0;
    // Bytes staged for the upload.
    uint64_t memorySize = 0;

    // Makes dst a one-mip R8G8B8A8_UNORM texture from height rows of rowBytes bytes each, packed
    // one after the other in bytes (byteCount long), whose first width x 4 bytes are the pixels.
    // Records the move to COPY_DEST and the copy on the open list; the staging buffer replaces
    // what uploadBuffer held. With a pool the staging buffer comes from it, under poolMutex
    // when one is given.
    static void setRGBA32(Texture *dst, drenn::RenderDevice *device, drenn::RenderCommandList *list,
                          const uint8_t *bytes, uint64_t byteCount, uint32_t width, uint32_t height, uint32_t rowBytes,
                          std::unique_ptr<drenn::RenderBuffer> &uploadBuffer, drenn::RenderPool *pool = nullptr,
                          std::mutex *poolMutex = nullptr);
};

// A texture from the bytes of a PNG file (decoded to RGBA8 and made by setRGBA32), or null
// for anything else. DDS files are not decoded yet and give null too.
std::unique_ptr<Texture> loadTextureFromBytes(drenn::RenderDevice *device, drenn::RenderCommandList *list,
                                              const std::vector<uint8_t> &bytes,
                                              std::unique_ptr<drenn::RenderBuffer> &uploadBuffer,
                                              drenn::RenderPool *pool = nullptr, std::mutex *poolMutex = nullptr);

} // namespace Tolvo
