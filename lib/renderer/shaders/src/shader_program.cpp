/*
 * Creates a device shader from one of a program's prebuilt binaries, picked by the requested
 * format. DXIL and SPIR-V pass their own bytes; other formats pass a null pointer and size zero.
 */
#include "tolvo/shader_program.h"

namespace Tolvo {

std::unique_ptr<drenn::RenderShader> createProgramShader(drenn::RenderDevice *device, const ShaderProgram &program,
                                                         const char *entryPoint, drenn::RenderShaderFormat format) {
    switch (format) {
    case drenn::RenderShaderFormat::DXIL: return device->createShader(program.dxil, program.dxilSize, entryPoint, format);
    case drenn::RenderShaderFormat::SPIRV:
        return device->createShader(program.spirv, program.spirvSize, entryPoint, format);
    default: return device->createShader(nullptr, 0, entryPoint, format);
    }
}

} // namespace Tolvo
