/*
 * Copies the shader blob, so the caller may free its data afterwards; null or zero-sized data
 * leaves the bytecode empty.
 */
#include "d3d12/d3d12_shader.h"

namespace drenn {

D3D12Shader::D3D12Shader(D3D12Device* device, const void* data, uint64_t size, const char* entryPointName,
                         RenderShaderFormat format)
    : entryPointName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {
    if (data != nullptr && size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        bytecode.assign(bytes, bytes + size);
    }
}

} // namespace drenn
