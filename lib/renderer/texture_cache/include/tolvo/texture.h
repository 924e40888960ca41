#pragma once

// GPU textures: TMEM textures of the texture cache and images decoded from DDS and PNG files or
// RGBA pixels. Decoding records the upload into a command list the caller executes; the caller
// keeps the staging buffer alive until then.

#include "tolvo/tile_descriptor.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "drenn/drenn.h"

namespace Tolvo {

struct Texture {
    // Frame of the TMEM load (TMEM textures only).
    uint64_t creationFrame = 0;
    // What shaders sample.
    std::unique_ptr<drenn::RenderTexture> texture;
    // Raw TMEM bytes, one R8_UINT texel each (TMEM textures only).
    std::unique_ptr<drenn::RenderTexture> tmem;
    drenn::RenderFormat format = drenn::RenderFormat::UNKNOWN;
    // Size of texture; DDS images are rounded up to whole blocks.
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    TileDescriptor loadTile;
    uint32_t mipmaps = 0;
    // Bytes staged for the upload; the replacement pool's accounting.
    uint64_t memorySize = 0;
    // The TMEM copy, kept so replacements can be matched again under other hash versions.
    std::vector<uint8_t> bytesTMEM;
    bool decodeTMEM = false;

    // Makes dst a one-mip R8G8B8A8_UNORM texture from height rows of rowBytes bytes each, packed
    // one after the other in bytes (byteCount long), whose first width x 4 bytes are the pixels.
    // Records the move to COPY_DEST and the copy on the open list; the staging buffer replaces
    // what uploadBuffer held. With a pool the staging buffer comes from it, under poolMutex
    // when one is given. False, with nothing made or recorded, for a size that fitsImageLimits
    // refuses.
    static bool setRGBA32(Texture *dst, drenn::RenderDevice *device, drenn::RenderCommandList *list,
                          const uint8_t *bytes, uint64_t byteCount, uint32_t width, uint32_t height, uint32_t rowBytes,
                          std::unique_ptr<drenn::RenderBuffer> &uploadBuffer, drenn::RenderPool *pool = nullptr,
                          std::mutex *poolMutex = nullptr);
};

// Largest width or height of an image file that is loaded.
constexpr uint32_t MaxImageDimension = 16384;
// Largest image made from a file or from pixels, in bytes staged for its upload: a 4096 x 4096
// RGBA8 image. A small compressed file can claim far more; its header is checked first.
constexpr uint64_t MaxImageBytes = 64ull << 20;

// Whether an image of the size fits: no side 0 or past the device's largest texture or
// MaxImageDimension, and stagedBytes within MaxImageBytes.
bool fitsImageLimits(const drenn::RenderDevice *device, uint64_t width, uint64_t height, uint64_t stagedBytes);

// A texture from the bytes of a DDS file (format and mips as stored) or a PNG file (decoded to
// RGBA8 and made by setRGBA32), or null for anything else or a file that does not decode. The
// upload is recorded on the open list; staging, pool and poolMutex as for setRGBA32.
std::unique_ptr<Texture> loadTextureFromBytes(drenn::RenderDevice *device, drenn::RenderCommandList *list,
                                              const std::vector<uint8_t> &bytes,
                                              std::unique_ptr<drenn::RenderBuffer> &uploadBuffer,
                                              drenn::RenderPool *pool = nullptr, std::mutex *poolMutex = nullptr);

// An upload-heap buffer of the size, from the pool (under poolMutex when given) or the device.
std::unique_ptr<drenn::RenderBuffer> createStagingBuffer(drenn::RenderDevice *device, uint64_t size,
                                                         drenn::RenderPool *pool, std::mutex *poolMutex);

} // namespace Tolvo
