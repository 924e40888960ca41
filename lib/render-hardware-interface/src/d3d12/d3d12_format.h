#pragma once
// Render formats and heap types as Direct3D 12 and DXGI values.
#include "d3d12/d3d12_common.h"
#include "drenn/render_enums.h"
#include "drenn/render_format.h"

namespace drenn {

// The DXGI format of the same name; D32_FLOAT_S8_UINT is typeless so that one texture serves as
// depth target and shader resource. Values outside the table give the invalid format (all bits set).
DXGI_FORMAT toDXGIFormat(RenderFormat format);
// Shader-resource and unordered-access views of textures read depth formats as colour.
DXGI_FORMAT toDXGIViewFormat(DXGI_FORMAT format);
// Depth-stencil views and the depth format of pipelines name the typeless depth-stencil format.
DXGI_FORMAT toDXGIDepthFormat(DXGI_FORMAT format);

// Not in every version of the headers: device-local memory the CPU writes.
inline constexpr D3D12_HEAP_TYPE D3D12HeapTypeGpuUpload = static_cast<D3D12_HEAP_TYPE>(5);
D3D12_HEAP_TYPE toD3D12HeapType(RenderHeapType heapType);

} // namespace drenn
