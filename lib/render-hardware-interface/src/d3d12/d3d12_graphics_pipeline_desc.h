#pragma once
// The native pipeline-state description of a graphics pipeline description.
#include "d3d12/d3d12_common.h"
#include "drenn/render_descs.h"

#include <vector>

namespace drenn {

struct D3D12GraphicsPipelineStateDesc {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
    std::vector<D3D12_INPUT_ELEMENT_DESC> inputElements;  // desc.InputLayout points into it
};

// False, leaving out unfilled, for a cull mode other than NONE, FRONT or BACK: no pipeline
// state is made for it.
bool buildD3D12GraphicsPipelineStateDesc(const RenderGraphicsPipelineDesc& desc, ID3D12RootSignature* rootSignature,
                                         D3D12GraphicsPipelineStateDesc& out);

// The primitive topology the command lists set: the description's for POINT_LIST to
// TRIANGLE_STRIP (the native values are the same), undefined otherwise.
D3D_PRIMITIVE_TOPOLOGY d3d12PrimitiveTopology(RenderPrimitiveTopology topology);

} // namespace drenn
