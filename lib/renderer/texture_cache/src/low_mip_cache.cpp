#include "tolvo/low_mip_cache.h"

#include "tolvo/dds_image.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace Tolvo {

namespace {

constexpr uint32_t LowMipMagic = 0x434D4F4C;  // "LOMC"
constexpr uint32_t LowMipVersion = 3;
constexpr uint64_t LowMipHeaderSize = 28;
constexpr uint64_t MipAlignment = 512;

uint32_t read32(const uint8_t *p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

uint64_t alignUp(uint64_t offset) {
    return (offset + MipAlignment - 1) / MipAlignment * MipAlignment;
}

struct MipCopy {
    Texture *texture;
    uint32_t mip;
    uint32_t width;
    uint32_t height;
    uint32_t rowWidth;
    uint64_t offset;
};

} // namespace

bool LowMipCache::load(drenn::RenderDevice *device, drenn::RenderCommandList *list, const uint8_t *bytes,
                       uint64_t size, std::unique_ptr<drenn::RenderBuffer> &stagingBuffer,
                       LowMipTextureMap &lowMipTextures, uint64_t &byteCount) {
    if (size == 0) {
        return true;
    }
    stagingBuffer = device->createBuffer({.size = size, .heapType = drenn::RenderHeapType::UPLOAD});
    if (auto *mapped = static_cast<uint8_t *>(stagingBuffer->map(0, nullptr))) {
        std::memcpy(mapped, bytes, size);
        stagingBuffer->unmap(0, nullptr);
    }

    std::vector<std::pair<std::string, std::unique_ptr<Texture>>> created;
    std::vector<drenn::RenderTextureBarrier> barriers;
    std::vector<MipCopy> copies;
    uint64_t offset = 0;
    while (offset < size) {
        // All arithmetic in 64 bits: counts and sizes come from the file.
        if (size - offset < LowMipHeaderSize) {
            return false;
        }
        const uint8_t *record = bytes + offset;
        const uint32_t width = read32(record + 8);
        const uint32_t height = read32(record + 12);
        const uint32_t dxgiFormat = read32(record + 16);
        const uint64_t mipCount = read32(record + 20);
        const uint64_t pathLength = read32(record + 24);
        const drenn::RenderFormat format = dxgiToRenderFormat(dxgiFormat);
        if (read32(record) != LowMipMagic || read32(record + 4) > LowMipVersion || mipCount == 0 ||
            format == drenn::RenderFormat::UNKNOWN) {
            return false;
        }
        const uint64_t arraysEnd = LowMipHeaderSize + 8 * mipCount;
        if (arraysEnd > size - offset || pathLength > size - offset - arraysEnd) {
            return false;
        }
        // A texture the device can make: sizes within bounds, no more mips than the largest side has.
        if (width == 0 || height == 0 || width > MaxImageDimension || height > MaxImageDimension ||
            mipCount > uint64_t(std::bit_width(std::max(width, height)))) {
            return false;
        }
        const uint8_t *dataSizes = record + LowMipHeaderSize;
        const uint8_t *pitches = dataSizes + 4 * mipCount;
        std::string path(reinterpret_cast<const char *>(record + arraysEnd), pathLength);
        std::replace(path.begin(), path.end(), '\\', '/');
        offset += arraysEnd + pathLength;

        if (lowMipTextures.count(path) != 0) {
            for (uint64_t i = 0; i < mipCount; i++) {
                offset = alignUp(offset) + read32(dataSizes + 4 * i);
            }
            if (offset > size) {
                return false;
            }
            continue;
        }

        const uint64_t unitBytes = dxgiBitsPerPixelOrBlock(dxgiFormat) / 8;
        const DDSBlockSize block = dxgiBlockSize(dxgiFormat);
        if (unitBytes == 0) {
            return false;
        }
        auto texture = std::make_unique<Texture>();
        texture->format = format;
        texture->width = width;
        texture->height = height;
        texture->mipmaps = uint32_t(mipCount);
        for (uint32_t i = 0; i < mipCount; i++) {
            offset = alignUp(offset);
            const uint64_t dataSize = read32(dataSizes + 4 * i);
            const uint64_t pitch = read32(pitches + 4 * i);
            if (offset > size || dataSize > size - offset) {
                return false;
            }
            // The copy reads whole rows at the pitch; they must lie inside the mip's data.
            const uint32_t mipWidth = std::max(width >> i, 1u);
            const uint32_t mipHeight = std::max(height >> i, 1u);
            const uint64_t rowBytes = (mipWidth + block.width - 1) / block.width * unitBytes;
            const uint64_t rows = (mipHeight + block.height - 1) / block.height;
            const uint64_t rowWidth = (pitch + unitBytes - 1) / unitBytes * block.width;
            if (pitch < rowBytes || rowWidth > UINT32_MAX || (rows - 1) * pitch + rowBytes > dataSize) {
                return false;
            }
            copies.push_back({texture.get(), i, mipWidth, mipHeight, uint32_t(rowWidth), offset});
            offset += dataSize;
            texture->memorySize += dataSize;
        }
        created.emplace_back(std::move(path), std::move(texture));
    }

    // Every record read. Of a path listed twice in one file the later record stands; the
    // earlier one is neither made nor copied.
    std::unordered_map<std::string, size_t> lastRecord;
    for (size_t i = 0; i < created.size(); i++) {
        lastRecord[created[i].first] = i;
    }
    std::vector<const Texture *> dropped;
    for (size_t i = 0; i < created.size(); i++) {
        Texture *texture = created[i].second.get();
        if (lastRecord[created[i].first] != i) {
            dropped.push_back(texture);
            continue;
        }
        texture->texture = device->createTexture({
            .dimension = drenn::RenderTextureDimension::TEXTURE_2D,
            .width = texture->width,
            .height = texture->height,
            .depth = 1,
            .mipLevels = texture->mipmaps,
            .arraySize = 1,
            .multisampling = {.sampleCount = 1},
            .format = texture->format,
        });
        barriers.push_back({texture->texture.get(), drenn::RenderTextureLayout::COPY_DEST});
    }
    list->barriers(drenn::RenderBarrierStage::COPY, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    for (const MipCopy &copy : copies) {
        if (std::find(dropped.begin(), dropped.end(), copy.texture) != dropped.end()) {
            continue;
        }
        list->copyTextureRegion(drenn::RenderTextureCopyLocation::Subresource(copy.texture->texture.get(), copy.mip),
                                drenn::RenderTextureCopyLocation::PlacedFootprint(stagingBuffer.get(),
                                                                                  copy.texture->format, copy.width,
                                                                                  copy.height, 1, copy.rowWidth,
                                                                                  copy.offset));
    }
    for (size_t i = 0; i < created.size(); i++) {
        if (lastRecord[created[i].first] == i) {
            byteCount += created[i].second->memorySize;
            lowMipTextures[created[i].first] = {std::move(created[i].second), false};
        }
    }
    return true;
}

} // namespace Tolvo
