#pragma once

// A GPU program as the executable stores it: one SPIR-V module and one DXIL container (empty
// where none was built), and the shader made from the form the device takes.

#include "drenn/drenn.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tolvo {

struct ShaderProgram {
    const uint32_t *spirv = nullptr;
    size_t spirvSize = 0; // bytes
    const uint8_t *dxil = nullptr;
    size_t dxilSize = 0;
};

// The shader of the program's form for the format; any other format gets empty data.
std::unique_ptr<drenn::RenderShader> createProgramShader(drenn::RenderDevice *device, const ShaderProgram &program,
                                                         const char *entryPoint, drenn::RenderShaderFormat format);

} // namespace Tolvo
