/*
 * Declares the native pipeline layout: a root signature together with the push constant ranges and
 * the root parameter indices of views, samplers and root descriptors, kept because the signature
 * itself cannot be asked for them.
 */
#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_descs.h"
#include "drenn/render_pipeline_layout.h"

#include <utility>
#include <vector>

namespace drenn {

struct D3D12Device;

struct D3D12PipelineLayout final : RenderPipelineLayout {
    ID3D12RootSignature* rootSignature = nullptr;
    D3D12Device* device = nullptr;
    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::vector<uint32_t> setViewRootIndices;
    std::vector<uint32_t> setSamplerRootIndices;
    std::vector<std::pair<uint32_t, RenderRootDescriptorType>> rootDescriptorIndices;
    uint32_t setCount = 0;
    uint32_t rootCount = 0;

    D3D12PipelineLayout(D3D12Device* device, const RenderPipelineLayoutDesc& desc);
    ~D3D12PipelineLayout() override;
};

} // namespace drenn
