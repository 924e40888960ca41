#pragma once
#include "d3d12/d3d12_common.h"
#include "drenn/render_shader.h"
#include "drenn/render_enums.h"

#include <string>
#include <vector>

namespace drenn {

struct D3D12Device;

// A copied DXIL blob. The entry point is kept but not read: DXIL names its own entry points.
struct D3D12Shader final : RenderShader {
    std::vector<uint8_t> bytecode;
    std::string entryPointName;
    D3D12Device* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;

    D3D12Shader(D3D12Device* device, const void* data, uint64_t size, const char* entryPointName,
                RenderShaderFormat format);
    D3D12_SHADER_BYTECODE getBytecode() const { return {bytecode.data(), bytecode.size()}; }
};

} // namespace drenn
