#pragma once
// The root parameters of a pipeline layout: push-constant ranges first (range i is parameter i),
// then each set's view table and sampler table, then the root descriptors.
#include "d3d12/d3d12_common.h"
#include "drenn/render_descs.h"

#include <utility>
#include <vector>

namespace drenn {

struct D3D12RootSignatureLayout {
    std::vector<D3D12_ROOT_PARAMETER> parameters;
    std::vector<D3D12_DESCRIPTOR_RANGE> ranges;  // the parameters' tables point into it
    std::vector<D3D12_STATIC_SAMPLER_DESC> staticSamplers;
    std::vector<uint32_t> setViewRootIndices;
    std::vector<uint32_t> setSamplerRootIndices;
    std::vector<std::pair<uint32_t, RenderRootDescriptorType>> rootDescriptorIndices;
    D3D12_ROOT_SIGNATURE_FLAGS flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;

    // Points into the arrays above: valid while the layout is neither changed nor moved.
    D3D12_ROOT_SIGNATURE_DESC getDesc() const;
};

void buildD3D12RootSignatureLayout(const RenderPipelineLayoutDesc& desc, D3D12RootSignatureLayout& layout);

} // namespace drenn
