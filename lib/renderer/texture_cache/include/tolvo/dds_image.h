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

// False when the header is missing, cut short, a cube map without all six faces, or declares
// sizes past MaxImageDimension or more mips than its largest side allows.
bool decodeDDSHeader(const std::vector<uint8_t> &bytes, DDSDescriptor &descriptor);

// Makes dst from the file and records its upload; false for an unusable header, an unsupported
// format, a cube map or a file shorter than the texels it declares.
bool loadDDS(Texture *dst, drenn::RenderDevice *device, drenn::RenderCommandList *list, const std::vector<uint8_t> &bytes,
             std::unique_ptr<drenn::RenderBuffer> &uploadBuffer, drenn::RenderPool *pool = nullptr,
             std::mutex *poolMutex = nullptr);

} // namespace Tolvo
