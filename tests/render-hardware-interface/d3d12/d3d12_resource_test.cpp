/*
 * Checks the translation of render descriptions into D3D12 and DXGI values: formats, buffer and
 * texture descriptions, heap flags, view ranges, swizzles, samplers and heap types. The helpers
 * are called directly with small descriptions and no device or resource is created, so the native
 * structures are only compared field by field. Most tests walk a table of cases. Several inputs
 * are out of range or contradictory on purpose, to pin down the fallback the helpers choose.
 */
#include "d3d12/d3d12_format.h"
#include "d3d12/d3d12_resource_descs.h"

#include <gtest/gtest.h>

namespace drenn {
namespace {

TEST(D3D12Format, EveryFormatMapsToItsNamesakeExceptTypelessDepthStencil) {
    // A sample of names from across the table, compared one by one; the ordering check further
    // down covers the formats not listed here.
    const std::pair<RenderFormat, DXGI_FORMAT> cases[] = {
        {RenderFormat::UNKNOWN, DXGI_FORMAT_UNKNOWN},
        {RenderFormat::R32G32B32A32_TYPELESS, DXGI_FORMAT_R32G32B32A32_TYPELESS},
        {RenderFormat::R16G16B16A16_SINT, DXGI_FORMAT_R16G16B16A16_SINT},
        {RenderFormat::B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM},
        {RenderFormat::D32_FLOAT, DXGI_FORMAT_D32_FLOAT},
        {RenderFormat::D32_FLOAT_S8_UINT, DXGI_FORMAT_R32G8X24_TYPELESS},
        {RenderFormat::R32_FLOAT, DXGI_FORMAT_R32_FLOAT},
        {RenderFormat::D16_UNORM, DXGI_FORMAT_D16_UNORM},
        {RenderFormat::R8_SINT, DXGI_FORMAT_R8_SINT},
        {RenderFormat::BC1_TYPELESS, DXGI_FORMAT_BC1_TYPELESS},
        {RenderFormat::BC6H_SF16, DXGI_FORMAT_BC6H_SF16},
        {RenderFormat::BC7_UNORM_SRGB, DXGI_FORMAT_BC7_UNORM_SRGB},
    };
    for (const auto& [format, expected] : cases) EXPECT_EQ(toDXGIFormat(format), expected) << uint32_t(format);
    // RenderFormatCount is one past the last format. The result must be a value no real format
    // uses, not an entry read from beyond the table.
    EXPECT_EQ(uint32_t(toDXGIFormat(RenderFormat(RenderFormatCount))), 0xFFFFFFFFu);
    // Apart from B8G8R8A8 and the depth-stencil exception the table keeps the native order, so a
    // slip anywhere shows here.
    std::vector<DXGI_FORMAT> ordered;
    for (uint32_t value = 0; value < RenderFormatCount; value++) {
        // These two are left out because their native values break the rising order that the other
        // formats follow.
        if (value != uint32_t(RenderFormat::B8G8R8A8_UNORM) && value != uint32_t(RenderFormat::D32_FLOAT_S8_UINT)) {
            ordered.push_back(toDXGIFormat(RenderFormat(value)));
        }
    }
    // Strictly less, so a format entered twice fails as well as two that are swapped.
    for (size_t i = 1; i < ordered.size(); i++) EXPECT_LT(ordered[i - 1], ordered[i]) << i;
}

TEST(D3D12Format, DepthStencilIsViewedAsColourAndTargetedAsDepth) {
    // One texture goes by three names: it is created typeless, read through a format that exposes
    // the depth as a float, and bound as a target through the real depth-stencil format.
    const DXGI_FORMAT created = toDXGIFormat(RenderFormat::D32_FLOAT_S8_UINT);
    EXPECT_EQ(created, DXGI_FORMAT_R32G8X24_TYPELESS);
    EXPECT_EQ(toDXGIViewFormat(created), DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS);
    EXPECT_EQ(toDXGIDepthFormat(created), DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    // Plain depth also needs a colour format to be read, while a format without depth passes
    // through unchanged.
    EXPECT_EQ(toDXGIViewFormat(DXGI_FORMAT_D32_FLOAT), DXGI_FORMAT_R32_FLOAT);
    EXPECT_EQ(toDXGIViewFormat(DXGI_FORMAT_R8G8B8A8_UNORM), DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(toDXGIDepthFormat(DXGI_FORMAT_D32_FLOAT), DXGI_FORMAT_D32_FLOAT);
}

// Constant buffers are rounded up to 256 bytes, so 100 becomes 256 and 256 stays as it is, while a
// vertex buffer keeps its 100. The heap decides the initial state, except that an acceleration
// structure has a state of its own. Such a structure also gets unordered access without asking for
// it by flag.
TEST(D3D12Buffer, SizeFlagsAndInitialStateFollowTheDescription) {
    struct Case {
        RenderBufferDesc desc;
        uint64_t width;
        uint32_t state;
        bool unorderedAccess;
    } cases[] = {
        {{100, RenderHeapType::DEFAULT, RenderBufferFlag::CONSTANT}, 256, D3D12_RESOURCE_STATE_COMMON, false},
        {{256, RenderHeapType::DEFAULT, RenderBufferFlag::CONSTANT}, 256, D3D12_RESOURCE_STATE_COMMON, false},
        {{100, RenderHeapType::DEFAULT, RenderBufferFlag::VERTEX}, 100, D3D12_RESOURCE_STATE_COMMON, false},
        {{64, RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX}, 64, D3D12_RESOURCE_STATE_GENERIC_READ, false},
        {{64, RenderHeapType::READBACK, 0}, 64, D3D12_RESOURCE_STATE_COPY_DEST, false},
        {{64, RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS_WRITE}, 64, D3D12_RESOURCE_STATE_COMMON, true},
        {{64, RenderHeapType::DEFAULT, RenderBufferFlag::ACCELERATION_STRUCTURE}, 64,
         D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE, true},
    };
    for (const Case& c : cases) {
        const D3D12_RESOURCE_DESC resource = d3d12BufferResourceDesc(c.desc);
        EXPECT_EQ(resource.Width, c.width);
        EXPECT_EQ(resource.Dimension, D3D12_RESOURCE_DIMENSION_BUFFER);
        EXPECT_EQ(resource.Layout, D3D12_TEXTURE_LAYOUT_ROW_MAJOR);
        // An exact comparison, not a bit test: where access is expected, no other resource flag
        // may be set with it.
        EXPECT_EQ(resource.Flags == D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, c.unorderedAccess);
        EXPECT_EQ(uint32_t(d3d12BufferInitialState(c.desc)), c.state) << c.desc.size << " " << c.desc.flags;
    }
}

// A view's element count is the whole elements of its format in the size; a format without a
// size of its own gives no view rather than a typed view of an unknown format.
TEST(D3D12BufferFormattedView, ElementsAreWholeElementsOfTheFormat) {
    // The size is divided by the element size and rounded down: 100 / 4 = 25, and 102 / 8 = 12
    // with 6 bytes left over.
    EXPECT_EQ(d3d12FormattedBufferElements(100, RenderFormat::R32_UINT), 25u);
    EXPECT_EQ(d3d12FormattedBufferElements(102, RenderFormat::R16G16B16A16_FLOAT), 12u);
    // Less than one element gives a count of 0, which differs from the empty result of a format
    // that has no size.
    EXPECT_EQ(d3d12FormattedBufferElements(3, RenderFormat::R32G32B32A32_FLOAT), 0u);
    EXPECT_EQ(d3d12FormattedBufferElements(100, RenderFormat::UNKNOWN), std::nullopt);
    EXPECT_EQ(d3d12FormattedBufferElements(100, RenderFormat(RenderFormatCount)), std::nullopt);
}

// Resource-heap tier 1 refuses a heap that mixes buffers and the two kinds of textures: a pool
// that does not restrict its heaps places each kind in heaps of its own; tier 2 mixes them.
TEST(D3D12PlacementHeap, Tier1KeepsEachKindOfResourceInItsOwnHeaps) {
    // Only the dimension and the flags are filled in, so these are the fields that must tell the
    // kinds apart; the rest is zero.
    const D3D12_RESOURCE_DESC buffer = {.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER};
    const D3D12_RESOURCE_DESC texture = {.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D};
    const D3D12_RESOURCE_DESC target = {.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D,
                                        .Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET};
    const D3D12_RESOURCE_DESC depth = {.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D,
                                       .Flags = D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL};
    // In the tier 1 rows 0xC0 admits buffers only, 0x44 only textures that are neither render
    // target nor depth, and 0x84 only those that are. The pool's own flags are kept and combined
    // with these, as in 0x1000 | 0x44. Without tier 1 the pool's flags come back unchanged, here
    // 0.
    const struct {
        const D3D12_RESOURCE_DESC* resource;
        D3D12_HEAP_FLAGS pool;
        bool tier1;
        UINT expected;
    } cases[] = {
        {&buffer, D3D12_HEAP_FLAG_NONE, true, 0xC0},
        {&texture, D3D12_HEAP_FLAG_NONE, true, 0x44},
        {&target, D3D12_HEAP_FLAG_NONE, true, 0x84},
        {&depth, D3D12_HEAP_FLAG_NONE, true, 0x84},
        {&texture, D3D12_HEAP_FLAG_CREATE_NOT_ZEROED, true, 0x1000 | 0x44},
        // A pool of buffers only keeps its own flags.
        {&buffer, D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS, true, 0xC0},
        {&texture, D3D12_HEAP_FLAG_NONE, false, 0},
        {&target, D3D12_HEAP_FLAG_NONE, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UINT(d3d12PlacementHeapFlags(*c.resource, c.pool, c.tier1)), c.expected)
            << "dimension " << c.resource->Dimension << ", flags " << c.resource->Flags << ", tier 1 " << c.tier1;
    }
}

// The typeless format must go together with the depth-stencil flag and the requested sample count.
TEST(D3D12Texture, DepthStencilTextureIsTypelessWithDepthFlag) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = 640;
    desc.height = 480;
    desc.depth = 1;
    desc.arraySize = 1;
    desc.mipLevels = 1;
    desc.multisampling.sampleCount = 4;
    desc.format = RenderFormat::D32_FLOAT_S8_UINT;
    desc.flags = RenderTextureFlag::DEPTH_TARGET;
    const D3D12_RESOURCE_DESC resource = d3d12TextureResourceDesc(desc);
    EXPECT_EQ(resource.Format, DXGI_FORMAT_R32G8X24_TYPELESS);
    EXPECT_EQ(resource.Flags, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
    EXPECT_EQ(resource.SampleDesc.Count, 4u);
    EXPECT_EQ(resource.Layout, D3D12_TEXTURE_LAYOUT_UNKNOWN);

    desc.dimension = RenderTextureDimension::TEXTURE_3D;
    // DepthOrArraySize is a single native field. The depth is 16 and the array size 1, so the
    // result shows which of the two a 3D texture uses.
    desc.depth = 16;
    desc.arraySize = 1;
    EXPECT_EQ(d3d12TextureResourceDesc(desc).DepthOrArraySize, 16);

    // A depth clear value names the depth format, not the typeless one the texture is made with.
    RenderClearValue clear;
    clear.format = RenderFormat::D32_FLOAT_S8_UINT;
    clear.depth = 1.0f;
    clear.stencil = 7;
    const D3D12_CLEAR_VALUE native = d3d12ClearValue(clear);
    EXPECT_EQ(native.Format, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    EXPECT_EQ(native.DepthStencil.Depth, 1.0f);
    EXPECT_EQ(native.DepthStencil.Stencil, 7);
}

// Starting at mip 2 of 4 leaves 2 mips although 8 are requested, and starting at layer 1 of 6
// leaves 5.
TEST(D3D12TextureView, MipAndArrayRangesAreClampedToTheTexture) {
    RenderTextureDesc texture;
    texture.mipLevels = 4;
    texture.arraySize = 6;
    RenderTextureViewDesc view;
    view.mipSlice = 2;
    view.mipLevels = 8;
    view.arrayIndex = 1;
    // The largest value acts as a request for all remaining layers. Adding it to arrayIndex would
    // wrap around to 0 in 32 bits, so the clamp must compare it with what is left.
    view.arraySize = 0xFFFFFFFFu;
    const D3D12ViewRange range = d3d12ViewRange(texture, view);
    EXPECT_EQ(range.mipLevels, 2u);
    EXPECT_EQ(range.mipSlice, 2u);
    EXPECT_EQ(range.arraySize, 5u);
    // A request that fits is kept: the clamp only lowers a count and never widens it to the rest
    // of the texture.
    view.mipLevels = 1;
    EXPECT_EQ(d3d12ViewRange(texture, view).mipLevels, 1u);
}

// Each component takes three bits, red lowest, and bit 12 is set in every code. Sources 0 to 3 are
// the channels, 4 is zero and 5 is one. Identity means the component's own channel, so in the
// alpha place it encodes as 3, and the default mapping equals R, G, B, A written out.
TEST(D3D12TextureView, SwizzlesEncodeTheNativeMapping) {
    using S = RenderSwizzle;
    const std::pair<RenderComponentMapping, UINT> cases[] = {
        {{}, 0x1688},
        {{S::R, S::G, S::B, S::A}, 0x1688},
        {{S::R, S::R, S::R, S::ONE}, 0x1A00},
        {{S::ZERO, S::ONE, S::A, S::IDENTITY}, 0x1000 | 4 | 5 << 3 | 3 << 6 | 3 << 9},
    };
    for (const auto& [mapping, code] : cases) EXPECT_EQ(d3d12ComponentMapping(mapping), code);
    EXPECT_EQ(d3d12ComponentMapping({}), UINT(D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING));
}

// The filter code is a sum of bits: 0x01 for linear mip, 0x04 for linear magnification, 0x10 for
// linear minification and 0x80 for comparison. Linear min and mag with comparison thus give 0x94,
// and anisotropic filtering gives 0x55, or 0xD5 with comparison.
TEST(D3D12Sampler, FilterAddressingAndComparisonFollowTheDescription) {
    struct Case {
        RenderFilter minFilter, magFilter, mip;
        bool anisotropy, comparison;
        uint32_t filter;
    } cases[] = {
        {RenderFilter::LINEAR, RenderFilter::LINEAR, RenderFilter::NEAREST, false, true, 0x94},
        {RenderFilter::NEAREST, RenderFilter::NEAREST, RenderFilter::NEAREST, false, false, 0x00},
        {RenderFilter::LINEAR, RenderFilter::NEAREST, RenderFilter::LINEAR, false, false, 0x11},
        {RenderFilter::LINEAR, RenderFilter::LINEAR, RenderFilter::LINEAR, true, false, 0x55},
        {RenderFilter::LINEAR, RenderFilter::LINEAR, RenderFilter::LINEAR, true, true, 0xD5},
    };
    for (const Case& c : cases) {
        RenderSamplerDesc desc;
        desc.minFilter = c.minFilter;
        desc.magFilter = c.magFilter;
        desc.mipmapMode = c.mip;
        desc.anisotropyEnabled = c.anisotropy;
        // Set in every case, so the expected 1 without anisotropy proves that the limit is dropped
        // when the feature is off.
        desc.maxAnisotropy = 16;
        desc.comparisonEnabled = c.comparison;
        // Likewise set in every case: with comparison off the native function must be NEVER,
        // whatever is asked for here.
        desc.comparisonFunc = RenderComparisonFunction::LESS_EQUAL;
        const D3D12_SAMPLER_DESC sampler = d3d12SamplerDesc(desc);
        EXPECT_EQ(uint32_t(sampler.Filter), c.filter);
        EXPECT_EQ(sampler.MaxAnisotropy, c.anisotropy ? 16u : 1u);
        EXPECT_EQ(sampler.ComparisonFunc, c.comparison ? D3D12_COMPARISON_FUNC_LESS_EQUAL : D3D12_COMPARISON_FUNC_NEVER);
    }
    RenderSamplerDesc desc;
    desc.addressU = RenderTextureAddressMode::MIRROR_ONCE;
    desc.addressV = RenderTextureAddressMode::BORDER;
    // An unknown address mode falls back to wrapping.
    desc.addressW = RenderTextureAddressMode::UNKNOWN;
    desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
    desc.comparisonEnabled = true;
    // Comparison is enabled here, so the expected NEVER comes from the function value 9 and not
    // from the disabled path.
    desc.comparisonFunc = RenderComparisonFunction(9);
    const D3D12_SAMPLER_DESC sampler = d3d12SamplerDesc(desc);
    EXPECT_EQ(sampler.AddressU, D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE);
    EXPECT_EQ(sampler.AddressV, D3D12_TEXTURE_ADDRESS_MODE_BORDER);
    EXPECT_EQ(sampler.AddressW, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
    EXPECT_EQ(sampler.ComparisonFunc, D3D12_COMPARISON_FUNC_NEVER);
    // Opaque black differs from transparent black only in alpha, so the first and the last channel
    // are enough to tell them apart.
    EXPECT_EQ(sampler.BorderColor[0], 0.0f);
    EXPECT_EQ(sampler.BorderColor[3], 1.0f);
}

TEST(D3D12HeapType, HeapTypesMapOntoTheNativeOnes) {
    EXPECT_EQ(toD3D12HeapType(RenderHeapType::UPLOAD), D3D12_HEAP_TYPE_UPLOAD);
    EXPECT_EQ(toD3D12HeapType(RenderHeapType::READBACK), D3D12_HEAP_TYPE_READBACK);
    // Compared as a number, unlike its neighbours, which use the native enumerators.
    EXPECT_EQ(uint32_t(toD3D12HeapType(RenderHeapType::GPU_UPLOAD)), 5u);
    EXPECT_EQ(toD3D12HeapType(RenderHeapType::DEFAULT), D3D12_HEAP_TYPE_DEFAULT);
    // An unknown heap type falls back to the default heap.
    EXPECT_EQ(toD3D12HeapType(RenderHeapType::UNKNOWN), D3D12_HEAP_TYPE_DEFAULT);
}

} // namespace
} // namespace drenn
