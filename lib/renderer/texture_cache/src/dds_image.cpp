/*
 * Reads DDS images from memory and turns them into textures. decodeDDSHeader fills a descriptor
 * with a DXGI format number, whether the file carries the extended header or only the older flags
 * and masks, and the FormatRanges table translates that number into a RenderFormat, a size and a
 * block size. loadDDS lays out the mips with copyFootprint, once as they lie in the file and once
 * as they go into the staging buffer, and checks them against the file's length before it creates
 * anything. It then fills the staging buffer and records the copies, which run only when the
 * command list is executed.
 */
#include "tolvo/dds_image.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

namespace Tolvo {

namespace {

// The legacy size is the 4-byte signature plus a 124-byte header; the extended one adds the 20
// bytes that follow when the FourCC is 'DX10'.
constexpr uint32_t LegacyHeaderSize = 128;
constexpr uint32_t ExtendedHeaderSize = 148;
constexpr uint32_t RowPitchAlignment = 256;
constexpr uint32_t MipOffsetAlignment = 512;

// The first character lands in the lowest byte, so the result equals what readU32 gets from the
// same four characters on a little-endian host. The cast through uint8_t keeps a negative char
// from spreading its sign over the other bytes.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// Does no bounds check: the caller must first compare the size with the header it reads from.
uint32_t readU32(const std::vector<uint8_t> &bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// DXGI number ranges and the RenderFormat of their first member. The depth formats D32_FLOAT
// (40) and D16_UNORM (55) are left out: a texture of theirs cannot be copied to or sampled as
// colour.
struct FormatRange {
    // bits counts one texel when block is 1 and one whole 4x4 block when block is 4. Within a
    // range both numberings must run in step, since only the first pair is stored.
    uint32_t firstDXGI, lastDXGI, firstFormat, bits, block;
};

// The ranges do not overlap, so their order does not affect the result. {70, 72, 54, 64, 4} turns
// DXGI 70 to 72 into 54 to 56, at 8 bytes per 4x4 block.
constexpr FormatRange FormatRanges[] = {
    {1, 4, 1, 128, 1},   {5, 8, 5, 96, 1},     {9, 14, 9, 64, 1},    {15, 18, 15, 64, 1},  {27, 28, 19, 32, 1},
    {30, 32, 21, 32, 1}, {87, 87, 24, 32, 1},  {33, 38, 25, 32, 1},  {39, 39, 31, 32, 1},  {41, 43, 34, 32, 1},
    {48, 52, 37, 16, 1}, {53, 54, 42, 16, 1},  {56, 59, 45, 16, 1},  {60, 64, 49, 8, 1},   {70, 72, 54, 64, 4},
    {73, 78, 57, 128, 4}, {79, 81, 63, 64, 4}, {82, 84, 66, 128, 4}, {94, 96, 69, 128, 4}, {97, 99, 72, 128, 4},
};

const FormatRange *findRange(uint32_t dxgiFormat) {
    for (const FormatRange &range : FormatRanges) {
        if (dxgiFormat >= range.firstDXGI && dxgiFormat <= range.lastDXGI) {
            return &range;
        }
    }
    return nullptr;
}

// Besides four characters the field may hold a small plain number, compared here in the same way.
// DXT2 and DXT4 share the formats of DXT3 and DXT5, so the premultiplied alpha that sets them
// apart is not recorded. An unknown code gives 0, which lies in no FormatRange and so makes
// loadDDS refuse the file.
uint32_t legacyFourCCFormat(uint32_t code) {
    struct Entry {
        uint32_t code, format;
    };
    static constexpr Entry entries[] = {
        {28, 61},  {36, 11},  {110, 13}, {111, 54}, {112, 34}, {113, 10}, {114, 41}, {115, 16}, {116, 2},
        {fourCC('D', 'X', 'T', '1'), 71}, {fourCC('D', 'X', 'T', '2'), 74}, {fourCC('D', 'X', 'T', '3'), 74},
        {fourCC('D', 'X', 'T', '4'), 77}, {fourCC('D', 'X', 'T', '5'), 77}, {fourCC('A', 'T', 'I', '1'), 80},
        {fourCC('B', 'C', '4', 'U'), 80}, {fourCC('B', 'C', '4', 'S'), 81}, {fourCC('A', 'T', 'I', '2'), 83},
        {fourCC('B', 'C', '5', 'U'), 83}, {fourCC('B', 'C', '5', 'S'), 84},
    };
    for (const Entry &entry : entries) {
        if (entry.code == code) {
            return entry.format;
        }
    }
    return 0;
}

enum PixelFormatFlag : uint32_t {
    AlphaFlag = 0x2,
    FourCCFlag = 0x4,
    RGBFlag = 0x40,
    LuminanceFlag = 0x20000,
    BumpFlag = 0x80000,
};

// Matches only when the kind, the bit count and all four masks agree with an entry. 32 bits with
// red 0xFF0000, green 0xFF00, blue 0xFF and alpha 0xFF000000 gives 87, with blue in the lowest
// byte; a 24-bit layout has no entry and gives 0.
uint32_t legacyMaskFormat(uint32_t kind, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    struct Entry {
        uint32_t kind, bits, r, g, b, a, format;
    };
    static constexpr Entry entries[] = {
        {RGBFlag, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 28},
        {RGBFlag, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 87},
        {RGBFlag, 32, 0xFFFF, 0xFFFF0000, 0, 0, 35},
        {RGBFlag, 32, 0xFFFFFFFF, 0, 0, 0, 41},
        {LuminanceFlag, 8, 0xFF, 0, 0, 0, 61},
        {LuminanceFlag, 8, 0xFF, 0, 0, 0xFF00, 49},
        {LuminanceFlag, 16, 0xFFFF, 0, 0, 0, 56},
        {LuminanceFlag, 16, 0xFF, 0, 0, 0xFF00, 49},
        {BumpFlag, 16, 0xFF, 0xFF00, 0, 0, 51},
        {BumpFlag, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 31},
        {BumpFlag, 32, 0xFFFF, 0xFFFF0000, 0, 0, 37},
    };
    for (const Entry &e : entries) {
        if (e.kind == kind && e.bits == bits && e.r == r && e.g == g && e.b == b && e.a == a) {
            return e.format;
        }
    }
    return 0;
}

uint32_t legacyFormat(const std::vector<uint8_t> &bytes) {
    const uint32_t flags = readU32(bytes, 80);
    // The first flag set in this order decides, and its lookup is final even when it yields 0.
    for (uint32_t kind : {FourCCFlag, RGBFlag, LuminanceFlag, AlphaFlag, BumpFlag}) {
        if ((flags & kind) == 0) {
            continue;
        }
        if (kind == FourCCFlag) {
            return legacyFourCCFormat(readU32(bytes, 84));
        }
        return legacyMaskFormat(kind, readU32(bytes, 88), readU32(bytes, 92), readU32(bytes, 96), readU32(bytes, 100),
                                readU32(bytes, 104));
    }
    return 0;
}

// Divides instead of masking bits because the alignment need not be a power of two: for 12-byte
// texels loadDDS passes 768, and 1200 becomes 1536.
uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
uint64_t ceilDiv(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

// Where one mip's rows lie in the staging buffer and in the file.
struct MipLayout {
    uint64_t offset;      // in the staging buffer
    uint64_t pitch;       // staging bytes per row
    uint64_t rowBytes;    // bytes per row in the file
    uint64_t rows;        // rows in the file
    uint64_t rowWidth;    // the staging pitch in texels
    uint64_t fileOffset;  // of the mip's first slice
};

} // namespace

// The distance from the start of the range carries over: 71 is one past 70, so it becomes 54 + 1 =
// 55.
drenn::RenderFormat dxgiToRenderFormat(uint32_t dxgiFormat) {
    const FormatRange *range = findRange(dxgiFormat);
    if (range == nullptr) {
        return drenn::RenderFormat::UNKNOWN;
    }
    return drenn::RenderFormat(range->firstFormat + (dxgiFormat - range->firstDXGI));
}

// Gives 0 for an unlisted format; copyFootprint and isCopyOffsetAligned test for it before they
// divide.
uint32_t dxgiBitsPerPixelOrBlock(uint32_t dxgiFormat) {
    const FormatRange *range = findRange(dxgiFormat);
    return range != nullptr ? range->bits : 0;
}

DDSBlockSize dxgiBlockSize(uint32_t dxgiFormat) {
    const FormatRange *range = findRange(dxgiFormat);
    const uint32_t size = range != nullptr ? range->block : 1;
    return {size, size};
}

// Counts in units of a texel or a whole block. Format 71 at 100x50 with a pitch of 256 has 8-byte
// units, 25 blocks or 200 bytes a row, 13 rows, a stride of 256 and a row width of 256 / 8 * 4 =
// 128 texels. A pitch of 0 gives tightly packed rows, because the stride never drops below
// rowBytes.
CopyFootprint copyFootprint(uint32_t dxgiFormat, uint32_t width, uint32_t height, uint64_t pitch) {
    CopyFootprint footprint;
    footprint.unitBytes = dxgiBitsPerPixelOrBlock(dxgiFormat) / 8;
    if (footprint.unitBytes == 0) {
        return footprint;
    }
    const DDSBlockSize block = dxgiBlockSize(dxgiFormat);
    footprint.rowBytes = ceilDiv(width, block.width) * footprint.unitBytes;
    footprint.rows = ceilDiv(height, block.height);
    footprint.stride = std::max(ceilDiv(pitch, footprint.unitBytes) * footprint.unitBytes, footprint.rowBytes);
    footprint.rowWidth = footprint.stride / footprint.unitBytes * block.width;
    return footprint;
}

bool isCopyOffsetAligned(uint32_t dxgiFormat, uint64_t offset) {
    const uint64_t unitBytes = dxgiBitsPerPixelOrBlock(dxgiFormat) / 8;
    return unitBytes != 0 && offset % unitBytes == 0;
}

// True means only that the header could be read: the format may still be one that
// dxgiToRenderFormat does not know, and the pixel data is not looked at. On false the descriptor
// may already be partly filled.
bool decodeDDSHeader(const std::vector<uint8_t> &bytes, DDSDescriptor &descriptor) {
    if (bytes.size() < LegacyHeaderSize || readU32(bytes, 0) != fourCC('D', 'D', 'S', ' ')) {
        return false;
    }
    descriptor = {};
    descriptor.height = std::max(readU32(bytes, 12), 1u);
    descriptor.width = std::max(readU32(bytes, 16), 1u);
    descriptor.depth = std::max(readU32(bytes, 24), 1u);
    descriptor.mipCount = std::max(readU32(bytes, 28), 1u);
    descriptor.dimension = DDSDimension::Texture2D;

    // Sizes are checked before anything is computed from them.
    if (descriptor.width > MaxImageDimension || descriptor.height > MaxImageDimension ||
        descriptor.depth > MaxImageDimension ||
        descriptor.mipCount > uint32_t(std::bit_width(std::max(descriptor.width, descriptor.height)))) {
        // The bit width of the larger side is the length of a full mip chain: 256 allows 9 levels,
        // down to 1x1. The bound also keeps the shifts by mip index in loadDDS below 32.
        return false;
    }

    const uint32_t pixelFlags = readU32(bytes, 80);
    if ((pixelFlags & FourCCFlag) != 0 && readU32(bytes, 84) == fourCC('D', 'X', '1', '0')) {
        if (bytes.size() < ExtendedHeaderSize) {
            return false;
        }
        descriptor.format = readU32(bytes, 128);
        // 2, 3 and 4 stand for one, two and three dimensions; other values keep the Texture2D set
        // above. Bit 0x4 of the next field but one marks a cubemap.
        switch (readU32(bytes, 132) & 0xFF) {
        case 4:
            descriptor.dimension = DDSDimension::Texture3D;
            break;
        case 3:
            descriptor.dimension = (readU32(bytes, 136) & 0x4) != 0 ? DDSDimension::Cubemap : DDSDimension::Texture2D;
            break;
        case 2:
            descriptor.dimension = DDSDimension::Texture1D;
            break;
        default:
            break;
        }
        descriptor.headerSize = ExtendedHeaderSize;
        return true;
    }

    descriptor.format = legacyFormat(bytes);
    const uint32_t headerFlags = readU32(bytes, 8);
    const uint32_t caps2 = readU32(bytes, 112);
    if ((caps2 & 0x200000) != 0 || (headerFlags & 0x800000) != 0) {
        descriptor.dimension = DDSDimension::Texture3D;
    } else if ((caps2 & 0x200) != 0) {
        // 0xFC00 holds one bit for each of the six faces; a cubemap that lacks a face is refused.
        if ((caps2 & 0xFC00) != 0xFC00) {
            return false;
        }
        descriptor.dimension = DDSDimension::Cubemap;
    }
    descriptor.headerSize = LegacyHeaderSize;
    return true;
}

// dst and uploadBuffer are left alone until every check has passed, so false means nothing was
// created. On success uploadBuffer must outlive the execution of the command list, which reads
// from it.
bool loadDDS(Texture *dst, drenn::RenderDevice *device, drenn::RenderCommandList *list, const std::vector<uint8_t> &bytes,
             std::unique_ptr<drenn::RenderBuffer> &uploadBuffer, drenn::RenderPool *pool, std::mutex *poolMutex) {
    DDSDescriptor dds;
    if (!decodeDDSHeader(bytes, dds)) {
        return false;
    }
    const drenn::RenderFormat format = dxgiToRenderFormat(dds.format);
    if (format == drenn::RenderFormat::UNKNOWN || dds.dimension == DDSDimension::Cubemap) {
        return false;
    }

    const uint64_t bits = dxgiBitsPerPixelOrBlock(dds.format);
    const DDSBlockSize block = dxgiBlockSize(dds.format);
    // Block-compressed textures are created in whole blocks: a width of 130 becomes 132.
    const uint32_t width = uint32_t(alignUp(dds.width, block.width));
    const uint32_t height = uint32_t(alignUp(dds.height, block.height));
    // A one-dimensional texture has a single row.
    if (dds.dimension == DDSDimension::Texture1D && height != 1) {
        // This also turns away block-compressed formats, whose height of 1 was rounded up to 4.
        return false;
    }

    // Rows at 256-byte pitches, mips at 512-byte offsets; for 12-byte texels both are raised to a
    // multiple of the texel so that a copy can address them.
    const uint64_t unitBytes = bits / 8;
    // With 12-byte texels these become 768 and 1536; for texels of 1, 2, 4, 8 or 16 bytes they
    // stay 256 and 512. unitBytes cannot be 0 here, as unlisted formats have already returned.
    const uint64_t pitchAlignment = std::lcm(uint64_t(RowPitchAlignment), unitBytes);
    const uint64_t offsetAlignment = std::lcm(uint64_t(MipOffsetAlignment), unitBytes);
    std::vector<MipLayout> mips(dds.mipCount);
    uint64_t stagedSize = 0;
    uint64_t fileOffset = dds.headerSize;
    for (uint32_t i = 0; i < dds.mipCount; i++) {
        MipLayout &mip = mips[i];
        const uint32_t mipWidth = std::max(dds.width >> i, 1u);
        // Rows lie one after the other in the file, at the staging pitch in the buffer.
        const CopyFootprint inFile = copyFootprint(dds.format, mipWidth, std::max(dds.height >> i, 1u), 0);
        // Uses the rounded height, so it can have more rows than the file. A height of 9 becomes
        // 12: mip 1 is 4 texels or one block row in the file, but 6 texels or two block rows here.
        const CopyFootprint staged = copyFootprint(dds.format, mipWidth, std::max(height >> i, 1u),
                                                   alignUp(inFile.rowBytes, pitchAlignment));
        mip.rowBytes = inFile.rowBytes;
        mip.rows = inFile.rows;
        mip.pitch = staged.stride;
        mip.rowWidth = staged.rowWidth;
        mip.offset = alignUp(stagedSize, offsetAlignment);
        stagedSize = mip.offset + staged.rows * staged.stride;

        // Only the first array slice is read. A volume stores every slice of a mip together.
        mip.fileOffset = fileOffset;
        const uint64_t sliceBytes = inFile.rowBytes * inFile.rows;
        // A depth of 4 skips 4 slices after mip 0, 2 after mip 1 and 1 after mip 2.
        const uint64_t slices = dds.dimension == DDSDimension::Texture3D ? std::max(dds.depth >> i, 1u) : 1;
        fileOffset += sliceBytes * slices;
        // Tests just the bytes that will be copied, which is the first slice of the mip.
        if (mip.fileOffset + mip.rows * mip.rowBytes > bytes.size()) {
            return false;
        }
    }

    if (!fitsImageLimits(device, width, height, stagedSize)) {
        return false;
    }
    const drenn::RenderTextureDimension dimension =
        dds.dimension == DDSDimension::Texture1D   ? drenn::RenderTextureDimension::TEXTURE_1D
        : dds.dimension == DDSDimension::Texture3D ? drenn::RenderTextureDimension::TEXTURE_3D
                                                   : drenn::RenderTextureDimension::TEXTURE_2D;
    dst->texture = device->createTexture({
        .dimension = dimension,
        .width = width,
        .height = height,
        .depth = 1,
        .mipLevels = dds.mipCount,
        .arraySize = 1,
        .multisampling = {.sampleCount = 1},
        .format = format,
    });
    dst->width = width;
    dst->height = height;
    dst->mipmaps = dds.mipCount;
    dst->format = format;
    dst->memorySize = stagedSize;

    uploadBuffer = createStagingBuffer(device, stagedSize, pool, poolMutex);
    if (auto *mapped = static_cast<uint8_t *>(uploadBuffer->map(0, nullptr))) {
        // Clears the row padding and the block rows that the file does not have.
        std::memset(mapped, 0, stagedSize);
        for (const MipLayout &mip : mips) {
            if (mip.rowBytes == mip.pitch) {
                std::memcpy(mapped + mip.offset, bytes.data() + mip.fileOffset, mip.rows * mip.rowBytes);
                continue;
            }
            for (uint64_t row = 0; row < mip.rows; row++) {
                std::memcpy(mapped + mip.offset + row * mip.pitch, bytes.data() + mip.fileOffset + row * mip.rowBytes,
                            mip.rowBytes);
            }
        }
        uploadBuffer->unmap(0, nullptr);
    }

    // The copies need this layout, and the texture is still in it on return: the move to a
    // readable layout is left to the caller.
    const drenn::RenderTextureBarrier toCopy = {dst->texture.get(), drenn::RenderTextureLayout::COPY_DEST};
    list->barriers(drenn::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    for (uint32_t i = 0; i < dds.mipCount; i++) {
        const MipLayout &mip = mips[i];
        const uint32_t rowWidth = uint32_t(mip.rowWidth);
        list->copyTextureRegion(drenn::RenderTextureCopyLocation::Subresource(dst->texture.get(), i),
                                drenn::RenderTextureCopyLocation::PlacedFootprint(
                                    uploadBuffer.get(), format, std::max(width >> i, 1u), std::max(height >> i, 1u), 1,
                                    rowWidth, mip.offset));
    }
    return true;
}

} // namespace Tolvo
