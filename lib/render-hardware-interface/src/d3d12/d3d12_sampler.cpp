/*
 * Converts the description once and keeps border color and visibility, which the native sampler
 * description lacks.
 */
#include "d3d12/d3d12_sampler.h"

#include "d3d12/d3d12_resource_descs.h"

namespace drenn {

D3D12Sampler::D3D12Sampler(D3D12Device* device, const RenderSamplerDesc& desc)
    : samplerDesc(d3d12SamplerDesc(desc)), device(device), borderColor(desc.borderColor),
      shaderVisibility(desc.shaderVisibility) {}

} // namespace drenn
