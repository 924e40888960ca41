#pragma once

// DDS files: header decoding, the DXGI formats a texture can be made from, and the upload of
// the first array slice with all its mips, laid out as buffer-to-texture copies need.

#include "tolvo/texture.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Tolvo {

enum class DDSDimension : uint32_t {
    Texture1D = 0,
    Texture2D = 1,
    Texture3D = 2,
    Cubemap = 3,
};

struct DDSDescriptor {
    // DXGI format number; 0 when the header names none this system knows.
    uint32_t format = 0;
    DDSDimension dimension = DDSDimension::Texture2D;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mipCount = 0;
    // Offset of the first texel byte: 128, or 148 with the extended header.
    uint32_t headerSize = 0;
};

struct DDSBlockSize {
    uint32_t width = 1;
    uint32_t height = 1;
};

// UNKNOWN for every DXGI number a texture cannot be made from.
drenn::RenderFormat dxgiToRenderFormat(uint32_t dxgiFormat);
// Bits of one texel, or of one 4x4 block; 0 for unsupported formats.
uint32_t dxgiBitsPerPixelOrBlock(uint32_t dxgiFormat);
DDSBlockSize dxgiBlockSize(uint32_t dxgiFormat);

// What one buffer-to-texture copy of a mip reads: rows of blocks (of texels for formats without
// blocks), each row starting a whole number of blocks after the last.
struct CopyFootprint {
    uint64_t unitBytes = 0;  // one texel or block; 0 for an unsupported format
    uint64_t rowBytes = 0;   // the blocks of one row
    uint64_t rows = 0;       // rows of blocks
    uint64_t stride = 0;     // bytes from one row's start to the next
    uint64_t rowWidth = 0;   // the stride in texels, as the copy is given it
    // Bytes read from the copy's offset on.
    uint64_t extent() const { return (rows - 1) * stride + rowBytes; }
};

// The copy of a width x height mip whose rows lie pitch bytes apart; a pitch that is no whole
// number of blocks is rounded up, as the copy can only step whole blocks. The same for DDS
// files and low-mip caches.
CopyFootprint copyFootprint(uint32_t dxgiFormat, uint32_t width, uint32_t height, uint64_t pitch);
// Whether a copy of the format may read from offset: a multiple of its texel or block.
bool isCopyOffsetAligned(uint32_t dxgiFormat, uint64_t offset);

// False when the header is missing, cut short, a cube map without all six faces, or declares
// sizes past MaxImageDimension or more mips than its largest side allows.
bool decodeDDSHeader(const std::vector<uint8_t> &bytes, DDSDescriptor &descriptor);

// Makes dst from the file and records its upload; false for an unusable header, an unsupported
// format, a cube map or a file shorter than the texels it declares.
bool loadDDS(Texture *dst, drenn::RenderDevice *device, drenn::RenderCommandList *list, const std::vector<uint8_t> &bytes,
             std::unique_ptr<drenn::RenderBuffer> &uploadBuffer, drenn::RenderPool *pool = nullptr,
             std::mutex *poolMutex = nullptr);

} // namespace Tolvo
