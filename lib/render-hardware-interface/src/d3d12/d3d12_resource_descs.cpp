/*
 * Translates the renderer's buffer, texture, view, clear and sampler descriptions into their
 * native D3D12 forms. The functions keep no state and create nothing; they only compute the values
 * that resource, view and sampler creation take. Enum values without a native counterpart mostly
 * fall back to a default, and the optional element count reports formats that cannot be used in a
 * typed view.
 */
#include "d3d12/d3d12_resource_descs.h"

#include "d3d12/d3d12_format.h"

#include <algorithm>
#include <cstring>

namespace drenn {

D3D12_RESOURCE_DESC d3d12BufferResourceDesc(const RenderBufferDesc& desc) {
    // Acceleration structures count as unordered access because D3D12 requires that flag on the
    // buffers they are built in.
    const bool unorderedAccess = desc.flags & (RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::ACCELERATION_STRUCTURE |
                                               RenderBufferFlag::UNORDERED_ACCESS_WRITE);
    // Constant buffer views are sized in multiples of 256 bytes, so a 300-byte constant buffer
    // gets a width of 512. The fixed height, format and row-major layout are what D3D12 demands of
    // every buffer.
    return {
        .Dimension = D3D12_RESOURCE_DIMENSION_BUFFER,
        .Alignment = 0,
        .Width = (desc.flags & RenderBufferFlag::CONSTANT) ? alignD3D12(desc.size, 256) : desc.size,
        .Height = 1,
        .DepthOrArraySize = 1,
        .MipLevels = 1,
        .Format = DXGI_FORMAT_UNKNOWN,
        .SampleDesc = {1, 0},
        .Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR,
        .Flags = unorderedAccess ? D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS : D3D12_RESOURCE_FLAG_NONE,
    };
}

// D3D12 prescribes these starting states: resources in upload heaps must begin in GENERIC_READ,
// those in readback heaps in COPY_DEST, and acceleration structures in their own state. GPU_UPLOAD
// is not matched here and adds nothing.
D3D12_RESOURCE_STATES d3d12BufferInitialState(const RenderBufferDesc& desc) {
    uint32_t state = D3D12_RESOURCE_STATE_COMMON;
    if (desc.flags & RenderBufferFlag::ACCELERATION_STRUCTURE) state |= D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE;
    if (desc.heapType == RenderHeapType::UPLOAD) state |= D3D12_RESOURCE_STATE_GENERIC_READ;
    else if (desc.heapType == RenderHeapType::READBACK) state |= D3D12_RESOURCE_STATE_COPY_DEST;
    return static_cast<D3D12_RESOURCE_STATES>(state);
}

D3D12_RESOURCE_DESC d3d12TextureResourceDesc(const RenderTextureDesc& desc) {
    D3D12_RESOURCE_DIMENSION dimension = D3D12_RESOURCE_DIMENSION_UNKNOWN;
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D: dimension = D3D12_RESOURCE_DIMENSION_TEXTURE1D; break;
    case RenderTextureDimension::TEXTURE_2D: dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D; break;
    case RenderTextureDimension::TEXTURE_3D: dimension = D3D12_RESOURCE_DIMENSION_TEXTURE3D; break;
    default: break;
    }
    uint32_t flags = D3D12_RESOURCE_FLAG_NONE;
    if (desc.flags & RenderTextureFlag::RENDER_TARGET) flags |= D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    if (desc.flags & RenderTextureFlag::DEPTH_TARGET) flags |= D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    if (desc.flags & RenderTextureFlag::UNORDERED_ACCESS) flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    // The native struct has one field for both meanings: a 3D texture stores its depth there and
    // its arraySize is ignored, while other dimensions store the layer count.
    const uint32_t depthOrArraySize = desc.dimension == RenderTextureDimension::TEXTURE_3D ? desc.depth : desc.arraySize;
    return {
        .Dimension = dimension,
        .Alignment = 0,
        .Width = desc.width,
        .Height = desc.height,
        .DepthOrArraySize = static_cast<UINT16>(depthOrArraySize),
        .MipLevels = static_cast<UINT16>(desc.mipLevels),
        .Format = toDXGIFormat(desc.format),
        .SampleDesc = {desc.multisampling.sampleCount, 0},
        .Layout = desc.textureArrangement == RenderTextureArrangement::ROW_MAJOR ? D3D12_TEXTURE_LAYOUT_ROW_MAJOR
                                                                                : D3D12_TEXTURE_LAYOUT_UNKNOWN,
        .Flags = static_cast<D3D12_RESOURCE_FLAGS>(flags),
    };
}

D3D12_HEAP_FLAGS d3d12PlacementHeapFlags(const D3D12_RESOURCE_DESC& resource, D3D12_HEAP_FLAGS poolFlags,
                                         bool resourceHeapTier1) {
    constexpr UINT kindDenials = UINT(D3D12_HEAP_FLAG_DENY_BUFFERS) | UINT(D3D12_HEAP_FLAG_DENY_RT_DS_TEXTURES) |
                                 UINT(D3D12_HEAP_FLAG_DENY_NON_RT_DS_TEXTURES);
    // The native ALLOW_ONLY flags are combinations of these DENY bits. A pool made with
    // ALLOW_ONLY_BUFFERS therefore already carries two of them and returns unchanged, as adding a
    // second kind would deny everything.
    if (!resourceHeapTier1 || (UINT(poolFlags) & kindDenials) != 0) return poolFlags;
    UINT kind = UINT(D3D12_HEAP_FLAG_ALLOW_ONLY_NON_RT_DS_TEXTURES);
    if (resource.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
        kind = UINT(D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS);
    } else if ((resource.Flags & (D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL)) != 0) {
        kind = UINT(D3D12_HEAP_FLAG_ALLOW_ONLY_RT_DS_TEXTURES);
    }
    return D3D12_HEAP_FLAGS(UINT(poolFlags) | kind);
}

std::optional<UINT> d3d12FormattedBufferElements(uint64_t size, RenderFormat format) {
    if (format == RenderFormat::UNKNOWN || uint32_t(format) >= RenderFormatCount) return std::nullopt;
    // Division rounds down, so a partial element at the end is dropped: 10 bytes of a 4-byte
    // format give 2 elements.
    return UINT(size / RenderFormatBytes(format));
}

D3D12_CLEAR_VALUE d3d12ClearValue(const RenderClearValue& value) {
    D3D12_CLEAR_VALUE clear = {};
    clear.Format = toDXGIFormat(value.format);
    const bool depth = clear.Format == DXGI_FORMAT_D32_FLOAT || clear.Format == DXGI_FORMAT_D16_UNORM ||
                       clear.Format == DXGI_FORMAT_R32G8X24_TYPELESS;
    // A clear value may not have a typeless format, so the depth format is resolved first. Color
    // and DepthStencil share a union, hence only one of them is written.
    if (depth) {
        clear.Format = toDXGIDepthFormat(clear.Format);
        clear.DepthStencil = {value.depth, value.stencil};
    } else {
        const float color[4] = {value.color.r, value.color.g, value.color.b, value.color.a};
        std::memcpy(clear.Color, color, sizeof(color));
    }
    return clear;
}

// A view may ask for more than remains: in a texture of 10 mips, a view from mip 3 asking for 100
// gets 7. The first mip and layer must lie inside the texture, since the remainders are unsigned
// subtractions.
D3D12ViewRange d3d12ViewRange(const RenderTextureDesc& texture, const RenderTextureViewDesc& view) {
    return {
        .mipSlice = view.mipSlice,
        .mipLevels = std::min(texture.mipLevels - view.mipSlice, view.mipLevels),
        .arrayIndex = view.arrayIndex,
        .arraySize = std::min(texture.arraySize - view.arrayIndex, view.arraySize),
    };
}

UINT d3d12ComponentMapping(const RenderComponentMapping& mapping) {
    // A swizzle outside the listed cases keeps the channel's own component.
    auto source = [](RenderSwizzle swizzle, uint32_t own) -> uint32_t {
        switch (swizzle) {
        case RenderSwizzle::ZERO: return D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_0;
        case RenderSwizzle::ONE: return D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_1;
        case RenderSwizzle::R: return D3D12_SHADER_COMPONENT_MAPPING_FROM_MEMORY_COMPONENT_0;
        case RenderSwizzle::G: return D3D12_SHADER_COMPONENT_MAPPING_FROM_MEMORY_COMPONENT_1;
        case RenderSwizzle::B: return D3D12_SHADER_COMPONENT_MAPPING_FROM_MEMORY_COMPONENT_2;
        case RenderSwizzle::A: return D3D12_SHADER_COMPONENT_MAPPING_FROM_MEMORY_COMPONENT_3;
        default: return own;
        }
    };
    // Each source takes 3 bits, red lowest, and the macro also sets bit 12. Swapping red and blue
    // gives 2 + (1 << 3) + (0 << 6) + (3 << 9) + (1 << 12) = 0x160A.
    return D3D12_ENCODE_SHADER_4_COMPONENT_MAPPING(source(mapping.r, 0), source(mapping.g, 1), source(mapping.b, 2),
                                                   source(mapping.a, 3));
}

namespace {

D3D12_TEXTURE_ADDRESS_MODE addressMode(RenderTextureAddressMode mode) {
    const auto value = static_cast<uint32_t>(mode);
    // WRAP to MIRROR_ONCE share their values with the native modes.
    return value >= 1 && value <= 5 ? static_cast<D3D12_TEXTURE_ADDRESS_MODE>(value) : D3D12_TEXTURE_ADDRESS_MODE_WRAP;
}

} // namespace

D3D12_SAMPLER_DESC d3d12SamplerDesc(const RenderSamplerDesc& desc) {
    uint32_t filter;
    // Anisotropic filtering replaces the separate min, mag and mip choices. Otherwise the native
    // filter is built from its bits: all three linear give 0x10 + 0x04 + 0x01 = 0x15, and a
    // comparison sampler with the same filters gives 0x95.
    if (desc.anisotropyEnabled) {
        filter = desc.comparisonEnabled ? D3D12_FILTER_COMPARISON_ANISOTROPIC : D3D12_FILTER_ANISOTROPIC;
    } else {
        filter = (desc.minFilter == RenderFilter::LINEAR ? 0x10 : 0) | (desc.magFilter == RenderFilter::LINEAR ? 0x04 : 0) |
                 (desc.mipmapMode == RenderFilter::LINEAR ? 0x01 : 0) | (desc.comparisonEnabled ? 0x80 : 0);
    }
    const auto function = static_cast<uint32_t>(desc.comparisonFunc);
    // Values 2 to 8 match the native functions LESS to ALWAYS. Anything else, or a sampler without
    // comparison, gets NEVER; 1 is already NEVER.
    const bool functionKept = desc.comparisonEnabled && function >= 2 && function <= 8;
    D3D12_SAMPLER_DESC sampler = {
        .Filter = static_cast<D3D12_FILTER>(filter),
        .AddressU = addressMode(desc.addressU),
        .AddressV = addressMode(desc.addressV),
        .AddressW = addressMode(desc.addressW),
        .MipLODBias = desc.mipLODBias,
        .MaxAnisotropy = desc.anisotropyEnabled ? desc.maxAnisotropy : 1,
        .ComparisonFunc = functionKept ? static_cast<D3D12_COMPARISON_FUNC>(function) : D3D12_COMPARISON_FUNC_NEVER,
        .BorderColor = {},
        .MinLOD = desc.minLOD,
        .MaxLOD = desc.maxLOD,
    };
    // The border starts as zeros, which is transparent black, so opaque black only needs its alpha
    // set.
    if (desc.borderColor == RenderBorderColor::OPAQUE_BLACK) {
        sampler.BorderColor[3] = 1.0f;
    } else if (desc.borderColor == RenderBorderColor::OPAQUE_WHITE) {
        for (float& channel : sampler.BorderColor) channel = 1.0f;
    }
    return sampler;
}

// Static samplers take a preset instead of four floats, so this must agree with the border colors
// written in d3d12SamplerDesc.
D3D12_STATIC_BORDER_COLOR d3d12StaticBorderColor(RenderBorderColor color) {
    switch (color) {
    case RenderBorderColor::OPAQUE_BLACK: return D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK;
    case RenderBorderColor::OPAQUE_WHITE: return D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE;
    default: return D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
    }
}

// The incoming numbers differ from the native enum, where pixel is 5 and not 4, so they are mapped
// and cannot be cast.
D3D12_SHADER_VISIBILITY d3d12ShaderVisibility(uint32_t visibility) {
    switch (visibility) {
    case 2: return D3D12_SHADER_VISIBILITY_VERTEX;
    case 3: return D3D12_SHADER_VISIBILITY_GEOMETRY;
    case 4: return D3D12_SHADER_VISIBILITY_PIXEL;
    default: return D3D12_SHADER_VISIBILITY_ALL;
    }
}

} // namespace drenn
