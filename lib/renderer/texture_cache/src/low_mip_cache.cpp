/*
 * Reads a container of small textures, one record after another, and records the GPU work that
 * uploads them. load first has readRecords check the whole container and list the textures that
 * the map does not hold yet, so a refused record stops it before it creates anything on the
 * device. The container is then copied unchanged into one staging buffer, which makes a mip's
 * offset in the file its offset in the buffer too. Textures, barriers and copies follow, and at
 * the end the map takes ownership of the textures.
 */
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
// Seven 32-bit fields: magic, version, width, height, DXGI format, mip count and path length. The
// data sizes of the mips, their pitches and the path follow without padding.
constexpr uint64_t LowMipHeaderSize = 28;
constexpr uint64_t MipAlignment = 512;

// Copies the bytes out because a record starts wherever the one before it ended, so a field may
// lie at an address unfit for a direct uint32_t read.
uint32_t read32(const uint8_t *p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// Leaves a multiple of MipAlignment as it is: 512 stays 512, while 513 becomes 1024.
uint64_t alignUp(uint64_t offset) {
    return (offset + MipAlignment - 1) / MipAlignment * MipAlignment;
}

} // namespace

// Collects into a local list and appends to records only after the last record has passed, so a
// refused file leaves the output as it was.
bool LowMipCache::readRecords(const uint8_t *bytes, uint64_t size, const LowMipTextureMap &known,
                              std::vector<Record> &records) {
    std::vector<Record> read;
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
        // With 3 mips the arrays end at 28 + 24 = 52, where the path begins. The arrays are tested
        // first, because the subtraction in the path test would wrap below zero if they ran past
        // the end.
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

        // A known texture is stepped over by its data sizes alone, and its pitches are not
        // checked. The mip count is small by now, so the 64-bit sum cannot wrap and one test after
        // the loop is enough.
        if (known.count(path) != 0) {
            for (uint64_t i = 0; i < mipCount; i++) {
                offset = alignUp(offset) + read32(dataSizes + 4 * i);
            }
            if (offset > size) {
                return false;
            }
            continue;
        }

        if (dxgiBitsPerPixelOrBlock(dxgiFormat) < 8) {
            return false;
        }
        Record &out = read.emplace_back(Record{std::move(path), format, dxgiFormat, width, height, 0, {}});
        for (uint32_t i = 0; i < mipCount; i++) {
            // Padding counts from the start of the file, not of the record. The loop for known
            // textures must step in the same way, or the next header would be read from the wrong
            // place.
            offset = alignUp(offset);
            const uint64_t dataSize = read32(dataSizes + 4 * i);
            const uint64_t pitch = read32(pitches + 4 * i);
            if (offset > size || dataSize > size - offset) {
                return false;
            }
            // The copy steps whole blocks from row to row, from an offset it can address; all it
            // reads must lie inside the mip's data.
            const uint32_t mipWidth = std::max(width >> i, 1u);
            const uint32_t mipHeight = std::max(height >> i, 1u);
            const CopyFootprint footprint = copyFootprint(dxgiFormat, mipWidth, mipHeight, pitch);
            if (pitch < footprint.rowBytes || footprint.rowWidth > UINT32_MAX || footprint.extent() > dataSize ||
                !isCopyOffsetAligned(dxgiFormat, offset)) {
                return false;
            }
            out.mips.push_back({i, mipWidth, mipHeight, uint32_t(footprint.rowWidth), offset});
            offset += dataSize;
            out.memorySize += dataSize;
        }
    }

    // Every record read. Of a path listed twice in one file the later record stands.
    std::unordered_map<std::string, size_t> lastRecord;
    // Paths a, b, a give a = 2 and b = 1, so records 1 and 2 are kept, in file order. If both
    // stayed, load would replace the first texture in the map while the command list still refers
    // to it.
    for (size_t i = 0; i < read.size(); i++) {
        lastRecord[read[i].path] = i;
    }
    for (size_t i = 0; i < read.size(); i++) {
        if (lastRecord[read[i].path] == i) {
            records.push_back(std::move(read[i]));
        }
    }
    return true;
}

bool LowMipCache::load(drenn::RenderDevice *device, drenn::RenderCommandList *list, const uint8_t *bytes,
                       uint64_t size, std::unique_ptr<drenn::RenderBuffer> &stagingBuffer,
                       LowMipTextureMap &lowMipTextures, uint64_t &byteCount) {
    if (size == 0) {
        return true;
    }
    std::vector<Record> records;
    if (!readRecords(bytes, size, lowMipTextures, records)) {
        return false;
    }
    // The caller receives this buffer and must keep it until the GPU has run the list, since the
    // copies recorded below read from it then.
    stagingBuffer = device->createBuffer({.size = size, .heapType = drenn::RenderHeapType::UPLOAD});
    if (auto *mapped = static_cast<uint8_t *>(stagingBuffer->map(0, nullptr))) {
        std::memcpy(mapped, bytes, size);
        stagingBuffer->unmap(0, nullptr);
    }

    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<drenn::RenderTextureBarrier> barriers;
    for (const Record &record : records) {
        auto &texture = textures.emplace_back(std::make_unique<Texture>());
        texture->format = record.format;
        texture->width = record.width;
        texture->height = record.height;
        texture->mipmaps = uint32_t(record.mips.size());
        texture->memorySize = record.memorySize;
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
    // The textures must be in the COPY_DEST layout before the copies run. Nothing here moves them
    // on to a layout for sampling.
    list->barriers(drenn::RenderBarrierStage::COPY, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    for (size_t i = 0; i < records.size(); i++) {
        for (const MipCopy &copy : records[i].mips) {
            list->copyTextureRegion(
                drenn::RenderTextureCopyLocation::Subresource(textures[i]->texture.get(), copy.mip),
                drenn::RenderTextureCopyLocation::PlacedFootprint(stagingBuffer.get(), records[i].format, copy.width,
                                                                  copy.height, 1, copy.rowWidth, copy.offset));
        }
    }
    // Ownership moves only now because the copies above needed the texture pointers. byteCount is
    // added to, not reset, so a caller can sum over several files.
    for (size_t i = 0; i < records.size(); i++) {
        byteCount += textures[i]->memorySize;
        lowMipTextures[records[i].path] = {std::move(textures[i]), false};
    }
    return true;
}

} // namespace Tolvo
