#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_sampler.h"
#include "drenn/render_descs.h"

namespace drenn {

struct D3D12Device;

// A sampler description, written into sampler heaps or taken as a static sampler of a layout.
struct D3D12Sampler final : RenderSampler {
    D3D12_SAMPLER_DESC samplerDesc = {};
    D3D12Device* device = nullptr;
    RenderBorderColor borderColor = RenderBorderColor::UNKNOWN;
    uint32_t shaderVisibility = 0;

    D3D12Sampler(D3D12Device* device, const RenderSamplerDesc& desc);
};

} // namespace drenn
