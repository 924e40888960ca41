/*
 * Turns image bytes into a GPU texture by recording an upload in a command list.
 * loadTextureFromBytes picks the decoder by the leading bytes, and PNG data is decoded to four
 * channels and passed to setRGBA32. That method creates the texture, fills a staging buffer with
 * aligned rows and records the copy. The GPU reads the staging buffer only when the list runs, so
 * the caller must keep uploadBuffer until then.
 */
#include "tolvo/texture.h"

#include "tolvo/dds_image.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace Tolvo {

namespace {

// A row of 100 RGBA pixels has 400 bytes and takes up 512 in the buffer.
constexpr uint32_t RowPitchAlignment = 256;

// Rows of an upload buffer start at multiples of RowPitchAlignment.
uint64_t stagedPitch(uint64_t rowBytes) { return (rowBytes + RowPitchAlignment - 1) / RowPitchAlignment * RowPitchAlignment; }

bool startsWith(const std::vector<uint8_t> &bytes, const uint8_t (&signature)[4]) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), signature, 4) == 0;
}

std::unique_ptr<Texture> loadPNG(drenn::RenderDevice *device, drenn::RenderCommandList *list,
                                 const std::vector<uint8_t> &bytes, std::unique_ptr<drenn::RenderBuffer> &uploadBuffer,
                                 drenn::RenderPool *pool, std::mutex *poolMutex) {
    // The decoder takes the length as an int, so a larger file would reach it with a wrong or
    // negative size.
    if (bytes.size() > uint64_t(INT_MAX)) {
        return nullptr;
    }
    // The size is checked before anything is decoded or created.
    int width = 0, height = 0, channels = 0;
    // Reads just the header and judges the size with the same row pitch that setRGBA32 will use,
    // so an oversized image is refused before memory for its pixels is allocated.
    if (stbi_info_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels) == 0 || width <= 0 ||
        height <= 0 || !fitsImageLimits(device, uint64_t(width), uint64_t(height), uint64_t(height) * stagedPitch(uint64_t(width) * 4))) {
        return nullptr;
    }
    // The final 4 asks for four channels whatever the file has, which is why rowBytes below is
    // width * 4 and channels is not used.
    stbi_uc *pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        return nullptr;
    }
    auto texture = std::make_unique<Texture>();
    const uint32_t rowBytes = uint32_t(width) * 4;
    const bool made = Texture::setRGBA32(texture.get(), device, list, pixels, uint64_t(rowBytes) * uint32_t(height),
                                         uint32_t(width), uint32_t(height), rowBytes, uploadBuffer, pool, poolMutex);
    // The pixels can go whether or not the call succeeded, since setRGBA32 has copied what it
    // needs into the staging buffer.
    stbi_image_free(pixels);
    return made ? std::move(texture) : nullptr;
}

} // namespace

// Takes 64-bit values so that callers can pass products that have not wrapped. Sides of zero are
// refused, and the lower of the device's limit and MaxImageDimension applies.
bool fitsImageLimits(const drenn::RenderDevice *device, uint64_t width, uint64_t height, uint64_t stagedBytes) {
    const uint64_t largest = std::min<uint64_t>(device->getCapabilities().maxTextureSize, MaxImageDimension);
    return width > 0 && height > 0 && width <= largest && height <= largest && stagedBytes <= MaxImageBytes;
}

// Without a pool the buffer comes straight from the device. Pass poolMutex when other threads
// share the pool, because without it the pool is used unlocked.
std::unique_ptr<drenn::RenderBuffer> createStagingBuffer(drenn::RenderDevice *device, uint64_t size,
                                                         drenn::RenderPool *pool, std::mutex *poolMutex) {
    const drenn::RenderBufferDesc desc = {.size = size, .heapType = drenn::RenderHeapType::UPLOAD};
    if (pool == nullptr) {
        return device->createBuffer(desc);
    }
    if (poolMutex == nullptr) {
        return pool->createBuffer(desc);
    }
    std::lock_guard lock(*poolMutex);
    return pool->createBuffer(desc);
}

// Returns false before dst or uploadBuffer is touched if a row is too short for its pixels or the
// image is too large. rowBytes may exceed width * 4 when the source has padded rows.
bool Texture::setRGBA32(Texture *dst, drenn::RenderDevice *device, drenn::RenderCommandList *list,
                        const uint8_t *bytes, uint64_t byteCount, uint32_t width, uint32_t height, uint32_t rowBytes,
                        std::unique_ptr<drenn::RenderBuffer> &uploadBuffer, drenn::RenderPool *pool,
                        std::mutex *poolMutex) {
    const uint64_t pitch = stagedPitch(rowBytes);
    const uint64_t stagedSize = uint64_t(height) * pitch;
    if (rowBytes < uint64_t(width) * 4 || !fitsImageLimits(device, width, height, stagedSize)) {
        return false;
    }
    dst->format = drenn::RenderFormat::R8G8B8A8_UNORM;
    dst->width = width;
    dst->height = height;
    dst->mipmaps = 1;
    dst->texture = device->createTexture({
        .dimension = drenn::RenderTextureDimension::TEXTURE_2D,
        .width = width,
        .height = height,
        .depth = 1,
        .mipLevels = 1,
        .arraySize = 1,
        .multisampling = {.sampleCount = 1},
        .format = dst->format,
    });

    uploadBuffer = createStagingBuffer(device, stagedSize, pool, poolMutex);
    // Counts the staged size including row padding, not the bare pixels: 100 by 10 pixels count as
    // 5120 bytes, not 4000.
    dst->memorySize = stagedSize;

    // Never reads past byteCount, whatever the rows claim.
    if (auto *mapped = static_cast<uint8_t *>(uploadBuffer->map(0, nullptr))) {
        // When the source rows already have the aligned pitch, one copy moves the whole image.
        // Otherwise each row is moved to its own aligned start.
        if (rowBytes == pitch) {
            std::memcpy(mapped, bytes, std::min(stagedSize, byteCount));
        } else {
            // With 1000 bytes given for rows of 400, rows 0 and 1 are copied whole, row 2 gets 200
            // bytes and the loop ends there.
            for (uint32_t row = 0; row < height && uint64_t(row) * rowBytes < byteCount; row++) {
                const uint64_t rowStart = uint64_t(row) * rowBytes;
                std::memcpy(mapped + uint64_t(row) * pitch, bytes + rowStart,
                            std::min<uint64_t>(rowBytes, byteCount - rowStart));
            }
        }
        uploadBuffer->unmap(0, nullptr);
    }

    // The copy needs the COPY_DEST layout. The texture is left in it, so a later barrier has to
    // prepare it for sampling.
    const drenn::RenderTextureBarrier toCopy = {dst->texture.get(), drenn::RenderTextureLayout::COPY_DEST};
    list->barriers(drenn::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    // The row width of the footprint counts pixels, not bytes, hence pitch / 4: a pitch of 512
    // gives 128, of which the first width pixels are used.
    list->copyTextureRegion(drenn::RenderTextureCopyLocation::Subresource(dst->texture.get()),
                            drenn::RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(), dst->format, width,
                                                                              height, 1, uint32_t(pitch / 4)));
    return true;
}

// Goes by content, not by file name, so a PNG stored under a ".dds" name still loads. Input that
// is too short, of another type or refused by its decoder gives null.
std::unique_ptr<Texture> loadTextureFromBytes(drenn::RenderDevice *device, drenn::RenderCommandList *list,
                                              const std::vector<uint8_t> &bytes,
                                              std::unique_ptr<drenn::RenderBuffer> &uploadBuffer,
                                              drenn::RenderPool *pool, std::mutex *poolMutex) {
    static constexpr uint8_t ddsSignature[4] = {'D', 'D', 'S', ' '};
    static constexpr uint8_t pngSignature[4] = {0x89, 'P', 'N', 'G'};
    if (startsWith(bytes, ddsSignature)) {
        auto texture = std::make_unique<Texture>();
        if (!loadDDS(texture.get(), device, list, bytes, uploadBuffer, pool, poolMutex)) {
            return nullptr;
        }
        return texture;
    }
    if (startsWith(bytes, pngSignature)) {
        return loadPNG(device, list, bytes, uploadBuffer, pool, poolMutex);
    }
    return nullptr;
}

} // namespace Tolvo
