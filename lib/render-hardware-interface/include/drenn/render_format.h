#pragma once
// Texture and buffer formats, named and ordered after the DXGI formats the system uses.
#include <cstdint>

namespace drenn {

enum class RenderFormat : uint32_t {
    UNKNOWN = 0,
    R32G32B32A32_TYPELESS, R32G32B32A32_FLOAT, R32G32B32A32_UINT, R32G32B32A32_SINT,
    R32G32B32_TYPELESS, R32G32B32_FLOAT, R32G32B32_UINT, R32G32B32_SINT,
    R16G16B16A16_TYPELESS, R16G16B16A16_FLOAT, R16G16B16A16_UNORM, R16G16B16A16_UINT, R16G16B16A16_SNORM,
    R16G16B16A16_SINT,
    R32G32_TYPELESS, R32G32_FLOAT, R32G32_UINT, R32G32_SINT,
    R8G8B8A8_TYPELESS, R8G8B8A8_UNORM, R8G8B8A8_UINT, R8G8B8A8_SNORM, R8G8B8A8_SINT,
    B8G8R8A8_UNORM,
    R16G16_TYPELESS, R16G16_FLOAT, R16G16_UNORM, R16G16_UINT, R16G16_SNORM, R16G16_SINT,
    R32_TYPELESS, D32_FLOAT, D32_FLOAT_S8_UINT, R32_FLOAT, R32_UINT, R32_SINT,
    R8G8_TYPELESS, R8G8_UNORM, R8G8_UINT, R8G8_SNORM, R8G8_SINT,
    R16_TYPELESS, R16_FLOAT, D16_UNORM, R16_UNORM, R16_UINT, R16_SNORM, R16_SINT,
    R8_TYPELESS, R8_UNORM, R8_UINT, R8_SNORM, R8_SINT,
    BC1_TYPELESS, BC1_UNORM, BC1_UNORM_SRGB,
    BC2_TYPELESS, BC2_UNORM, BC2_UNORM_SRGB,
    BC3_TYPELESS, BC3_UNORM, BC3_UNORM_SRGB,
    BC4_TYPELESS, BC4_UNORM, BC4_SNORM,
    BC5_TYPELESS, BC5_UNORM, BC5_SNORM,
    BC6H_TYPELESS, BC6H_UF16, BC6H_SF16,
    BC7_TYPELESS, BC7_UNORM, BC7_UNORM_SRGB,
};

inline constexpr uint32_t RenderFormatCount = 75;
static_assert(static_cast<uint32_t>(RenderFormat::B8G8R8A8_UNORM) == 24);
static_assert(static_cast<uint32_t>(RenderFormat::D32_FLOAT_S8_UINT) == 33);
static_assert(static_cast<uint32_t>(RenderFormat::BC1_TYPELESS) == 54);
static_assert(static_cast<uint32_t>(RenderFormat::BC7_UNORM_SRGB) == RenderFormatCount - 1);

// Bytes of one texel, or of one 4x4 block for the BC formats; 1 for UNKNOWN and unknown values.
uint32_t RenderFormatBytes(RenderFormat format);

// True for the block-compressed formats BC1 to BC7.
inline bool RenderFormatIsBlockCompressed(RenderFormat format) {
    const auto value = static_cast<uint32_t>(format);
    return value >= static_cast<uint32_t>(RenderFormat::BC1_TYPELESS) && value < RenderFormatCount;
}

} // namespace drenn
